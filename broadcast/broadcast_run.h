// One run of qamo-broadcast: capture, encode and upload frame after frame without a window,
// through the same parts, capture driver, frame sequence, transfer runner and FTP client as the
// window program.
#pragma once

#include "app/app_core.h"
#include "app/server_relogin.h"
#include "broadcast/broadcast_options.h"
#include "broadcast/status_file.h"
#include "capture/capture_driver.h"

#include <string>

// Exit codes of the command. A login the server refuses has a code of its own, so that a service
// manager can tell it from the errors that trying again may mend.
enum BroadcastExit : int {
    kExitOk = 0,
    kExitFrameFailed = 1,
    kExitUsage = 2,
    kExitLoginRefused = 3,
};

// Runs with `core`'s settings already loaded and its session set to speak as it must, on
// `driver` (not yet connected), logging in with `login` (the one copy of the password), the
// tally written to `status` after every frame and failure; returns the exit code.
int RunBroadcast(AppCore& core, CaptureDriver& driver, const BroadcastOptions& options,
                 const ServerLogin& login, StatusFile& status);

// A run that ends before its first frame, once the status file is known to be ours: the status
// says why, not what an earlier run left there, and with --mqtt the broker hears it too (the
// state, then "offline"; a broker that does not answer holds the end a few seconds at most).
// `broker` is none without --mqtt, or before its password is read.
void TellFailedStart(StatusFile& status, const std::optional<MqttSettings>& broker,
                     const std::string& fileName, const std::string& error);

// SIGINT, SIGTERM and SIGHUP end the run: the image in flight has 10 s more to go up, every other
// wait ends at once.
void StopBroadcastOnSignals();
