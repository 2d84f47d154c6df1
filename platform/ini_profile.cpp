/*
 * Keeps an INI file in memory as its lines, in order, and rewrites the whole file at each change.
 * Reads and writes first call load(), which reads the file once and tags each line with its
 * section and key. find() searches those lines; writeString() changes or inserts one and has
 * store() write them all. Comments and unknown keys survive because the text of each line is kept.
 * A failed read is remembered in readFailed_ and blocks writes to the file.
 */
#include "platform/ini_profile.h"

#include "platform/outside_text.h"
#include "platform/own_file.h"
#include "platform/replace_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string trim(const std::string& s)
{
    const char* ws = " \t\r";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// "a.INI" gives ".", "/a.INI" gives "/" and "/etc/a.INI" gives "/etc".
std::string dirName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

IniProfile::IniProfile(std::string path) : path_(std::move(path)) {}

// Forgets all that was learnt from the old file, including values held only in memory; the
// read-only setting stays.
void IniProfile::setPath(std::string path)
{
    path_ = std::move(path);
    loaded_ = false;
    readFailed_ = false;
    complained_ = false;
    whyNotOwnPrivate_.clear();
    lines_.clear();
}

void IniProfile::load()
{
    if (loaded_)
        return;
    // Set before the read, so that a failed one is not tried again until setPath().
    loaded_ = true;
    lines_.clear();
    whyNotOwnPrivate_.clear();
    // Checked before the read: once the file and its folder are private, no one else can change
    // what is read.
    struct stat there {
    };
    // lstat also finds a link that leads nowhere, so such a link is still checked.
    if (::lstat(path_.c_str(), &there) == 0)
        whyNotOwnPrivate_ = WhyNotOwnPrivateFile(path_);
    // Only a file is read: a FIFO in its place would keep the open waiting for a writer.
    if (::stat(path_.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
        readFailed_ = true;
        return;
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        // A missing file is an empty profile; one that exists but cannot be read must survive.
        struct stat st {
        };
        readFailed_ = ::stat(path_.c_str(), &st) == 0;
        return;
    }
    std::string text, section;
    while (std::getline(in, text)) {
        // A file with CRLF line ends gets plain LF ones at the next store().
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        Line line{text, section, {}};
        std::string t = trim(text);
        if (!t.empty() && t.front() == '[') {
            size_t close = t.find(']');
            // In "[Main]" the bracket closes at 5, so 4 characters from 1 on are taken. Without a
            // closing bracket the rest of the line is the name.
            section = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            line.section = section;
        } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
            size_t eq = t.find('=');
            // A line without '=' keeps an empty key: find() passes over it, but store() still
            // writes it back.
            if (eq != std::string::npos)
                line.key = trim(t.substr(0, eq));
        }
        lines_.push_back(std::move(line));
    }
    // getline stops alike at the end of the file and at a read error. Lines from half a file must
    // not stay, or a later write would lose the rest.
    if (in.bad()) {
        lines_.clear();
        readFailed_ = true;
    }
}

const std::string& IniProfile::whyNotOwnPrivate()
{
    load();
    return whyNotOwnPrivate_;
}

// The first match wins, also when a section appears twice. The value starts after the first '=',
// so "url = a=b" gives "a=b".
std::optional<std::string> IniProfile::find(const std::string& section, const std::string& key)
{
    load();
    for (const Line& line : lines_) {
        if (!line.key.empty() && sameName(line.section, section) && sameName(line.key, key)) {
            std::string t = trim(line.text);
            return trim(t.substr(t.find('=') + 1));
        }
    }
    return std::nullopt;
}

int IniProfile::getInt(const std::string& section, const std::string& key, int defaultValue)
{
    std::optional<std::string> value = find(section, key);
    if (!value)
        return defaultValue;
    errno = 0;
    long long n = std::strtoll(value->c_str(), nullptr, 10);
    // 3000000000 becomes 2147483647; strtoll has already limited anything beyond long long.
    if (n > INT_MAX)
        n = INT_MAX;
    if (n < INT_MIN)
        n = INT_MIN;
    return static_cast<int>(n);
}

std::string IniProfile::getString(const std::string& section, const std::string& key,
                                  const std::string& defaultValue)
{
    std::optional<std::string> value = find(section, key);
    if (!value)
        return defaultValue;
    if (value->size() > 4095)
        value->resize(4095);
    return *value;
}

bool IniProfile::writeInt(const std::string& section, const std::string& key, int value)
{
    return writeString(section, key, std::to_string(value));
}

bool IniProfile::writeString(const std::string& section, const std::string& key,
                             const std::string& value)
{
    // store() writes out all of lines_, so the file has to be in memory before one line changes.
    load();
    // What is kept in memory only cannot fail to be stored.
    if (!readOnly_ && readFailed_) {
        complain("the existing file could not be read, so it is left as it is");
        return false;
    }
    // A line break would split the entry at the next load, an '=' would cut the key short, and a
    // leading '[' would turn it into a header.
    if (!readOnly_ && (value.find_first_of("\r\n") != std::string::npos ||
                       key.find_first_of("\r\n=[]") != std::string::npos)) {
        complain("a value with a line break cannot be stored");
        return false;
    }
    // Kept to undo the change when store() fails, so that memory does not show a value the file
    // never got.
    std::vector<Line> before = lines_;
    std::string text = key + "=" + value;
    bool replaced = false;
    size_t lastInSection = std::string::npos;
    for (size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        if (!sameName(line.section, section))
            continue;
        // Blank lines do not count, so a new key goes before the gap that ends its section: with
        // "[A]", "x=1", "", "[B]" it is inserted at index 2, right after "x=1".
        if (!trim(line.text).empty())
            lastInSection = i;
        if (!line.key.empty() && sameName(line.key, key)) {
            line.text = text;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        Line line{text, section, key};
        if (lastInSection == std::string::npos) {
            lines_.push_back(Line{"[" + section + "]", section, {}});
            lines_.push_back(line);
        } else {
            lines_.insert(lines_.begin() + static_cast<long>(lastInSection) + 1, line);
        }
    }
    if (!store()) {
        lines_ = std::move(before);
        return false;
    }
    return true;
}

bool IniProfile::store()
{
    // Counts as success, so writeString() keeps the change in memory.
    if (readOnly_)
        return true;
    std::string data;
    for (const Line& line : lines_) {
        data += line.text;
        data += '\n';
    }
    // Write through a symbolic link to the file it names, not over the link; but not through a
    // link someone else put in a folder they share with the user.
    std::string target, why;
    if (!FollowOwnLinks(path_, target, why)) {
        complain(why);
        return false;
    }
    // The rename below would replace a profile that its owner made read-only: ask first.
    struct stat st {
    };
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        complain(std::strerror(errno));
        return false;
    }
    std::string dir = dirName(target);
    std::error_code ignored; // a failure shows as the temporary file not being made
    std::filesystem::create_directories(dir, ignored);
    // An existing file's permission bits are handed on, with 07777 masking out the file type; a
    // new file asks for 0644.
    if (!ReplaceFile(target, data, exists ? (st.st_mode & 07777) : 0644, true, why)) {
        complain(why);
        return false;
    }
    return true;
}

void IniProfile::complain(const std::string& what)
{
    if (complained_)
        return;
    complained_ = true;
    std::fprintf(stderr, "qamo: settings not saved to %s: %s\n", ShownOutsideText(path_).c_str(),
                 what.c_str());
}

// A variable set to an empty string counts as unset. With neither XDG_CONFIG_HOME nor HOME the
// profile lies in the current folder.
std::string ResolveProfilePath(const std::string& optionValue, const std::string& baseName)
{
    if (!optionValue.empty())
        return optionValue;
    if (const char* env = std::getenv("QAMO_PROFILE"); env && *env)
        return env;
    std::filesystem::path dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        dir = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        dir = std::filesystem::path(home) / ".config";
    else
        dir = ".";
    return (dir / (baseName + ".INI")).string();
}
