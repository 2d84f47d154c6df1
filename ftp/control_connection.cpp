#include "ftp/control_connection.h"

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
                           const std::string& fileName, FtpProgress& progress, FtpOutcome& outcome)
{
    outcome = FtpOutcome{};
    const struct {
        const std::string& value;
        FtpField field;
    } fields[] = {
        {login, FtpField::Login},
        {password, FtpField::Password},
        {fileName, FtpField::FileName},
    };
    for (const auto& f : fields) {
        if (breaksCommandLine(f.value)) {
            outcome.step = FtpStep::Check;
            outcome.problem = FtpProblem::FieldRejected;
            outcome.field = f.field;
            return FALSE;
        }
    }

    control.ClearOutcome();
    progress.connecting();
    if (!control.Create() || !control.Connect(server, port)) {
        outcome = control.Outcome();
        outcome.step = FtpStep::Connect;
        return FALSE;
    }
    if (!control.Login(server, login, password, fileName, progress)) {
        outcome = control.Outcome();
        outcome.step = FtpStep::Login;
        return FALSE;
    }
    outcome.step = FtpStep::Login;
    return TRUE;
}
