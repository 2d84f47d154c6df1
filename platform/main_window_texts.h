// The two status displays every subsystem writes: the main window's title and pane 0 of its
// status bar. The main frame implements this; a headless run or a test installs its own.
#pragma once

#include <string>

// Pane 0 when nothing is under way.
inline constexpr const char* kReadyText = "Ready";

class MainWindowTexts
{
  public:
    virtual ~MainWindowTexts() = default;
    virtual void setTitle(const std::string& title) = 0;
    virtual std::string title() const = 0;
    // repaintNow: the text must be on screen before the caller blocks in a socket call.
    virtual void setStatusText(const std::string& text, bool repaintNow) = 0;
    virtual std::string statusText() const = 0;
};

// The installed displays, or a built-in one that only remembers the texts.
MainWindowTexts& mainWindowTexts();
// Installs texts (null restores the built-in one); returns the previous installation or null.
MainWindowTexts* SetMainWindowTexts(MainWindowTexts* texts);
