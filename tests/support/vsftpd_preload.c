// Loaded into the test's vsftpd with LD_PRELOAD (see VsftpdServer), so that a real vsftpd with
// a real PAM login runs without changing the machine and without root:
//
// - PAM reads its service file from $QAMO_PAM_DIR instead of /etc/pam.d, so the password file
//   of the test's own user needs no entry in the system's PAM folder and no mount over it.
// - In a user namespace made without root, the kernel refuses every setgroups() ("deny" in
//   /proc/self/setgroups), and vsftpd stops when it cannot clear or set supplementary groups.
//   There the groups stay as they are: the caller's own, which no namespace can drop.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

struct pam_handle;
struct pam_conv;

enum { kPamSystemErr = 4 }; // PAM_SYSTEM_ERR

static char pamDir[4096];

// vsftpd may rewrite its environment later; the folder is read before main().
__attribute__((constructor)) static void readPamDir(void)
{
    const char* dir = getenv("QAMO_PAM_DIR");
    if (dir && strlen(dir) < sizeof pamDir)
        strcpy(pamDir, dir);
    else if (dir)
        fprintf(stderr, "vsftpd_preload: QAMO_PAM_DIR is too long\n");
}

static void* next(const char* name)
{
    void* f = dlsym(RTLD_NEXT, name);
    if (!f)
        fprintf(stderr, "vsftpd_preload: %s not found: %s\n", name, dlerror());
    return f;
}

static int groupsLocked(void)
{
    FILE* f = fopen("/proc/self/setgroups", "re");
    if (!f)
        return 0;
    char value[16] = "";
    int deny = fgets(value, sizeof value, f) && strncmp(value, "deny", 4) == 0;
    fclose(f);
    return deny;
}

int pam_start(const char* service, const char* user, const struct pam_conv* conv,
              struct pam_handle** pamh)
{
    if (!pamDir[0]) {
        int (*real)(const char*, const char*, const struct pam_conv*, struct pam_handle**) =
            next("pam_start");
        return real ? real(service, user, conv, pamh) : kPamSystemErr;
    }
    int (*withDir)(const char*, const char*, const struct pam_conv*, const char*,
                   struct pam_handle**) = next("pam_start_confdir");
    return withDir ? withDir(service, user, conv, pamDir, pamh) : kPamSystemErr;
}

// A refusal only because the namespace locks the groups counts as done: they stay as they are.
static int unlessLocked(int rc)
{
    const int error = errno;
    if (rc != 0 && error == EPERM && groupsLocked())
        return 0;
    errno = error;
    return rc;
}

static int missing(void)
{
    errno = ENOSYS;
    return -1;
}

int setgroups(size_t size, const gid_t* list)
{
    int (*real)(size_t, const gid_t*) = next("setgroups");
    return real ? unlessLocked(real(size, list)) : missing();
}

int initgroups(const char* user, gid_t group)
{
    int (*real)(const char*, gid_t) = next("initgroups");
    return real ? unlessLocked(real(user, group)) : missing();
}
