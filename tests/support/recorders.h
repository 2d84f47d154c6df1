// Recorders for the two seams every subsystem reports through: message boxes and the main
// window's texts. Each installs itself for its lifetime and restores what was there before.
#pragma once

#include "platform/main_window_texts.h"
#include "platform/message_box.h"

#include <string>
#include <vector>

class MessageBoxRecorder
{
  public:
    explicit MessageBoxRecorder(int answer = IDOK);
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<MessageBoxRequest> boxes;

  private:
    MessageBoxHandler previous_;
};

class TextsRecorder : public MainWindowTexts
{
  public:
    TextsRecorder();
    ~TextsRecorder() override;
    TextsRecorder(const TextsRecorder&) = delete;
    TextsRecorder& operator=(const TextsRecorder&) = delete;

    void setTitle(const std::string& title) override;
    std::string title() const override;
    void setStatusText(const std::string& text, bool repaintNow) override;
    std::string statusText() const override;

    std::vector<std::string> titles;   // every title set, in order
    std::vector<std::string> statuses; // every status text set, in order
    int repaints = 0;                  // status texts that asked to be shown at once

  private:
    MainWindowTexts* previous_;
};
