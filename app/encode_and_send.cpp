// The per-frame operation: encode the picture into an in-memory JPEG, then publish it.
#include "app/app_core.h"

#include "image/frame_encoder.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <vector>

FrameOutcome AppCore::EncodeAndSendFrame(BYTE* picture, bool archived)
{
    const Archive::Clock::time_point start = Archive::Clock::now();
    // The frame's capture time, as its caption's codes read it.
    const std::time_t taken = std::time(nullptr);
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
    if (!outcome.sent.ok()) {
        outcome.problem = FrameOutcome::Problem::Publish;
        return outcome;
    }
    outcome.bytes = jpeg.size();
    std::string why;
    const std::optional<ArchiveRules> rules =
        ArchiveRulesFrom(m_strArchiveName, m_strArchiveEvery, m_strArchiveKeep, why);
    m_archive.setRules(rules ? *rules : ArchiveRules{});
    if (archived && m_archive.rules().on()) {
        const Archive::Clock::duration took = Archive::Clock::now() - start;
        // What is left of the frame's period is the archive's; a run without one has none.
        std::optional<Archive::Clock::duration> left;
        if (m_nCapRate > 0)
            left = std::chrono::microseconds(m_nCapRate) - took;
        outcome.archive =
            m_archive.afterLivePicture(m_session.destination(), jpeg, taken, took, left);
        outcome.archive.overwrite =
            m_archive.takeOverwriteText(std::chrono::microseconds(m_nCapRate));
        const std::optional<TimelapseRules> film = TimelapseRulesFrom(
            m_strArchiveName, m_strTimelapseName, m_strTimelapseLatest, m_strTimelapseAt,
            m_strTimelapseFps, m_strTimelapseStore, m_strTimelapseCap, why);
        m_timelapse.setRules(film ? *film : TimelapseRules{}, m_strArchiveName);
        if (left)
            left = std::chrono::microseconds(m_nCapRate) - (Archive::Clock::now() - start);
        m_timelapse.afterLivePicture(m_session.destination(), jpeg, taken, jpeg.size(), took,
                                     left, outcome.archive);
    }
    return outcome;
}
