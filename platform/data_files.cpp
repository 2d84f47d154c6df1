/*
 * Builds the two paths a data file may have from the program's folder and returns the first that
 * exists.
 */
#include "platform/data_files.h"

#include <unistd.h>

std::string InstalledDataDir(const std::string& exeDir)
{
    std::string dir = exeDir;
    // A trailing slash would hide the parent: "/usr/bin/" must become "/usr/bin" to give "/usr".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    const size_t slash = dir.find_last_of('/');
    const std::string prefix = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return prefix + "/share/qamo";
}

std::string FindDataFile(const std::string& name, const std::string& exeDir)
{
    if (name.empty() || exeDir.empty())
        return {};
    for (const std::string& dir : {exeDir, InstalledDataDir(exeDir)}) {
        std::string path = dir + "/" + name;
        if (::access(path.c_str(), F_OK) == 0)
            return path;
    }
    return {};
}
