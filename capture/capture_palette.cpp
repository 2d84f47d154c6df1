/*
 * Holds colour palettes, reads and writes them as RIFF palette files, and hands them out behind
 * HPALETTE handles. Loading reads a bounded regular file into memory and then parses the bytes;
 * saving builds the bytes and puts them in place through a temporary file. A registry shared by
 * the whole process maps each handle to a palette, and the two lookup functions at the end go
 * through it. The registry has no lock, so its callers must not run at the same time on different
 * threads.
 */
#include "capture/capture_palette.h"

#include "platform/data_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr uint16_t kPaletteVersion = 0x0300;
// Far more than any palette file needs; a bigger file is refused before it is read.
constexpr off_t kMaxFileBytes = 1 << 20;

// The caller checks that four bytes are there. Bytes are read as unsigned so that values from 0x80
// up are not sign-extended, and the top one is widened before the shift because it could overflow
// an int. Bytes 10 04 00 00 (hex) give 0x410, or 1040.
uint32_t le32(const std::string& s, size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const std::string& s, size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void putLe32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i) & 0xff));
}

void putLe16(std::string& s, uint16_t v)
{
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
}

bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

std::string systemError()
{
    return std::strerror(errno);
}

bool writeAll(int fd, const std::string& data)
{
    // write may take only part of the data, so the loop goes on from what was written; an
    // interrupted call is repeated.
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

struct Registry {
    // Handles start above zero, so none equals the null handle that means "no palette".
    uintptr_t next = 0x10000;
    std::map<uintptr_t, std::shared_ptr<const CapturePalette>> palettes;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

CapturePalette::CapturePalette(std::vector<PALETTEENTRY> entries) : entries_(std::move(entries))
{
    // Entries past the limit are dropped silently here; fromFileBytes refuses such a count before
    // it gets this far.
    if (entries_.size() > kMaxEntries)
        entries_.resize(kMaxEntries);
}

UINT CapturePalette::nearestIndex(BYTE r, BYTE g, BYTE b) const
{
    // The squared distance is at most 3 × 255² = 195075, well within an int. The strict comparison
    // keeps the lowest index when colours tie, and an empty palette gives 0, so callers have to
    // rule that out themselves.
    UINT best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (size_t i = 0; i < entries_.size(); ++i) {
        int dr = entries_[i].peRed - r, dg = entries_[i].peGreen - g, db = entries_[i].peBlue - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<UINT>(i);
        }
    }
    return best;
}

std::string CapturePalette::toFileBytes() const
{
    const auto count = static_cast<uint32_t>(entries_.size());
    // The data chunk holds the version, the count and four bytes per colour. For 256 colours that
    // is 1028 bytes, the RIFF size is 1040 and the whole file is 1048, since the RIFF size leaves
    // out its own 8-byte header.
    const uint32_t dataBytes = 4 + 4 * count;
    std::string out;
    out.reserve(20 + dataBytes);
    out += "RIFF";
    putLe32(out, 4 + 8 + dataBytes);
    out += "PAL data";
    putLe32(out, dataBytes);
    putLe16(out, kPaletteVersion);
    putLe16(out, static_cast<uint16_t>(count));
    for (const PALETTEENTRY& e : entries_) {
        out.push_back(static_cast<char>(e.peRed));
        out.push_back(static_cast<char>(e.peGreen));
        out.push_back(static_cast<char>(e.peBlue));
        out.push_back(static_cast<char>(e.peFlags));
    }
    return out;
}

bool CapturePalette::fromFileBytes(const std::string& bytes, CapturePalette& palette,
                                   std::string* error)
{
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "PAL ") != 0)
        return fail(error, "not a RIFF palette file");
    // The sizes come from the file, so the sums are made in 64 bits, where a 32-bit size near its
    // maximum cannot wrap round and pass the checks. Bytes after the RIFF end are ignored.
    const uint64_t riffEnd = 8 + static_cast<uint64_t>(le32(bytes, 4));
    if (riffEnd > bytes.size())
        return fail(error, "the file is truncated");

    // Walk the chunks for "data"; others are skipped, each padded to an even size.
    uint64_t at = 12;
    while (at + 8 <= riffEnd) {
        const uint32_t chunkBytes = le32(bytes, at + 4);
        const uint64_t body = at + 8;
        if (body + chunkBytes > riffEnd)
            return fail(error, "the file is truncated");
        if (bytes.compare(at, 4, "data") == 0) {
            if (chunkBytes < 4)
                return fail(error, "the palette data is too short");
            if (le16(bytes, body) != kPaletteVersion)
                return fail(error, "unknown palette version");
            const uint16_t count = le16(bytes, body + 2);
            if (count == 0 || count > kMaxEntries)
                return fail(error,
                            "a palette holds 1 to 256 colours, this one " + std::to_string(count));
            // The count is checked against the chunk's own size, so the loop below stays inside
            // the bytes already checked. Two colours need at least 12 bytes; a longer chunk is
            // accepted.
            if (chunkBytes < 4 + 4u * count)
                return fail(error, "the palette data is truncated");
            std::vector<PALETTEENTRY> entries(count);
            for (uint16_t i = 0; i < count; ++i) {
                const size_t e = body + 4 + 4u * i;
                entries[i] = {static_cast<BYTE>(bytes[e]), static_cast<BYTE>(bytes[e + 1]),
                              static_cast<BYTE>(bytes[e + 2]), static_cast<BYTE>(bytes[e + 3])};
            }
            // The caller's palette is assigned only here, so a refused file leaves it as it was.
            palette = CapturePalette(std::move(entries));
            return true;
        }
        // An odd chunk is followed by one pad byte that its size does not count: after a body of 5
        // bytes the next header starts 6 bytes on.
        at = body + chunkBytes + (chunkBytes & 1);
    }
    return fail(error, "the file holds no palette data");
}

bool CapturePalette::load(const std::string& path, CapturePalette& palette, std::string* error)
{
    // Without blocking, so that a FIFO or a device in the file's place cannot hold start-up: only
    // a regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(error, systemError());
    struct stat st {
    };
    // The open descriptor is examined, not the name, so the file checked is the one read even if
    // the name is replaced in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        ::close(fd);
        return fail(error, "not a palette file");
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // If the file shrank or a read failed, only the bytes received are kept, and the parser judges
    // them.
    bytes.resize(done);
    return fromFileBytes(bytes, palette, error);
}

bool CapturePalette::save(const std::string& path, std::string* error) const
{
    if (entries_.empty())
        return fail(error, "there is no palette to save");
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    // Readers of the path see either the old palette or the complete new one.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail(error, systemError());
    // The data is flushed to disk before the rename, so that the new name does not come to stand
    // for contents not yet written.
    const bool written = writeAll(fd, toFileBytes()) && ::fsync(fd) == 0;
    // The reason is taken at once, because the calls that follow can overwrite errno.
    const std::string writeError = written ? std::string() : systemError();
    ::fchmod(fd, 0644);
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        return fail(error, writeError.empty() ? systemError() : writeError);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        std::string why = systemError();
        ::unlink(temp.c_str());
        return fail(error, why);
    }
    return true;
}

std::string ResolvePaletteFile(const std::string& name, const std::string& exeDir)
{
    // A name with a slash, or one that exists in the current folder, is used as given. Only a bare
    // name not found there is looked up among the data files, and if that fails too it comes back
    // unchanged, so that opening it reports the error.
    if (name.empty() || name.find('/') != std::string::npos || exeDir.empty() ||
        ::access(name.c_str(), F_OK) == 0)
        return name;
    std::string found = FindDataFile(name, exeDir);
    return found.empty() ? name : found;
}

std::string ExecutableDir()
{
    char buf[4096];
    // readlink adds no terminating NUL, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

HPALETTE RegisterCapturePalette(std::shared_ptr<const CapturePalette> palette)
{
    if (!palette)
        return nullptr;
    Registry& r = registry();
    uintptr_t id = r.next;
    // The number only goes up, so a released handle is not given to a later palette.
    r.next += 16;
    r.palettes.emplace(id, std::move(palette));
    return reinterpret_cast<HPALETTE>(id);
}

void ReleaseCapturePalette(HPALETTE hPal)
{
    registry().palettes.erase(reinterpret_cast<uintptr_t>(hPal));
}

std::shared_ptr<const CapturePalette> LookupCapturePalette(HPALETTE hPal)
{
    const auto& palettes = registry().palettes;
    auto it = palettes.find(reinterpret_cast<uintptr_t>(hPal));
    // The caller gets a share in the palette, which therefore stays valid even if the handle is
    // released while it is in use.
    return it == palettes.end() ? nullptr : it->second;
}

UINT GetNearestPaletteIndex(HPALETTE hPal, COLORREF color)
{
    auto palette = LookupCapturePalette(hPal);
    if (!palette || palette->entries().empty())
        return CLR_INVALID;
    // A COLORREF keeps red in its lowest byte: 0x000080FF is red 255, green 128, blue 0.
    return palette->nearestIndex(static_cast<BYTE>(color & 0xff),
                                 static_cast<BYTE>(color >> 8 & 0xff),
                                 static_cast<BYTE>(color >> 16 & 0xff));
}

UINT GetPaletteEntries(HPALETTE hPal, UINT iStart, UINT nEntries, PALETTEENTRY* lppe)
{
    auto palette = LookupCapturePalette(hPal);
    if (!palette)
        return 0;
    const auto& entries = palette->entries();
    // Without a buffer the call only reports how many entries there are, whatever range was asked
    // for.
    if (!lppe)
        return static_cast<UINT>(entries.size());
    if (iStart >= entries.size())
        return 0;
    // The start is already known to be below the size, so the subtraction cannot wrap. Asking for
    // 10 entries from 250 of 256 copies 6.
    UINT n = std::min<UINT>(nEntries, static_cast<UINT>(entries.size()) - iStart);
    std::copy_n(entries.begin() + iStart, n, lppe);
    return n;
}
