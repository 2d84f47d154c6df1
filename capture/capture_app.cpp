// The application object's side of the capture window: creating it and connecting driver 0,
// the streaming parameters and the palette-per-frame loop.
#include "app/qamo_app.h"

void CQAMOApp::CreateCaptureWindow()
{
    m_bCapConnected = FALSE;
}

void CQAMOApp::PrepareCaptureParms() {}

void CQAMOApp::RunGenPalCapture() {}
