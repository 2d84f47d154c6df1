// Parts of tests that must run as a user who is not root, as the programs' users are: root may
// read and write every file, so a check of file permissions proves nothing when run as root.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// The user and group a test run as root gives up root for (nobody, nogroup).
inline constexpr uid_t kUnprivilegedUid = 65534;
inline constexpr gid_t kUnprivilegedGid = 65534;

// For a forked child before it runs what is tested: as root, become the unprivileged user for
// good (no supplementary groups, no way back); as anybody else, stay as it is. False, with errno
// set, when root could not give up its rights.
bool DropRootInChild();

// Hands `path` to the unprivileged user when the test runs as root, so that a dropped child owns
// it; does nothing otherwise.
bool GiveToUnprivilegedUser(const std::string& path);
// The same for `folder` and everything in it.
void GiveTreeToUnprivilegedUser(const std::string& folder);
// `argv` run through setpriv as the unprivileged user, for good, when the test runs as root;
// `argv` itself otherwise.
std::vector<std::string> AsUnprivilegedUser(std::vector<std::string> argv);

// Plants `content` as `folder`/`name` under `base`, both with the permission bits given, as
// someone else may have left a file beside the program. `otherOwner`: the file then belongs to
// the unprivileged user (only root can do that). The file's path; empty when it could not be
// planted so.
std::string PlantFile(const std::string& base, const std::string& folder, mode_t folderMode,
                      const std::string& name, mode_t fileMode, const std::string& content,
                      bool otherOwner = false);

struct ChildRun {
    bool ran = false;          // false: the child could not become a user who is not root
    int exitCode = -1;         // what `body` returned
    std::string standardError; // what the child wrote on standard error
};

// Runs `body` in a forked child that is not root and waits for it (at most a minute). The child
// must not use the test framework: it reports through its return value and standard error.
ChildRun RunAsUserWhoIsNotRoot(const std::function<int()>& body);
