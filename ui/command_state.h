// What a command's state rule decides about its menu item or toolbar button, and the rules of
// the capture commands, which depend only on the driver's capabilities and the display mode.
#pragma once

#include "capture/capture_records.h"
#include "platform/types.h"

struct CCmdUI {
    UINT m_nID = 0;
    bool enabled = true;
    bool checkSet = false; // false: the rule left the check mark alone
    bool checked = false;

    void Enable(BOOL bOn = TRUE) { enabled = bOn != FALSE; }
    void SetCheck(int nCheck = 1)
    {
        checkSet = true;
        checked = nCheck != 0;
    }
};

// Display modes of the capture window, as the user last chose them.
inline constexpr int kVideoModePreview = 1;
inline constexpr int kVideoModeOverlay = 2;
inline constexpr int kVideoModeFreeze = 3;

// The rule of one of the seven capture commands (Preview, Overlay, Freeze, Video Source, Video
// Format, Generate Palette, Video Setup). `caps` is the capability copy taken at start-up, null
// when no driver connected. Returns false for any other command.
bool UpdateCaptureCommandUI(CCmdUI& ui, const CAPDRIVERCAPS* caps, int videoMode);
