// The application object's image buffer: sized for the frame, the strip and the image type.
#include "app/qamo_app.h"

#include "capture/capture_messages.h"
#include "capture/capture_records.h"
#include "image/row_order.h"

#include <algorithm>
#include <cstdlib>

BOOL CQAMOApp::AllocImageBuffer()
{
    std::free(m_pImageBuffer);
    m_pImageBuffer = nullptr;
    m_nImageBufferRows = 0;

    // The frame size may have changed in the driver's format dialog.
    if (IsCaptureWindow(m_hCapWnd)) {
        capCaptureGetSetup(m_hCapWnd, m_CaptureParms);
        capGetStatus(m_hCapWnd, m_CapStatus);
    }

    if (ImageBytesPerPixel(m_nImageType) == 0)
        return TRUE; // this type keeps no buffer

    ImageBufferLayout layout;
    if (!ComputeImageBufferLayout(m_CapStatus.uiImageWidth, m_CapStatus.uiImageHeight,
                                  m_nWindowHeight, m_nImageType, layout))
        return FALSE;
    // At least one byte, so that a null block always means the allocation failed.
    m_pImageBuffer = static_cast<BYTE*>(std::calloc(std::max<size_t>(layout.bytes, 1), 1));
    if (!m_pImageBuffer)
        return FALSE;
    m_nImageBufferRows = layout.rows;
    return TRUE;
}

void CQAMOApp::FlipImageRows(BYTE* src, BYTE* dst, int height, int width)
{
    ReverseImageRows(src, dst, height, width, ImageBytesPerPixel(m_nImageType));
}
