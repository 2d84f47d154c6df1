// Capture palettes: up to 256 colours, kept in RIFF "PAL " files, and handed to the rest of the
// program as HPALETTE handles that are safe to use after the palette they named is gone.
#pragma once

#include "capture/capture_records.h"

#include <memory>
#include <string>
#include <vector>

struct PALETTEENTRY {
    BYTE peRed = 0;
    BYTE peGreen = 0;
    BYTE peBlue = 0;
    BYTE peFlags = 0;
};

// A colour as 0x00bbggrr.
using COLORREF = DWORD;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | static_cast<COLORREF>(g) << 8 |
           static_cast<COLORREF>(b) << 16;
}

class CapturePalette
{
  public:
    static constexpr size_t kMaxEntries = 256;

    CapturePalette() = default;
    explicit CapturePalette(std::vector<PALETTEENTRY> entries);

    const std::vector<PALETTEENTRY>& entries() const { return entries_; }
    // The entry closest to the colour (squared distance); the first of equals.
    UINT nearestIndex(BYTE r, BYTE g, BYTE b) const;

    // The bytes of a palette file, and back. Parsing refuses anything that is not a whole
    // palette of 1 to 256 colours, saying why.
    std::string toFileBytes() const;
    static bool fromFileBytes(const std::string& bytes, CapturePalette& palette,
                              std::string* error);

    static bool load(const std::string& path, CapturePalette& palette, std::string* error);
    // Writes through a temporary file and a rename, so a failed save leaves no broken file.
    bool save(const std::string& path, std::string* error) const;

  private:
    std::vector<PALETTEENTRY> entries_;
};

// Where a palette file name is looked for: as given; then, for a bare file name that is not in
// the current directory, among the data files of the program in exeDir (FindDataFile).
std::string ResolvePaletteFile(const std::string& name, const std::string& exeDir);
// The folder of the running program.
std::string ExecutableDir();

// Handles. A handle is never reused, and a released one finds nothing.
HPALETTE RegisterCapturePalette(std::shared_ptr<const CapturePalette> palette);
void ReleaseCapturePalette(HPALETTE hPal);
std::shared_ptr<const CapturePalette> LookupCapturePalette(HPALETTE hPal);

// The platform's palette queries over those handles.
// Index of the entry nearest to the colour; CLR_INVALID for a dead or null handle.
UINT GetNearestPaletteIndex(HPALETTE hPal, COLORREF color);
// Copies up to nEntries entries from iStart and returns how many; with lppe null, returns the
// palette's size. 0 for a dead or null handle.
UINT GetPaletteEntries(HPALETTE hPal, UINT iStart, UINT nEntries, PALETTEENTRY* lppe);
