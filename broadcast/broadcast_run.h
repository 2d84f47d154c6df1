// One run of qamo-broadcast: capture, encode and upload frame after frame without a window,
// through the same application object, capture driver, frame sequence and FTP client as the
// program.
#pragma once

#include "broadcast/broadcast_options.h"

#include <string>

// Exit codes of the command.
enum BroadcastExit : int { kExitOk = 0, kExitFrameFailed = 1, kExitUsage = 2 };

// Runs with the application object's settings already loaded; returns the exit code.
int RunBroadcast(const BroadcastOptions& options, const std::string& password);

// SIGINT and SIGTERM end the run: the image in flight has 10 s more to go up, every other wait
// ends at once.
void StopBroadcastOnSignals();
