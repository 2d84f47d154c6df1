// The capture window: a widget fed by the capture driver.
#include "capture/capture_records.h"

LRESULT capSendMessage(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

BOOL IsCaptureWindow(HWND)
{
    return FALSE;
}
