/*
 * Turns the program's arguments into the fields of a CCommandLineInfo. ParseCommandLine goes from
 * left to right, tries each argument as a framework switch and then as one of our options, and
 * stops at the first it cannot understand. Nothing is returned, so the caller has to look at
 * m_strError.
 */
#include "platform/command_line.h"

#include <strings.h>

const char* const kCommandLineUsage =
    "Usage: qamo [--profile FILE] [--source SRC]\n"
    "       qamo --help | --version\n"
    "  --profile FILE  settings file (default $QAMO_PROFILE, else ~/.config/qamo.INI)\n"
    "  --source SRC    capture source for this run: auto (first camera), test (the built-in\n"
    "                  test pattern), /dev/videoN, or a GStreamer source pipeline\n"
    "  --help          this text\n"
    "  --version       the program's version\n";

bool IsFrameworkSwitch(const std::string& arg)
{
    std::string name;
    // The double dash is tested first: with one dash taken off, "--embedding" would leave
    // "-embedding" and match nothing.
    if (arg.rfind("--", 0) == 0)
        name = arg.substr(2);
    else if (!arg.empty() && (arg[0] == '-' || arg[0] == '/'))
        name = arg.substr(1);
    else
        return false;
    return strcasecmp(name.c_str(), "Embedding") == 0 ||
           strcasecmp(name.c_str(), "Automation") == 0;
}

void ParseCommandLine(const std::vector<std::string>& args, CCommandLineInfo& info)
{
    // args[0] is the program itself.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument whatever it looks like: "--profile --help" names a file
        // "--help". Moving i on keeps the loop from reading the value as an option.
        auto takeValue = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                info.m_strError = arg + " needs a value";
                return;
            }
            into = args[++i];
        };
        if (IsFrameworkSwitch(arg)) {
            info.m_bShowSplash = FALSE;
        } else if (arg == "--profile") {
            takeValue(info.m_strProfile);
        } else if (arg.rfind("--profile=", 0) == 0) {
            info.m_strProfile = arg.substr(10);
        } else if (arg == "--source") {
            takeValue(info.m_strSource);
        } else if (arg.rfind("--source=", 0) == 0) {
            info.m_strSource = arg.substr(9);
        } else if (arg == "--help" || arg == "-h") {
            info.m_bShowHelp = TRUE;
        } else if (arg == "--version") {
            info.m_bShowVersion = TRUE;
        } else {
            info.m_strError = "unknown argument '" + arg + "'";
        }
        // Also catches the error takeValue stored, as its return leaves only the lambda.
        if (!info.m_strError.empty())
            return;
    }
}
