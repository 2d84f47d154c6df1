#include "app/streamed_frame.h"

#include "app/app_core.h"
#include "image/row_order.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The frame in the capture platform's order, the bottom row first, where it came top row first:
// the one reversal that frame gets.
BYTE* BottomRowFirst(const VIDEOHDR& header, size_t width, size_t height)
{
    if (!(header.dwFlags & VHDR_TOP_ROW_FIRST))
        return header.lpData;
    // Kept from frame to frame, so that the frames of a transfer take no allocation.
    static std::vector<BYTE> reversed;
    reversed.resize(width * height * 3);
    ReverseImageRows(header.lpData, reversed.data(), static_cast<int>(height),
                     static_cast<int>(width), 3);
    return reversed.data();
}
} // namespace

FrameOutcome SendStreamedFrame(AppCore& app, const VIDEOHDR* lpVHdr)
{
    // A frame smaller than the size the buffer was made for would be read past its end.
    const size_t W = app.m_CapStatus.uiImageWidth;
    const size_t H = app.m_CapStatus.uiImageHeight;
    if (!lpVHdr || !lpVHdr->lpData || lpVHdr->dwBytesUsed < W * H * 3)
        return FrameOutcome::Failed(FrameOutcome::Problem::WrongSize);
    const bool topFirst = lpVHdr->dwFlags & VHDR_TOP_ROW_FIRST;
    // Without Translate the picture goes in the capture platform's row order, as it always has.
    if (!app.m_bTranslate)
        return app.EncodeAndSendFrame(BottomRowFirst(*lpVHdr, W, H));
    if (app.m_pImageBuffer && app.m_nImageBufferRows >= H) {
        // Rows that come top first are in the buffer's order already.
        if (topFirst && ImageBytesPerPixel(app.m_nImageType) == 3)
            std::memcpy(app.m_pImageBuffer, lpVHdr->lpData, W * H * 3);
        else
            app.FlipImageRows(BottomRowFirst(*lpVHdr, W, H), app.m_pImageBuffer,
                              static_cast<int>(H), static_cast<int>(W));
        return app.EncodeAndSendFrame(app.m_pImageBuffer);
    }
    // Only a failed allocation leaves a JPEG picture without a buffer: it is said, or the
    // transfer would stop without a word. Other image types are never sent.
    if (app.m_nImageType != ImageType::Rgb24)
        return FrameOutcome::Failed(FrameOutcome::Problem::NotSent);
    FrameOutcome outcome = FrameOutcome::Failed(FrameOutcome::Problem::NoMemory);
    outcome.width = static_cast<unsigned>(W);
    outcome.height = static_cast<unsigned>(H);
    return outcome;
}
