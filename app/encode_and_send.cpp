// The per-frame operation: encode the picture into an in-memory JPEG, then upload it.
#include "app/qamo_app.h"

BOOL CQAMOApp::EncodeAndSendFrame(BYTE*)
{
    return FALSE;
}
