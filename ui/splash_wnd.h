// The start-up picture's switch, set from the command line.
#pragma once

#include "platform/types.h"

class CSplashWnd
{
  public:
    static void EnableSplashScreen(BOOL bEnable) { c_bShowSplashWnd = bEnable; }
    static BOOL IsEnabled() { return c_bShowSplashWnd; }

  private:
    static inline BOOL c_bShowSplashWnd = FALSE;
};
