// A camera's stable name: the by-id link that leads to its device node, as udev makes them.
#include "capture/stable_device_name.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

// Builds a small device folder with plain files as nodes and links under v4l/by-id, then asks for
// the stable name of one node after another. The lookup goes by where a link leads, not by what it
// is called, and gives an empty name when no link fits, the node is missing or the folder does not
// exist.
TEST(StableDeviceName, TheLinkThatLeadsToTheSameNodeNamesTheCamera)
{
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path dev = dir.path();
    const fs::path byId = dev / "v4l" / "by-id";
    fs::create_directories(byId);
    for (const char* node : {"video0", "video1", "video2"})
        WriteFile((dev / node).string(), "");
    // Relative links, as udev writes them; a camera has one for each of its nodes.
    fs::create_symlink("../../video2", byId / "usb-Maker_Cam_1234-video-index0");
    // Made before index0, so that the expected answer cannot come from the order of creation.
    fs::create_symlink("../../video0", byId / "usb-Other_Cam_99-video-index1");
    fs::create_symlink("../../video0", byId / "usb-Other_Cam_99-video-index0");
    // A link to a node that is gone: it must not disturb the search for the others.
    fs::create_symlink("../../gone", byId / "usb-Unplugged-video-index0");
    const std::string folder = byId.string();

    EXPECT_EQ(StableDeviceName((dev / "video2").string(), folder),
              (byId / "usb-Maker_Cam_1234-video-index0").string());
    EXPECT_EQ(StableDeviceName((dev / "video0").string(), folder),
              (byId / "usb-Other_Cam_99-video-index0").string())
        << "the first of several by name";
    EXPECT_EQ(StableDeviceName((dev / "video1").string(), folder), "") << "no link for it";
    EXPECT_EQ(StableDeviceName((byId / "usb-Maker_Cam_1234-video-index0").string(), folder),
              (byId / "usb-Maker_Cam_1234-video-index0").string())
        << "a stable name already";
    EXPECT_EQ(StableDeviceName((dev / "video9").string(), folder), "") << "no such device";
    EXPECT_EQ(StableDeviceName((dev / "video2").string(), (dev / "none").string()), "")
        << "a system without the folder";
}
