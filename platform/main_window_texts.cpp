/*
 * Lets callers set the window texts whether or not a window exists: mainWindowTexts() looks up the
 * installed object at each call and falls back to one that remembers.
 */
#include "platform/main_window_texts.h"

#include <utility>

namespace
{
class RememberedTexts : public MainWindowTexts
{
  public:
    void setTitle(const std::string& title) override { title_ = title; }
    std::string title() const override { return title_; }
    void setStatusText(const std::string& text, bool) override { status_ = text; }
    std::string statusText() const override { return status_; }

  private:
    std::string title_;
    std::string status_ = kReadyText;
};

RememberedTexts& builtIn()
{
    static RememberedTexts texts;
    return texts;
}

// The pointer is not owned: whoever installs an object must take it out again before destroying
// it.
MainWindowTexts*& installed()
{
    static MainWindowTexts* texts = nullptr;
    return texts;
}
} // namespace

MainWindowTexts& mainWindowTexts()
{
    MainWindowTexts* texts = installed();
    return texts ? *texts : builtIn();
}

MainWindowTexts* SetMainWindowTexts(MainWindowTexts* texts)
{
    return std::exchange(installed(), texts);
}
