// The main window's command ids, resource ids and the strings that go with each command: the
// menu text, the prompt shown in status pane 0 while the item or button is pointed at, and the
// button's tool tip. The menus, the bars and the status bar are built from this one table.
#pragma once

#include "platform/types.h"

#include <array>
#include <cstddef>

// Resources of the main window.
inline constexpr UINT IDR_MAINFRAME = 128; // menu, accelerators, icon, main toolbar, frame title
inline constexpr UINT IDR_VIDEOBAR = 133;
inline constexpr UINT IDB_STARTUP_PICTURE = 102;
inline constexpr UINT IDD_TEXT_WINDOW = 144;

// Control bars.
inline constexpr UINT AFX_IDW_TOOLBAR = 59392; // both toolbars carry it
inline constexpr UINT AFX_IDW_STATUS_BAR = 59393;

// Status bar strings and indicators.
inline constexpr UINT AFX_IDS_IDLEMESSAGE = 57345;
inline constexpr UINT ID_INDICATOR_CAPS = 59137;
inline constexpr UINT ID_INDICATOR_NUM = 59138;
inline constexpr UINT ID_INDICATOR_SCRL = 59139;
inline constexpr UINT ID_INDICATOR_VIDEO_STATUS = 59142;
inline constexpr const char* kIdleMessage = "Ready";
inline constexpr const char* kVideoStatusPaneText = "Video Status";
inline constexpr const char* kCapturePaneText = "Capture";
inline constexpr const char* kConnectedText = "Connected to Server";
inline constexpr const char* kConnectionCancelledText = "Connection to server was cancelled";
inline constexpr const char* kTransferHaltedText = "Transfer has Halted";

// Commands of the program.
inline constexpr UINT ID_VIDEO_SOURCE = 32771;
inline constexpr UINT ID_VIDEO_FORMAT = 32772;
inline constexpr UINT ID_VIDEO_SETUP = 32773;
inline constexpr UINT ID_VIEW_PREVIEW = 32774;
inline constexpr UINT ID_VIEW_OVERLAY = 32775;
inline constexpr UINT ID_VIEW_FREEZE = 32776;
inline constexpr UINT ID_VIDEO_START_TRANSFER = 32777;
inline constexpr UINT ID_CONNECT_OPEN = 32778;
inline constexpr UINT ID_CONNECT_CLOSE = 32779;
inline constexpr UINT ID_VIDEO_STOP_TRANSFER = 32782;
inline constexpr UINT ID_VIEW_VIDEOBAR = 32791;
inline constexpr UINT ID_VIDEO_GENERATE_PALETTE = 32792;
inline constexpr UINT ID_VIDEO_TRANSFER_PARAMETERS = 32798;

// Framework commands the window uses.
inline constexpr UINT ID_FILE_NEW = 57600;
inline constexpr UINT ID_FILE_OPEN = 57601;
inline constexpr UINT ID_FILE_SAVE = 57603;
inline constexpr UINT ID_FILE_PRINT = 57607;
inline constexpr UINT ID_EDIT_COPY = 57634;
inline constexpr UINT ID_EDIT_CUT = 57635;
inline constexpr UINT ID_EDIT_PASTE = 57637;
inline constexpr UINT ID_EDIT_UNDO = 57643;
inline constexpr UINT ID_APP_ABOUT = 57664;
inline constexpr UINT ID_APP_EXIT = 57665;
inline constexpr UINT ID_HELP = 57670;
inline constexpr UINT ID_NEXT_PANE = 57680;
inline constexpr UINT ID_PREV_PANE = 57681;
inline constexpr UINT ID_VIEW_TOOLBAR = 59392;
inline constexpr UINT ID_VIEW_STATUS_BAR = 59393;

// The help page opened by Help Contents.
inline constexpr UINT kHelpContentsTopic = 100;

struct CommandStrings {
    UINT id;
    const char* menuText; // with its mnemonic; null: the command has no menu item
    const char* prompt;   // null: nothing is shown in pane 0
    const char* toolTip;  // null: no tool tip
};

inline constexpr std::array<CommandStrings, 19> kCommandStrings = {{
    {ID_CONNECT_OPEN, "&Open Connection", "Connect to a TCP/IP Server", "Connect"},
    {ID_CONNECT_CLOSE, "&Close Connection", "Disconnect from TCP/IP Server", "Disconnect"},
    {ID_APP_EXIT, "E&xit", "Quit the application", "Exit"},
    {ID_VIEW_TOOLBAR, "&Toolbar", "Show or hide the toolbar", "Toggle ToolBar"},
    {ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar", "Toggle StatusBar"},
    {ID_VIEW_VIDEOBAR, "&Videobar", "Show or hide the videobar", "Toggle VideoBar"},
    {ID_VIEW_PREVIEW, "&Preview Video", "Start Preview Video Mode", "Preview"},
    {ID_VIEW_OVERLAY, "&Overlay Video", "Start Video Overlay Mode", "Overlay"},
    {ID_VIEW_FREEZE, "&Freeze Video", "Freeze Video", "Freeze"},
    {ID_VIDEO_SOURCE, "Video &Source", "Select Video Source", "Video Source"},
    {ID_VIDEO_FORMAT, "Video &Format", "Select Video Format", "Video Format"},
    {ID_VIDEO_SETUP, "Video &Setup", "Setup Video Format", "Video Setup"},
    {ID_VIDEO_TRANSFER_PARAMETERS, "&Transfer Parameters", "Setup video parameters",
     "Transfer Parameters"},
    {ID_VIDEO_GENERATE_PALETTE, "Generate &Palette", "Generate a New Palette", "Generate Palette"},
    {ID_VIDEO_START_TRANSFER, "Start &Video Capture", "Video Transfer is Off", "Start Transfer"},
    {ID_VIDEO_STOP_TRANSFER, nullptr, nullptr, nullptr},
    {ID_HELP, "Help Contents", nullptr, nullptr},
    {ID_APP_ABOUT, "&About QAMO...", "Display program information, version number and copyright",
     "About"},
    {ID_EDIT_PASTE, nullptr, "Insert Clipboard contents", "Paste"},
}};

// The strings of a command; null for an id the table does not hold.
constexpr const CommandStrings* FindCommandStrings(UINT id)
{
    for (const CommandStrings& c : kCommandStrings)
        if (c.id == id)
            return &c;
    return nullptr;
}

// The pictures of the two toolbar strips by their index in the strip, named by the command a
// button shows the picture with: main toolbar button 0 carries Open Connection with picture 7
// and Close Connection with picture 0; videobar button 0 Start Transfer with picture 5 and
// Stop Transfer with picture 0.
inline constexpr std::array<UINT, 10> kMainToolbarImages = {ID_CONNECT_CLOSE,
                                                            ID_VIDEO_SOURCE,
                                                            ID_VIDEO_FORMAT,
                                                            ID_VIDEO_SETUP,
                                                            ID_VIDEO_TRANSFER_PARAMETERS,
                                                            ID_EDIT_PASTE,
                                                            ID_APP_ABOUT,
                                                            ID_CONNECT_OPEN,
                                                            ID_VIDEO_START_TRANSFER,
                                                            ID_VIDEO_STOP_TRANSFER};
inline constexpr std::array<UINT, 6> kVideoBarImages = {
    ID_VIDEO_STOP_TRANSFER,    ID_VIEW_FREEZE,         ID_VIEW_OVERLAY, ID_VIEW_PREVIEW,
    ID_VIDEO_GENERATE_PALETTE, ID_VIDEO_START_TRANSFER};
