/*
 * Finds a device's link by resolving both sides to canonical paths and comparing those.
 */
#include "capture/stable_device_name.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

std::string StableDeviceName(const std::string& device, const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path node = fs::canonical(device, error);
    if (error)
        return {};
    // Tested after resolving, so a dangling link gives an empty name.
    if (fs::path(device).parent_path() == fs::path(folder))
        return device;
    std::vector<std::string> links;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // A separate error code lets one broken link be passed over without ending the loop.
        std::error_code resolve;
        if (fs::canonical(it->path(), resolve) == node && !resolve)
            links.push_back(it->path().string());
    }
    if (links.empty())
        return {};
    // Directory order is unspecified; the smallest path is repeatable.
    return *std::min_element(links.begin(), links.end());
}
