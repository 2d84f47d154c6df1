/*
 * Each recorder swaps itself in and keeps what it replaced, so nested ones must end in reverse
 * order to restore correctly.
 */
#include "tests/support/recorders.h"

MessageBoxRecorder::MessageBoxRecorder(int answer)
{
    previous_ = SetMessageBoxHandler([this, answer](const MessageBoxRequest& request) {
        // The request is copied before the fixed answer returns, so no box waits for a user.
        boxes.push_back(request);
        return answer;
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    SetMessageBoxHandler(previous_);
}

TextsRecorder::TextsRecorder() : previous_(SetMainWindowTexts(this)) {}

TextsRecorder::~TextsRecorder()
{
    SetMainWindowTexts(previous_);
}

void TextsRecorder::setTitle(const std::string& title)
{
    titles.push_back(title);
}

std::string TextsRecorder::title() const
{
    return titles.empty() ? std::string() : titles.back();
}

void TextsRecorder::setStatusText(const std::string& text, bool repaintNow)
{
    statuses.push_back(text);
    if (repaintNow)
        ++repaints;
}

std::string TextsRecorder::statusText() const
{
    // Stands in until a first status is set.
    return statuses.empty() ? std::string("Ready") : statuses.back();
}
