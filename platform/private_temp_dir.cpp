/*
 * Keeps one record per process of a randomly named folder: its path, the pid that made it and
 * whether the exit handler is registered. Making it tries the base folders in turn and records the
 * first that works. Removal acts only when the recorded pid is the caller's, then clears the path
 * so that a later call can make a new folder.
 */
#include "platform/private_temp_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

struct PrivateDir {
    std::string path;
    pid_t owner = 0; // a forked child neither uses nor removes its parent's folder
    bool removedAtExit = false;
};

// The static is constructed before removeAtExit is registered, and exit handlers run in reverse
// order, so the record still exists when the handler reads it.
PrivateDir& privateDir()
{
    static PrivateDir dir;
    return dir;
}

// Only an absolute folder: a relative one would move with the current folder.
std::string absoluteFolder(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

bool stillOurs(const PrivateDir& dir)
{
    struct stat st {
    };
    // lstat, not stat, so that a symbolic link put in the folder's place does not count as the
    // folder.
    return !dir.path.empty() && dir.owner == ::getpid() && ::lstat(dir.path.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

bool makeIn(const std::string& base, std::string& made, std::string& why)
{
    std::string pattern = base;
    if (pattern.back() != '/')
        pattern += '/';
    pattern += "qamo-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp writes the final name over the six X, so it needs a writable copy that ends in a
    // null byte.
    if (!::mkdtemp(name.data())) {
        why = base + " (" + std::strerror(errno) + ")";
        return false;
    }
    // mkdtemp leaves out what the umask takes away; the owner needs every right, nobody else any.
    if (::chmod(name.data(), 0700) != 0) {
        why = base + " (" + std::strerror(errno) + ")";
        ::rmdir(name.data());
        return false;
    }
    made = name.data();
    return true;
}

void removeAtExit()
{
    RemovePrivateTempDir();
}

} // namespace

bool MakePrivateTempDir(std::string& error)
{
    PrivateDir& dir = privateDir();
    if (stillOurs(dir))
        return true;
    // Only the record is forgotten: in a forked child the parent's folder stays on disk.
    dir.path.clear();

    std::vector<std::string> bases;
    if (std::string runtime = absoluteFolder("XDG_RUNTIME_DIR"); !runtime.empty())
        bases.push_back(runtime);
    std::string temp = absoluteFolder("TMPDIR");
    bases.push_back(temp.empty() ? "/tmp" : temp);

    std::string reasons;
    for (const std::string& base : bases) {
        std::string made, why;
        if (makeIn(base, made, why)) {
            dir.path = made;
            dir.owner = ::getpid();
            // Registered once, however often the folder is made again; a failed atexit is tried
            // again the next time.
            if (!dir.removedAtExit)
                dir.removedAtExit = std::atexit(removeAtExit) == 0;
            return true;
        }
        reasons += (reasons.empty() ? "" : " or in ") + why;
    }
    error = "cannot make a private folder in " + reasons;
    return false;
}

const std::string& PrivateTempDir()
{
    return privateDir().path;
}

void RemovePrivateTempDir()
{
    PrivateDir& dir = privateDir();
    if (dir.path.empty() || dir.owner != ::getpid())
        return;
    std::error_code failed;
    std::filesystem::remove_all(dir.path, failed);
    if (failed)
        std::fprintf(stderr, "qamo: cannot remove %s: %s\n", dir.path.c_str(),
                     failed.message().c_str());
    dir.path.clear();
}
