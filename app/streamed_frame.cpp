#include "app/streamed_frame.h"

#include "app/qamo_app.h"
#include "platform/message_box.h"

#include <string>

BOOL SendStreamedFrame(CQAMOApp& app, const VIDEOHDR* lpVHdr)
{
    // A frame smaller than the size the buffer was made for would be read past its end.
    const size_t W = app.m_CapStatus.uiImageWidth;
    const size_t H = app.m_CapStatus.uiImageHeight;
    if (!lpVHdr || !lpVHdr->lpData || lpVHdr->dwBytesUsed < W * H * 3) {
        ShowMessageBox("The capture driver delivered a frame of another size than expected.",
                       std::string(), MB_ICONERROR);
        return FALSE;
    }
    if (!app.m_bTranslate)
        return app.EncodeAndSendFrame(lpVHdr->lpData);
    if (app.m_pImageBuffer && app.m_nImageBufferRows >= H) {
        app.FlipImageRows(lpVHdr->lpData, app.m_pImageBuffer, static_cast<int>(H),
                          static_cast<int>(W));
        return app.EncodeAndSendFrame(app.m_pImageBuffer);
    }
    if (app.m_nImageType == 0) {
        // Only a failed allocation leaves a JPEG picture without a buffer: say so, or the
        // transfer would stop without a word. (Other image types are never sent.)
        ShowMessageBox("There is not enough memory for a " + std::to_string(W) + " x " +
                           std::to_string(H) + " picture.",
                       std::string(), MB_ICONERROR);
    }
    return FALSE;
}
