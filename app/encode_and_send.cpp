// The per-frame operation: encode the picture into an in-memory JPEG, then publish it.
#include "app/app_core.h"

#include "image/frame_encoder.h"

#include <vector>

FrameOutcome AppCore::EncodeAndSendFrame(BYTE* picture)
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

    FrameOutcome outcome;
    std::vector<BYTE> jpeg;
    if (!EncodeFrameToMemory(frame, jpeg, outcome.encode)) {
        outcome.problem = FrameOutcome::Problem::Encode;
        return outcome;
    }
    outcome.sent = m_session.publish(jpeg);
    if (!outcome.sent.ok())
        outcome.problem = FrameOutcome::Problem::Publish;
    else
        outcome.bytes = jpeg.size();
    return outcome;
}
