// The start-up picture's switch, set from the command line.
#pragma once

#include "platform/types.h"

class QEvent;

class CSplashWnd
{
  public:
    static void EnableSplashScreen(BOOL bEnable) { c_bShowSplashWnd = bEnable; }
    static BOOL IsEnabled() { return c_bShowSplashWnd; }
    // Sees every input event first, so that a key or a click can dismiss the picture. TRUE:
    // the event was used up. Nothing is shown yet, so nothing is used up.
    static BOOL PreTranslateAppMessage(QEvent*) { return FALSE; }

  private:
    static inline BOOL c_bShowSplashWnd = FALSE;
};
