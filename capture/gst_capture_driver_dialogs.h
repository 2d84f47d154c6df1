// The GStreamer driver's Source, Format and Display dialogs, each changing only that driver's
// choices.
#pragma once

#include "capture/capture_driver_dialogs.h"

class GstCaptureDriver;

class GstCaptureDriverDialogs : public CaptureDriverDialogs
{
  public:
    // The driver must outlive every dialog run.
    explicit GstCaptureDriverDialogs(GstCaptureDriver& driver) : driver_(driver) {}

    bool hasDialog(CaptureDialog) const override { return true; }
    bool runDialog(CaptureDialog dialog, QWidget* parent) override;

  private:
    GstCaptureDriver& driver_;
};
