// The capture window's current palette: built from live frames, read from a palette file, saved
// to one. Its handle is what CAPSTATUS::hPalCurrent reports.
#include "capture/capture_window.h"

#include "capture/median_cut_quantizer.h"

BOOL CaptureWindow::autoCreatePalette(int frames, int colours)
{
    // The arguments are checked before start(), so a bad request does not start the source.
    if (frames < 1 || colours < 2 || colours > static_cast<int>(CapturePalette::kMaxEntries) ||
        !driver_->isConnected() || !driver_->start())
        return FALSE;
    MedianCutQuantizer quantizer;
    std::vector<BYTE> sample;
    for (int i = 0; i < frames; ++i) {
        // Each frame may take up to the stall timeout. A failure here leaves the current palette
        // in place, since takePalette comes only after the last frame.
        if (driver_->pullFrame(sample, driver_->stallTimeoutMs()) != CaptureDriver::Pull::Frame)
            return FALSE;
        // Three bytes make a pixel: a 320x240 frame of 230400 bytes adds 76800.
        quantizer.addPixels(sample.data(), sample.size() / 3);
    }
    std::vector<PALETTEENTRY> entries = quantizer.buildPalette(colours);
    if (entries.empty())
        return FALSE;
    takePalette(std::make_shared<CapturePalette>(std::move(entries)));
    return TRUE;
}

BOOL CaptureWindow::openPalette(const char* name)
{
    if (!name || !*name)
        return FALSE;
    auto palette = std::make_shared<CapturePalette>();
    // Read into a new object, so a file that fails to load does not disturb the current palette.
    if (!CapturePalette::load(ResolvePaletteFile(name, ExecutableDir()), *palette, nullptr))
        return FALSE;
    takePalette(std::move(palette));
    return TRUE;
}

BOOL CaptureWindow::savePalette(const char* name)
{
    if (!name || !*name || !palette_)
        return FALSE;
    return palette_->save(name, nullptr);
}

void CaptureWindow::takePalette(std::shared_ptr<const CapturePalette> palette)
{
    // The old handle must be released before hPal_ is overwritten, or it would stay registered.
    ReleaseCapturePalette(hPal_);
    palette_ = std::move(palette);
    hPal_ = RegisterCapturePalette(palette_);
}
