// Loaded into a run with LD_PRELOAD: a name under .slow.test is looked up as with a resolver that
// never answers, for a minute, then fails as a lookup that ran out of time. Every other name is
// looked up as usual.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <string.h>
#include <unistd.h>

static const char kSlowDomain[] = ".slow.test";

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                struct addrinfo** result)
{
    const size_t length = node ? strlen(node) : 0;
    const size_t suffix = sizeof kSlowDomain - 1;
    if (length > suffix && strcmp(node + length - suffix, kSlowDomain) == 0) {
        sleep(60);
        return EAI_AGAIN;
    }
    int (*real)(const char*, const char*, const struct addrinfo*, struct addrinfo**) =
        (int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**))dlsym(
            RTLD_NEXT, "getaddrinfo");
    return real ? real(node, service, hints, result) : EAI_FAIL;
}
