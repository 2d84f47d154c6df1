// The GStreamer driver's Source, Format and Display dialogs, run over the capture window.
#include "capture/gst_capture_driver.h"

#include "capture/video_display_dialog.h"
#include "capture/video_format_dialog.h"
#include "capture/video_source_dialog.h"

bool GstCaptureDriver::runDialog(CaptureDialog dialog, QWidget* parent)
{
    switch (dialog) {
    case CaptureDialog::Source: {
        VideoSourceDialog source(*this, parent);
        return source.exec() == QDialog::Accepted;
    }
    case CaptureDialog::Format: {
        VideoFormatDialog format(*this, parent);
        return format.exec() == QDialog::Accepted;
    }
    case CaptureDialog::Display: {
        VideoDisplayDialog display(*this, parent);
        return display.exec() == QDialog::Accepted;
    }
    }
    return false;
}
