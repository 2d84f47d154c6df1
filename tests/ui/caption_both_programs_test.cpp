// The same caption in the same font is the same strip from both programs: the window's text
// window (its field's font and size, Update) and qamo-broadcast's run (--font, --caption-height)
// write the same bytes under the picture.
#include "broadcast/broadcast_run.h"
#include "platform/private_temp_dir.h"
#include "tests/app/scripted_destination.h"
#include "tests/capture/fake_capture_driver.h"
#include "tests/support/temp_dir.h"
#include "ui/caption_field.h"
#include "ui/qamo_app.h"
#include "ui/text_window_dlg.h"

#include <QFont>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace
{

constexpr unsigned W = 320, H = 240;
// The strip's height in rows; both programs get it as m_nWindowHeight.
constexpr int S = 60;

// The strip follows the picture's rows at 3 bytes a pixel: it starts at 320 * 240 * 3 = 230400 and
// is 320 * 60 * 3 = 57600 bytes long. The buffer must hold H + S rows.
std::vector<BYTE> stripRows(const BYTE* buffer)
{
    const size_t start = size_t(W) * H * 3;
    return std::vector<BYTE>(buffer + start, buffer + start + size_t(W) * S * 3);
}

// The strip the window program paints for `caption` in DejaVu Sans at `points`.
std::vector<BYTE> windowStrip(const QString& caption, int points)
{
    // theApp is shared by the whole test program, so the fields used here are set anew for each
    // caption.
    theApp.m_hCapWnd = nullptr;
    theApp.m_CapStatus = CAPSTATUS{};
    theApp.m_CapStatus.uiImageWidth = W;
    theApp.m_CapStatus.uiImageHeight = H;
    theApp.m_nWindowHeight = S;
    theApp.m_nImageType = ImageType::Rgb24;
    QWidget view;
    auto* dlg = new CTextWindowDlg(&view);
    // Placed as the main frame places it under the picture.
    dlg->setGeometry(0, int(H), int(W) + 100, S);
    // The field is exactly as wide as the picture, and the dialog's other 100 pixels lie to the
    // right of it.
    dlg->captionField()->setGeometry(0, 0, int(W), S - LiveCaption::kStripInsetRows);
    dlg->SetCaptionFont(QFont("DejaVu Sans", points));
    dlg->captionField()->setPlainText(caption);
    dlg->OnUpdateStrip();
    std::vector<BYTE> strip;
    if (theApp.m_pImageBuffer)
        strip = stripRows(theApp.m_pImageBuffer);
    // The strip was copied out above, so the buffer can go. Pointer and row count are reset
    // together, so the next caption starts without a buffer.
    std::free(theApp.m_pImageBuffer);
    theApp.m_pImageBuffer = nullptr;
    theApp.m_nImageBufferRows = 0;
    return strip;
}

// The strip qamo-broadcast paints for --caption CAPTION --font "DejaVu Sans,POINTS".
std::vector<BYTE> broadcastStrip(const std::string& caption, int points)
{
    std::string error;
    EXPECT_TRUE(MakePrivateTempDir(error)) << error;
    AppCore core(std::make_unique<ScriptedDestination>());
    core.m_nCapRate = 20000;
    core.m_nWindowHeight = S;
    core.m_bTextWindow = TRUE;
    FakeCaptureDriver driver;
    driver.frameWidth = int(W);
    driver.frameHeight = int(H);
    BroadcastOptions options;
    options.server = "scripted";
    // A single frame is enough, as only the strip under it is compared.
    options.frames = 1;
    options.caption = caption;
    options.fontFamily = "DejaVu Sans";
    options.fontSize = points;
    TempDir dir;
    StatusFile status(dir.file("status.json"));
    const ServerLogin login{"scripted", 21, "qamo", std::string("pw"), "cam.jpg", true};
    // What the run writes on standard error is held back and shown only when the exit code is
    // wrong.
    testing::internal::CaptureStderr();
    const int code = RunBroadcast(core, driver, options, login, status);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kExitOk) << said;
    RemovePrivateTempDir();
    // Without room for the picture and the strip, stripRows would read past the end. The empty
    // result then fails the comparison in the test.
    if (!core.m_pImageBuffer || core.m_nImageBufferRows < H + S)
        return {};
    return stripRows(core.m_pImageBuffer);
}

} // namespace

TEST(CaptionInBothPrograms, TheSameCaptionAndFontGiveTheSameStripByteForByte)
{
    struct Case {
        const char* caption;
        int points;
    };
    // Plain ASCII, a long line with characters outside ASCII, two lines of right-to-left scripts,
    // and no text at all, with a different font size for each.
    for (Case c : {Case{"Weather camera, roof", 14},
                   Case{"Zürich, north roof — looking over the harbour towards the lighthouse", 11},
                   Case{"מצלמת מזג אוויר 42\nكاميرا الطقس", 12}, Case{"", 10}}) {
        SCOPED_TRACE(c.caption);
        const std::vector<BYTE> window = windowStrip(QString::fromUtf8(c.caption), c.points);
        const std::vector<BYTE> broadcast = broadcastStrip(c.caption, c.points);
        // Checked before the comparison, because two empty vectors would be equal and the test
        // would pass without any strip.
        ASSERT_EQ(window.size(), size_t(W) * S * 3);
        EXPECT_TRUE(window == broadcast) << "the strips differ";
        if (*c.caption) {
            // Two blank strips would be equal as well, so a caption with text must leave more than
            // 100 dark bytes, those below 64. The empty caption is left out because it draws no
            // text.
            EXPECT_GT(std::count_if(window.begin(), window.end(), [](BYTE b) { return b < 64; }),
                      100)
                << "the text shows";
        }
    }
}
