// A transfer from the main window: the whole program on GStreamer's test source at 640 x 480,
// uploading to vsftpd on loopback (pyftpdlib where vsftpd cannot run).
//
// broadcast_vs_floor: with no interval and a source that is not paced by a clock, the time per
// frame over the floor measured in the same run: a plain libjpeg-turbo encode of the source's
// picture through the file the program must write, read back and delete (in the same folder),
// plus curl's per-image exchange of the uploaded file on one connection with the SIZE check the
// program makes. broadcast_vs_inmemory_floor: the same frames over the encode straight into
// memory plus curl's exchange without SIZE: a floor that leaves out work the program must do.
// broadcast_period_vs_requested: at the default interval on the live test source, the mean
// period achieved over the period asked for (a constant, the reference of each pair).
#include "ui/qamo_app.h"
#include "app/transfer_presenter.h"
#include "bench/paired_rounds.h"
#include "bench/references.h"
#include "capture/gst_capture_driver.h"
#include "platform/private_temp_dir.h"
#include "ui/command_ids.h"
#include "ui/doc_template.h"
#include "ui/main_frame.h"

#include <QAction>
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kFramesBackToBack = 300;
constexpr int kFramesPaced = 45;
constexpr int kFramesWarmUp = 20;         // a first transfer, which also stores the floor's file
constexpr DWORD kDefaultInterval = 66000; // microseconds, the program's default

// Starts the program, logs in, runs one transfer of `frames` pictures and closes the program
// again. The times at which each frame began (when its number reached the title); empty on a
// failure.
std::vector<Clock::time_point> transfer(const TempDir& work, const FtpServer& server,
                                        const std::string& source, DWORD interval, int frames)
{
    WriteFile(work.file("qamo.INI"), "[TEXT]\nTextWindow=0\n");
    WriteFile(work.file("qamo-capture.INI"), "[DRIVER]\nWidth=640\nHeight=480\n");
    theApp.SetProfilePath("");
    theApp.m_args = {"qamo", "--profile", work.file("qamo.INI"), "-Embedding", "--source", source};
    std::vector<Clock::time_point> starts;
    if (!theApp.InitInstance()) {
        std::fprintf(stderr, "bench_window: the program did not start\n");
        return starts;
    }
    auto* frame = static_cast<CMainFrame*>(theApp.GetMainFrame());
    frame->show();
    // As the Video page sets it (a stored 0 reads back as the default).
    theApp.m_nCapRate = int(interval);
    theApp.PrepareCaptureParms();

    FtpOutcome outcome;
    if (OpenServerConnection(theApp.FtpControl(), "127.0.0.1", server.port(), server.user(),
                             server.password(), "cam.jpg", outcome)) {
        theApp.m_session.setConnected(TRUE);
        frame->m_bConnectionOpen = TRUE;
        QObject::connect(frame, &QWidget::windowTitleChanged, frame, [&](const QString& title) {
            if (!title.contains("Capture Frame#"))
                return;
            starts.push_back(Clock::now());
            if (int(starts.size()) == frames + 1)
                frame->OnVideoStopTransfer();
        });
        frame->UpdateCommandUI(ID_VIDEO_START_TRANSFER);
        frame->GetAction(ID_VIDEO_START_TRANSFER)->trigger();
    }
    if (int(starts.size()) < frames + 1) {
        std::fprintf(stderr, "bench_window: the transfer ended after %zu frames\n", starts.size());
        starts.clear();
    }
    frame->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    theApp.ExitInstance();
    theApp.FtpControl().Close();
    theApp.m_session.setConnected(FALSE);
    theApp.m_hCapWnd = nullptr;
    theApp.m_bCapConnected = FALSE;
    return starts;
}

double secondsPerFrame(const std::vector<Clock::time_point>& starts)
{
    // The first frame also waited for the source to start: from the second one on.
    const auto span = starts.back() - starts[1];
    return std::chrono::duration<double>(span).count() / double(starts.size() - 2);
}

// A picture of the source as the transfer gets it, top row first.
std::vector<BYTE> sourcePicture(const TempDir& work, const std::string& source)
{
    GstCaptureDriver driver;
    CaptureDriverOptions options;
    options.settingsFile = work.file("qamo-capture.INI");
    options.source = source;
    options.fReadOnlySettings = true;
    std::vector<BYTE> bottomUp, picture;
    if (!driver.connect(options) || !driver.start())
        return picture;
    while (driver.pullFrame(bottomUp, 1000) == CaptureDriver::Pull::NoFrame) {
    }
    driver.stop(std::string());
    const size_t row = size_t(driver.width()) * 3;
    if (bottomUp.size() != row * size_t(driver.height()))
        return picture;
    for (size_t y = bottomUp.size() / row; y-- > 0;)
        picture.insert(picture.end(), bottomUp.begin() + ptrdiff_t(y * row),
                       bottomUp.begin() + ptrdiff_t((y + 1) * row));
    return picture;
}

// The floors of one frame, in seconds. Each is an encode of the source's picture plus curl's
// exchange of the file the transfer stored on one connection: the floor proper does the work the
// program is required to do (the JPEG through "temp10.jpg" in the program's own private folder,
// read back and deleted; SIZE before the rename), the in-memory floor leaves it out.
struct Floors {
    double required = -1, inMemory = -1;
    double fileEncode = 0, rawEncode = 0, curlChecked = 0, curl = 0;
};

Floors measureFloors(const TempDir& work, const FtpServer& server, const std::vector<BYTE>& picture)
{
    Floors f;
    const std::string temporary = PrivateTempDir() + "/temp10.jpg";
    std::vector<BYTE> jpeg;
    std::vector<double> raw, file;
    for (int i = 0; i < 200; ++i) {
        auto start = Clock::now();
        RawEncode(picture, 640, 480, theApp.m_nQuality);
        raw.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        if (!FileEncode(picture, 640, 480, theApp.m_nQuality, temporary, jpeg)) {
            std::fprintf(stderr, "bench_window: cannot write and read back %s\n",
                         temporary.c_str());
            return f;
        }
        file.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    f.rawEncode = Median(raw);
    f.fileEncode = Median(file);
    const std::string copy = work.file("uploaded.jpg");
    WriteFile(copy, ReadFile(server.rootDir() + "/cam.jpg"));
    CurlTarget checked;
    checked.checkSize = true;
    f.curlChecked = CurlSecondsPerImage(server, work, copy, kFramesBackToBack, checked);
    f.curl = CurlSecondsPerImage(server, work, copy, kFramesBackToBack);
    if (f.curlChecked < 0 || f.curl < 0)
        return f;
    f.required = f.fileEncode + f.curlChecked;
    f.inMemory = f.rawEncode + f.curl;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TempDir work;
    ScopedCurrentDir inWork(work.path());
    if (std::string why; !MakePrivateTempDir(why))
        std::fprintf(stderr, "bench_window: %s\n", why.c_str());
    QApplication app(argc, argv);
    theApp.AddDocTemplate(QamoDocTemplate());

    VsftpdServer vsftpd;
    PyftpdlibServer pyftpdlib;
    const char* serverName = nullptr;
    FtpServer* server = StartBenchServer(vsftpd, pyftpdlib, serverName);
    if (!server)
        return 1;

    const char* unpaced = "videotestsrc is-live=false";
    WriteFile(work.file("qamo-capture.INI"), "[DRIVER]\nWidth=640\nHeight=480\n");
    const std::vector<BYTE> picture = sourcePicture(work, unpaced);
    if (picture.size() != size_t(640) * 480 * 3) {
        std::fprintf(stderr, "bench_window: the source gave no 640x480 picture\n");
        return 1;
    }
    if (transfer(work, *server, unpaced, 0, kFramesWarmUp).empty())
        return 1;
    std::vector<Floors> floors;
    const PairedRatio backToBack = MeasurePairs(
        kPairs,
        [&] {
            floors.push_back(measureFloors(work, *server, picture));
            return floors.back().required;
        },
        [&] {
            const auto starts = transfer(work, *server, unpaced, 0, kFramesBackToBack);
            return starts.empty() ? -1 : secondsPerFrame(starts);
        });
    if (backToBack.pairs() == 0)
        return 1;
    // The same pairs against the floor without the required file and SIZE.
    PairedRatio inMemory;
    inMemory.program = backToBack.program;
    auto medianOf = [&](double Floors::*part) {
        std::vector<double> values;
        for (size_t i = 0; i < backToBack.pairs(); ++i)
            values.push_back(floors[i].*part);
        return Median(values);
    };
    for (size_t i = 0; i < backToBack.pairs(); ++i)
        inMemory.reference.push_back(floors[i].inMemory);
    std::printf("transfer from the window, 640x480, interval 0, to %s, %zu pairs of %d frames "
                "and the floors\n",
                serverName, backToBack.pairs(), kFramesBackToBack);
    std::printf("  medians: qamo %.3f ms per frame; floor %.3f ms (encode through temp10.jpg "
                "%.3f ms + curl with SIZE %.3f ms); in-memory floor %.3f ms (raw encode %.3f ms "
                "+ curl %.3f ms)\n",
                Median(backToBack.program) * 1e3, Median(backToBack.reference) * 1e3,
                medianOf(&Floors::fileEncode) * 1e3, medianOf(&Floors::curlChecked) * 1e3,
                Median(inMemory.reference) * 1e3, medianOf(&Floors::rawEncode) * 1e3,
                medianOf(&Floors::curl) * 1e3);
    PrintRatio("broadcast_vs_floor", backToBack);
    PrintRatio("broadcast_vs_inmemory_floor", inMemory);

    const PairedRatio paced = MeasurePairs(
        kPairs, [] { return kDefaultInterval / 1e6; },
        [&] {
            const auto starts = transfer(work, *server, "test", kDefaultInterval, kFramesPaced);
            return starts.empty() ? -1 : secondsPerFrame(starts);
        });
    if (paced.pairs() == 0)
        return 1;
    std::printf("  at the default interval %.3f s: median of the mean periods %.4f s, %d frames "
                "each\n",
                kDefaultInterval / 1e6, Median(paced.program), kFramesPaced);
    PrintRatio("broadcast_period_vs_requested", paced, 4);
    RemovePrivateTempDir();
    return 0;
}
