// The records and messages of the capture window. Names and fields are those the program uses;
// the numeric values are our own.
#pragma once

#include "platform/types.h"

#include <functional>
#include <string>

// Handle of a capture palette, as reported in CAPSTATUS::hPalCurrent.
using HPALETTE = const void*;

struct CAPDRIVERCAPS {
    UINT wDeviceIndex = 0;
    BOOL fHasOverlay = FALSE;
    BOOL fHasDlgVideoSource = FALSE;
    BOOL fHasDlgVideoFormat = FALSE;
    BOOL fHasDlgVideoDisplay = FALSE;
    BOOL fCaptureInitialized = FALSE;
    BOOL fDriverSuppliesPalettes = FALSE;
};

struct CAPSTATUS {
    UINT uiImageWidth = 0;
    UINT uiImageHeight = 0;
    BOOL fLiveWindow = FALSE;
    BOOL fOverlayWindow = FALSE;
    BOOL fScale = FALSE;
    BOOL fUsingDefaultPalette = FALSE;
    BOOL fAudioHardware = FALSE;
    BOOL fCapFileExists = FALSE;
    DWORD dwCurrentVideoFrame = 0;
    DWORD dwCurrentVideoFramesDropped = 0;
    DWORD dwCurrentTimeElapsedMS = 0;
    HPALETTE hPalCurrent = nullptr;
    BOOL fCapturingNow = FALSE;
    DWORD dwReturn = 0;
};

struct CAPTUREPARMS {
    DWORD dwRequestMicroSecPerFrame = 66667;
    BOOL fMakeUserHitOKToCapture = FALSE;
    UINT wPercentDropForError = 10;
    BOOL fYield = FALSE;
    DWORD dwIndexSize = 0;
    UINT wChunkGranularity = 0;
    UINT wNumVideoRequested = 2;
    BOOL fCaptureAudio = FALSE;
    UINT wNumAudioRequested = 0;
    UINT vKeyAbort = 27;
    BOOL fAbortLeftMouse = TRUE;
    BOOL fAbortRightMouse = TRUE;
    BOOL fLimitEnabled = FALSE;
    UINT wTimeLimit = 0;
    BOOL fMCIControl = FALSE;
    BOOL fStepMCIDevice = FALSE;
    DWORD dwMCIStartTime = 0;
    DWORD dwMCIStopTime = 0;
    BOOL fStepCaptureAt2x = FALSE;
    UINT wStepCaptureAverageFrames = 0;
    DWORD dwAudioBufferSize = 0;
    BOOL fDisableWriteCache = FALSE;
    UINT AVStreamMaster = 0;
};

struct VIDEOHDR {
    BYTE* lpData = nullptr;
    DWORD dwBufferLength = 0;
    DWORD dwBytesUsed = 0;
    DWORD dwTimeCaptured = 0;
    DWORD dwUser = 0;
    DWORD dwFlags = 0;
};

// In VIDEOHDR::dwFlags: the rows of lpData come top row first. Without it they come bottom row
// first, as the capture platform's frames do.
constexpr DWORD VHDR_TOP_ROW_FIRST = 0x00010000;

// Capture-control states passed to the capture-control callback.
enum : int { CONTROLCALLBACK_PREROLL = 1, CONTROLCALLBACK_CAPTURING = 2 };

using CAPVIDEOCALLBACK = LRESULT (*)(HWND hWnd, VIDEOHDR* lpVHdr);
using CAPYIELDCALLBACK = LRESULT (*)(HWND hWnd);
using CAPCONTROLCALLBACK = LRESULT (*)(HWND hWnd, int nState);
// nID names the failure (CAPERR_...), lpszText is the driver's reason in its own words.
using CAPERRORCALLBACK = LRESULT (*)(HWND hWnd, int nID, const char* lpszText);

// What the error callback is told about.
enum : int {
    CAPERR_SOURCE_CANNOT_START = 1, // a sequence was asked for and the source would not start
    CAPERR_SOURCE_STOPPED = 2,      // the source stopped delivering during a sequence
};

// Messages to the capture window. Records travel with wParam = the record's size and lParam =
// its address; names travel in lParam as a const char*.
enum CaptureMessage : UINT {
    WM_CAP_START = 0x0400,
    WM_CAP_SET_CALLBACK_ERROR = WM_CAP_START + 2,
    WM_CAP_SET_CALLBACK_YIELD = WM_CAP_START + 4,
    WM_CAP_SET_CALLBACK_VIDEOSTREAM = WM_CAP_START + 6,
    WM_CAP_SET_CALLBACK_CAPCONTROL = WM_CAP_START + 85,
    WM_CAP_DRIVER_CONNECT = WM_CAP_START + 10,
    WM_CAP_DRIVER_DISCONNECT = WM_CAP_START + 11,
    WM_CAP_DRIVER_GET_CAPS = WM_CAP_START + 14,
    WM_CAP_DLG_VIDEOFORMAT = WM_CAP_START + 41,
    WM_CAP_DLG_VIDEOSOURCE = WM_CAP_START + 42,
    WM_CAP_DLG_VIDEODISPLAY = WM_CAP_START + 43,
    WM_CAP_SET_PREVIEW = WM_CAP_START + 50,
    WM_CAP_SET_OVERLAY = WM_CAP_START + 51,
    WM_CAP_SET_PREVIEWRATE = WM_CAP_START + 52,
    WM_CAP_GET_STATUS = WM_CAP_START + 54,
    WM_CAP_GRAB_FRAME = WM_CAP_START + 60,
    WM_CAP_SEQUENCE_NOFILE = WM_CAP_START + 63,
    WM_CAP_SET_SEQUENCE_SETUP = WM_CAP_START + 64,
    WM_CAP_GET_SEQUENCE_SETUP = WM_CAP_START + 65,
    WM_CAP_STOP = WM_CAP_START + 68,
    WM_CAP_ABORT = WM_CAP_START + 69,
    WM_CAP_PAL_OPEN = WM_CAP_START + 80,
    WM_CAP_PAL_SAVE = WM_CAP_START + 81,
    WM_CAP_PAL_AUTOCREATE = WM_CAP_START + 83,
};

// Window style bits passed to capCreateCaptureWindowA.
enum : DWORD {
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    WS_DLGFRAME = 0x00400000,
};

// Sends one message to a capture window and returns its answer. Does nothing and returns 0
// unless hWnd is a live capture window, so callers need no separate check.
LRESULT capSendMessage(HWND hWnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

// True while hWnd names a live capture window.
BOOL IsCaptureWindow(HWND hWnd);

// Creates a capture window of the given style and place. hwndParent is the parent widget (a
// QWidget*), or null for a window of its own. Returns its handle, or null when it cannot be made.
HWND capCreateCaptureWindowA(const char* lpszWindowName, DWORD dwStyle, int x, int y, int nWidth,
                             int nHeight, HWND hwndParent, int nID);

// What WM_CAP_DRIVER_CONNECT may carry in lParam (0: all defaults).
struct CaptureDriverOptions {
    // The driver's own settings file (source, frame size, display); empty: nothing is kept.
    std::string settingsFile;
    // The source for this run, overriding the stored one: "auto" (the first camera), "test" (the
    // built-in test pattern), a device such as "/dev/video0", or a GStreamer source pipeline.
    std::string source;
    // Read the settings file but never write it: changes made in this run stay in this run.
    bool fReadOnlySettings = false;
    // Told, in a sentence, of a choice in the settings file that is not taken and why; the
    // program says it.
    std::function<void(const std::string&)> settingNotTaken;
    // How long a source may take to deliver its first picture, and how long it may stay silent
    // during a sequence before it counts as having stopped.
    DWORD dwStartTimeoutMS = 5000;
    DWORD dwStallTimeoutMS = 5000;
    // How often a frame is taken when nothing shows the frames in between (a run without a
    // window): the source is then asked for no more frames than keep the one taken fresh.
    // 0: as many as the source gives.
    DWORD dwFramesUsedEveryUS = 0;
};

// CAPSTATUS::dwReturn after WM_CAP_SEQUENCE_NOFILE: how the last sequence ended.
enum : DWORD {
    CAP_SEQUENCE_NONE = 0,       // no sequence has run
    CAP_SEQUENCE_STOPPED = 1,    // WM_CAP_STOP, WM_CAP_ABORT, or a callback said stop
    CAP_SEQUENCE_USER_ABORT = 2, // the vKeyAbort key, an abort mouse button, or the window closed
    CAP_SEQUENCE_SOURCE_FAILED = 3, // the source could not start or stopped delivering
    CAP_SEQUENCE_NOT_STARTED = 4,   // no driver, a sequence already running, or refused to start
};
