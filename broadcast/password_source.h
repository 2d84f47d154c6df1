// Where qamo-broadcast takes the password from: never the command line.
#pragma once

#include <optional>
#include <string>

// The first line of passwordFile when one is named, else $QAMO_PASSWORD, else, on a terminal, a
// prompt that does not echo. Nullopt with `error` set when there is none.
std::optional<std::string> ReadPassword(const std::string& passwordFile, const std::string& prompt,
                                        std::string& error);
