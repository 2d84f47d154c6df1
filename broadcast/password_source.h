// Where qamo-broadcast takes the password from: never the command line.
#pragma once

#include "app/server_relogin.h"

#include <optional>
#include <string>

// A password is one short line; a longer first line is refused, so that an endless file such as
// /dev/zero is not read to the memory's end.
inline constexpr size_t kLongestPassword = 4096;

inline constexpr char kPasswordVariable[] = "QAMO_PASSWORD";
inline constexpr char kMqttPasswordVariable[] = "QAMO_MQTT_PASSWORD";

// $QAMO_PASSWORD (or the variable named), taken out of the environment so that no child inherits
// it and no other process reads it there, its bytes in the environment wiped. Called first
// thing, before any thread.
std::optional<HeldPassword> TakeEnvironmentPassword(const char* name = kPasswordVariable);

// The first line of passwordFile when one is named, else the one taken from the environment,
// else, on a terminal, a prompt that does not echo. False with `error` set when there is none or
// the file cannot give one (a folder, an empty first line, one longer than kLongestPassword).
bool ReadPassword(const std::string& passwordFile, const std::string& prompt,
                  std::optional<HeldPassword>& fromEnvironment, HeldPassword& password,
                  std::string& error);

// The MQTT broker's password: the first line of passwordFile when one is named (read as the FTP
// one is), else the one taken from the environment, else none: a login without a password.
bool ReadMqttPassword(const std::string& passwordFile,
                      std::optional<HeldPassword>& fromEnvironment, HeldPassword& password,
                      std::string& error);
