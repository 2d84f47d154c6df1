// Standard input replaced by the slave side of a new terminal for the fixture's lifetime, for the
// console keyboard's tests.
#pragma once

#include <string>

class TerminalOnStdin
{
  public:
    TerminalOnStdin();
    ~TerminalOnStdin();
    TerminalOnStdin(const TerminalOnStdin&) = delete;
    TerminalOnStdin& operator=(const TerminalOnStdin&) = delete;
    bool ok() const { return master_ >= 0; }
    // Types a line; returns once the program could read it.
    bool type(const std::string& line);
    void typeLater(const std::string& line);
    // What a program wrote on the terminal until `text` showed up or `waitMs` went by.
    std::string readUntil(const std::string& text, int waitMs);

  private:
    int master_ = -1;
    int savedStdin_ = -1;
};
