/*
 * Maps one capture command at a time to an enabled state and, for the three display modes, a check
 * mark. Both follow from the capability record and the current mode, so nothing is kept between
 * calls.
 */
#include "ui/command_state.h"

#include "ui/command_ids.h"

bool UpdateCaptureCommandUI(CCmdUI& ui, const CAPDRIVERCAPS* caps, int videoMode)
{
    const bool ready = caps && caps->fCaptureInitialized;
    auto enableWith = [&](BOOL feature) { ui.Enable(ready && feature); };
    auto modeItem = [&](BOOL feature, int mode) {
        // A disabled item keeps its check mark as it was.
        ui.Enable(ready && feature);
        if (ui.enabled)
            ui.SetCheck(videoMode == mode);
    };
    switch (ui.m_nID) {
    case ID_VIEW_PREVIEW:
        modeItem(TRUE, kVideoModePreview);
        return true;
    case ID_VIEW_OVERLAY:
        // The argument is evaluated before the lambda runs, so testing ready here is what keeps a
        // null caps from being dereferenced; the test inside the lambda would come too late.
        modeItem(ready && caps->fHasOverlay, kVideoModeOverlay);
        return true;
    case ID_VIEW_FREEZE:
        modeItem(TRUE, kVideoModeFreeze);
        return true;
    case ID_VIDEO_SOURCE:
        enableWith(ready && caps->fHasDlgVideoSource);
        return true;
    case ID_VIDEO_FORMAT:
        enableWith(ready && caps->fHasDlgVideoFormat);
        return true;
    case ID_VIDEO_GENERATE_PALETTE:
        enableWith(ready && caps->fDriverSuppliesPalettes);
        return true;
    case ID_VIDEO_SETUP:
        enableWith(TRUE);
        return true;
    default:
        return false;
    }
}
