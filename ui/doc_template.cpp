/*
 * Bundles the functions that make the main frame, the capture window and the start-up picture into
 * one table of pointers.
 */
#include "ui/doc_template.h"

#include "ui/main_frame.h"
#include "ui/splash_wnd.h"

namespace
{

AppMainFrame* createMainFrame()
{
    auto* frame = new CMainFrame;
    // Deleting the half-built frame also runs its destructor, which puts back the main window
    // texts its constructor replaced.
    if (!frame->Create()) {
        delete frame;
        return nullptr;
    }
    return frame;
}

} // namespace

MainWindowTemplate QamoDocTemplate()
{
    MainWindowTemplate docTemplate;
    docTemplate.createFrame = &createMainFrame;
    docTemplate.makeCaptureWindow = &capCreateCaptureWindowA;
    docTemplate.enableStartupPicture = &CSplashWnd::EnableStartupPicture;
    docTemplate.startupPictureInput = &CSplashWnd::CheckStartupInput;
    return docTemplate;
}
