/*
 * Runs the requested dialog modally and reports whether the user accepted it. Each dialog is a
 * local object working on the one driver_ that this class refers to, and is destroyed before the
 * call returns.
 */
#include "capture/gst_capture_driver_dialogs.h"

#include "capture/gst_capture_driver.h"
#include "capture/video_display_dialog.h"
#include "capture/video_format_dialog.h"
#include "capture/video_source_dialog.h"

bool GstCaptureDriverDialogs::runDialog(CaptureDialog dialog, QWidget* parent)
{
    switch (dialog) {
    case CaptureDialog::Source: {
        VideoSourceDialog source(driver_, parent);
        return source.exec() == QDialog::Accepted;
    }
    case CaptureDialog::Format: {
        VideoFormatDialog format(driver_, parent);
        return format.exec() == QDialog::Accepted;
    }
    case CaptureDialog::Display: {
        VideoDisplayDialog display(driver_, parent);
        return display.exec() == QDialog::Accepted;
    }
    }
    // Reached only by a value outside the three cases; it counts as not accepted.
    return false;
}
