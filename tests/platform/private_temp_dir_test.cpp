// The process's private folder: where it is made, that it is the owner's alone, and that it goes
// when the process ends.
#include "platform/private_temp_dir.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Sets an environment variable (or unsets it, for nullopt) for its lifetime.
class ScopedEnv
{
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        // The old value is copied before the variable changes, since setenv or unsetenv may
        // invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    // Empty means the variable was unset before, so the destructor unsets it again rather than
    // leaving an empty value.
    std::optional<std::string> old_;
};

std::string parentOf(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

} // namespace

TEST(PrivateTempDir, IsMadeInTheRuntimeFolderElseTheTemporaryFolderForTheOwnerAlone)
{
    // Two separate folders, so that the parent of the folder made tells which variable decided.
    TempDir runtime, temp;
    ScopedEnv tmpdir("TMPDIR", temp.path());
    struct Case {
        const char* what;
        std::optional<std::string> runtimeDir;
        std::string expectedParent;
    };
    const Case cases[] = {
        {"runtime folder set", runtime.path(), runtime.path()},
        {"runtime folder not set", std::nullopt, temp.path()},
        {"runtime folder gone", runtime.file("gone"), temp.path()},
        {"runtime folder not absolute", "run", temp.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv xdg("XDG_RUNTIME_DIR", c.runtimeDir);
        std::string why;
        ASSERT_TRUE(MakePrivateTempDir(why)) << why;
        const std::string made = PrivateTempDir();
        EXPECT_EQ(parentOf(made), c.expectedParent);
        // rfind from position 0 can match only at the start, so 0 means the name begins with the
        // prefix.
        EXPECT_EQ(std::filesystem::path(made).filename().string().rfind("qamo-", 0), 0u) << made;
        struct stat st {
        };
        // lstat does not follow links, so a symbolic link to a folder would fail the S_ISDIR
        // check.
        ASSERT_EQ(::lstat(made.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The mask takes in the setuid, setgid and sticky bits, so those must be clear too.
        EXPECT_EQ(st.st_mode & 07777, mode_t(0700));
        EXPECT_EQ(st.st_uid, ::geteuid());

        ASSERT_TRUE(MakePrivateTempDir(why));
        EXPECT_EQ(PrivateTempDir(), made) << "one folder for the whole run";
        // A file is left inside so that the removal has to deal with a folder that is not empty.
        WriteFile(made + "/temp10.jpg", "left");
        RemovePrivateTempDir();
        EXPECT_FALSE(FileExists(made));
        EXPECT_EQ(PrivateTempDir(), "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(runtime.path()));
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST(PrivateTempDir, NoPlaceForItSaysWhereAndWhy)
{
    TempDir dir;
    ScopedEnv xdg("XDG_RUNTIME_DIR", dir.file("no-runtime"));
    ScopedEnv tmpdir("TMPDIR", dir.file("no-tmp"));
    std::string why;
    EXPECT_FALSE(MakePrivateTempDir(why));
    // Neither path was ever created, so each place carries its own ENOENT text, the runtime folder
    // first.
    EXPECT_EQ(why, "cannot make a private folder in " + dir.file("no-runtime") + " (" +
                       std::strerror(ENOENT) + ") or in " + dir.file("no-tmp") + " (" +
                       std::strerror(ENOENT) + ")");
    EXPECT_EQ(PrivateTempDir(), "");
}

TEST(PrivateTempDir, GoesWithWhatItHoldsWhenTheProcessEnds)
{
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.path());
    ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    std::string why;
    ASSERT_TRUE(MakePrivateTempDir(why)) << why;
    const std::string ours = PrivateTempDir();

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit status: 1 for no folder of its own, 2 for a short write.
    // _exit skips the exit handlers on these two paths.
    if (pid == 0) {
        // A child of a process that has a folder makes its own, and leaves its parent's alone.
        std::string error;
        if (!MakePrivateTempDir(error) || PrivateTempDir() == ours)
            ::_exit(1);
        WriteFile(PrivateTempDir() + "/temp10.jpg", "in flight");
        const std::string path = PrivateTempDir() + "\n";
        if (::write(pipeFds[1], path.data(), path.size()) != ssize_t(path.size()))
            ::_exit(2);
        // exit runs the exit handlers, which _exit would skip, but does not destroy local objects:
        // the destructor of temp does not run in the child, while the parent still uses that
        // folder.
        std::exit(0); // as main() returns
    }
    ::close(pipeFds[1]);
    char buf[4096];
    std::string childs;
    // read returns 0 only once no write end is open, which is why the parent closes its own first;
    // otherwise this loop would go on waiting after the child had exited.
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        childs.append(buf, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_FALSE(childs.empty());
    childs.pop_back();
    EXPECT_EQ(parentOf(childs), temp.path());
    EXPECT_FALSE(FileExists(childs)) << "the child's folder went with it";
    EXPECT_TRUE(std::filesystem::is_directory(ours)) << "the parent's stays";
    RemovePrivateTempDir();
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}
