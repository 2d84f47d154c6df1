#include "ftp/control_connection.h"

#include "platform/main_window_texts.h"
#include "platform/message_box.h"

namespace
{
// CR or LF would end the command line early and let the rest go to the server as commands of
// its own; a NUL cuts it short on many servers.
bool breaksCommandLine(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}
} // namespace

BOOL OpenControlConnection(ASocket& control, const std::string& server, int port,
                           const std::string& login, const std::string& password,
                           const std::string& fileName)
{
    const struct {
        const std::string& value;
        const char* message;
    } fields[] = {
        {login, "The login name must not contain line breaks or NUL characters."},
        {password, "The password must not contain line breaks or NUL characters."},
        {fileName, "The transfer file name must not contain line breaks or NUL characters."},
    };
    for (const auto& field : fields) {
        if (breaksCommandLine(field.value)) {
            ShowMessageBox(field.message, std::string(), MB_OK | MB_ICONERROR);
            return FALSE;
        }
    }

    mainWindowTexts().setStatusText("Connecting to Server", true);
    if (!control.Create() || !control.Connect(server, port)) {
        control.ReportError();
        return FALSE;
    }
    return control.Login(server, login, password, fileName);
}
