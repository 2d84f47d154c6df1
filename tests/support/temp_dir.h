// A temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <string>
#include <vector>

class TempDir
{
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
// The file's lines, without their line ends (a server's log, say); none for a missing file.
std::vector<std::string> ReadLines(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);

// Changes the current directory for its lifetime.
class ScopedCurrentDir
{
  public:
    explicit ScopedCurrentDir(const std::string& dir);
    ~ScopedCurrentDir();

  private:
    std::string previous_;
};
