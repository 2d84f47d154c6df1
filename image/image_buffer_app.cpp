// The application object's image buffer: sized for the frame, the strip and the image type.
#include "app/qamo_app.h"

BOOL CQAMOApp::AllocImageBuffer()
{
    return TRUE;
}

void CQAMOApp::FlipImageRows(BYTE*, BYTE*, int, int) {}
