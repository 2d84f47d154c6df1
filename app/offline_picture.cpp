#include "app/offline_picture.h"

#include "app/live_caption.h"
#include "app/app_core.h"

#include <cstring>
#include <vector>

std::string OfflineCaption(std::time_t since)
{
    std::tm local{};
    char when[64] = "";
    if (::localtime_r(&since, &local))
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    return std::string("Camera offline since ") + when;
}

FrameOutcome SendOfflinePicture(AppCore& app, std::time_t since, const CaptionLook& look)
{
    const unsigned W = app.m_CapStatus.uiImageWidth;
    const unsigned H = app.m_CapStatus.uiImageHeight;
    const int S = app.m_nWindowHeight;
    if (!app.m_pImageBuffer || app.m_nImageType != ImageType::Rgb24 || W == 0 || H == 0 || S <= 0 ||
        app.m_nImageBufferRows < H)
        return FrameOutcome::Failed(FrameOutcome::Problem::NotSent);
    const size_t bytes = app.m_nImageBufferRows * static_cast<size_t>(W) * 3;
    const std::vector<BYTE> kept(app.m_pImageBuffer, app.m_pImageBuffer + bytes);
    const BOOL textWindow = app.m_bTextWindow;

    // A flat mid grey: no one takes it for a picture of the scene.
    std::memset(app.m_pImageBuffer, 0x80, static_cast<size_t>(W) * H * 3);
    LiveCaption::paintText(app, QString::fromStdString(OfflineCaption(since)), look);
    app.m_bTextWindow = TRUE;
    // The notice is no picture of the camera's: the archive keeps none of it.
    const FrameOutcome sent = app.EncodeAndSendFrame(app.m_pImageBuffer, false);

    app.m_bTextWindow = textWindow;
    std::memcpy(app.m_pImageBuffer, kept.data(), bytes);
    return sent;
}
