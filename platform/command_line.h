// The program's command line: the framework's "Embedding" and "Automation" switches, which
// suppress the start-up picture, and our own options.
#pragma once

#include "platform/types.h"

#include <string>
#include <vector>

class CCommandLineInfo
{
  public:
    BOOL m_bShowSplash = TRUE;
    std::string m_strProfile;    // --profile FILE
    std::string m_strSource;     // --source SRC, handed to the capture driver
    BOOL m_bShowHelp = FALSE;    // --help
    BOOL m_bShowVersion = FALSE; // --version
    std::string m_strError;      // set when the line cannot be understood
};

void ParseCommandLine(const std::vector<std::string>& args, CCommandLineInfo& info);

// True for "-Embedding", "/Embedding", "--embedding" and the same forms of "Automation".
bool IsFrameworkSwitch(const std::string& arg);

extern const char* const kCommandLineUsage;

// The exit code of a command line that cannot be understood.
inline constexpr int kCommandLineUsageExit = 2;
