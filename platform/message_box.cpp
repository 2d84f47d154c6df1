/*
 * Passes each message box to a replaceable handler, or to standard error when that is empty.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <utility>

namespace
{
MessageBoxHandler& currentHandler()
{
    static MessageBoxHandler handler = WriteMessageBoxToStderr;
    return handler;
}
} // namespace

int WriteMessageBoxToStderr(const MessageBoxRequest& request)
{
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    std::fflush(stderr);
    // MB_YESNO | MB_ICONQUESTION is 0x24, which has bit 0x04 set, so the answer is IDYES;
    // MB_OKCANCEL gives IDOK.
    return (request.flags & MB_YESNO) ? IDYES : IDOK;
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    MessageBoxRequest request{text, caption.empty() ? std::string(kAppTitle) : caption, flags};
    MessageBoxHandler& handler = currentHandler();
    // Calling an empty std::function would throw.
    return handler ? handler(request) : WriteMessageBoxToStderr(request);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return std::exchange(currentHandler(), std::move(handler));
}
