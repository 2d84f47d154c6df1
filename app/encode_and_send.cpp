// The per-frame operation: encode the picture into an in-memory JPEG, then upload it.
#include "app/qamo_app.h"

#include "app/transfer_presenter.h"
#include "ftp/image_upload.h"
#include "image/frame_encoder.h"

#include <vector>

BOOL CQAMOApp::EncodeAndSendFrame(BYTE* picture)
{
    FrameToEncode frame;
    frame.picture = picture;
    frame.width = m_CapStatus.uiImageWidth;
    frame.height = m_CapStatus.uiImageHeight;
    frame.stripHeight = m_nWindowHeight;
    frame.stripOn = m_bTextWindow != FALSE;
    // The image buffer holds the rows it was allocated with; a driver's frame only the picture.
    frame.rowsAvailable =
        picture && picture == m_pImageBuffer ? m_nImageBufferRows : m_CapStatus.uiImageHeight;
    frame.imageType = m_nImageType;
    frame.quality = m_nQuality;

    std::vector<BYTE> jpeg;
    EncodeOutcome encoded;
    if (!EncodeFrameToMemory(frame, jpeg, encoded)) {
        transferPresenter().ReportEncodeFailure(encoded);
        return FALSE;
    }
    m_nLastImageBytes = jpeg.size();
    FtpOutcome sent;
    if (!UploadImage(m_ControlSocket, jpeg, m_cTransferMode, m_cTransferType, sent)) {
        transferPresenter().ReportUploadFailure(sent);
        return FALSE;
    }
    transferPresenter().ReportUploadNotice(sent);
    return TRUE;
}
