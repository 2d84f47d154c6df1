// qamo-broadcast runs where no desktop is installed: the shared libraries its ELF file names
// (DT_NEEDED) include no widget or Qt GUI library and nothing of GL or X. Read from the file
// itself, as the dynamic loader reads it.
#include <algorithm>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace
{

template <typename T> bool readAt(const std::string& file, uint64_t offset, T& value)
{
    if (offset > file.size() || file.size() - offset < sizeof(T))
        return false;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return true;
}

// The DT_NEEDED names of a 64-bit ELF program; error says why when it cannot be read.
std::vector<std::string> neededLibraries(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Elf64_Ehdr header;
    if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        error = path + " is no 64-bit ELF file";
        return {};
    }
    std::vector<Elf64_Phdr> loads;
    Elf64_Phdr dynamic{};
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (!readAt(file, header.e_phoff + uint64_t{i} * header.e_phentsize, segment)) {
            error = "a program header lies past the end of " + path;
            return {};
        }
        if (segment.p_type == PT_LOAD)
            loads.push_back(segment);
        else if (segment.p_type == PT_DYNAMIC)
            dynamic = segment;
    }
    if (dynamic.p_type != PT_DYNAMIC) {
        error = path + " has no dynamic section";
        return {};
    }

    std::vector<uint64_t> needed;
    uint64_t stringsAddress = 0;
    for (uint64_t at = dynamic.p_offset;
         at + sizeof(Elf64_Dyn) <= dynamic.p_offset + dynamic.p_filesz; at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn entry;
        if (!readAt(file, at, entry) || entry.d_tag == DT_NULL)
            break;
        if (entry.d_tag == DT_NEEDED)
            needed.push_back(entry.d_un.d_val);
        else if (entry.d_tag == DT_STRTAB)
            stringsAddress = entry.d_un.d_ptr;
    }
    // The string table is named by its address once loaded: find where it is in the file.
    auto segment = std::find_if(loads.begin(), loads.end(), [&](const Elf64_Phdr& s) {
        return stringsAddress >= s.p_vaddr && stringsAddress < s.p_vaddr + s.p_filesz;
    });
    if (segment == loads.end()) {
        error = "the string table of " + path + " is in no loaded segment";
        return {};
    }
    const uint64_t strings = stringsAddress - segment->p_vaddr + segment->p_offset;
    std::vector<std::string> names;
    for (uint64_t offset : needed) {
        if (strings + offset >= file.size()) {
            error = "a library name lies past the end of " + path;
            return {};
        }
        names.emplace_back(file.c_str() + strings + offset);
    }
    return names;
}

bool namesAny(const std::vector<std::string>& libraries, std::initializer_list<const char*> stems)
{
    return std::any_of(libraries.begin(), libraries.end(), [&](const std::string& name) {
        return std::any_of(stems.begin(), stems.end(),
                           [&](const char* stem) { return name.rfind(stem, 0) == 0; });
    });
}

bool namesDesktop(const std::vector<std::string>& libraries)
{
    return namesAny(libraries, {"libQt6Widgets", "libQt6Gui", "libQt6OpenGL", "libGL", "libEGL",
                                "libOpenGL", "libGLX", "libX11", "libxcb", "libwayland"});
}

} // namespace

TEST(BroadcastProgram, NeedsNoWidgetGuiGlOrXLibrary)
{
    std::string error;
    const std::vector<std::string> broadcast =
        neededLibraries(std::string(QAMO_BINARY_DIR) + "/broadcast/qamo-broadcast", error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_FALSE(namesDesktop(broadcast)) << testing::PrintToString(broadcast);
    EXPECT_TRUE(namesAny(broadcast, {"libharfbuzz", "libfreetype", "libfontconfig"}))
        << "the caption is painted with its own text libraries: "
        << testing::PrintToString(broadcast);

    // The program with the main window does name them: the reader sees what is there.
    const std::vector<std::string> qamo =
        neededLibraries(std::string(QAMO_BINARY_DIR) + "/qamo/qamo", error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_TRUE(namesAny(qamo, {"libQt6Widgets"})) << testing::PrintToString(qamo);
    EXPECT_TRUE(namesDesktop(qamo)) << testing::PrintToString(qamo);
}
