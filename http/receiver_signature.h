// How a request to the receiver script (packaging/receiver/qamo-receiver.php) is signed: the
// HMAC-SHA256 under the shared secret of
//     "qamo-receiver-v1\n" action "\n" name "\n" timeMs "\n" lowercase hex SHA-256 of the body
// which the script computes again and compares. Both sides follow this one form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The signature as the X-Qamo-Signature header carries it: 64 lowercase hex digits. `action` is
// "put" or "delete", `name` the picture's path under the script's folder, `timeMs` the decimal
// milliseconds since the Unix epoch sent as X-Qamo-Time; `body` the picture (none for delete).
// Empty only should OpenSSL fail.
std::string ReceiverSignature(std::string_view secret, std::string_view action, std::string_view name, std::string_view timeMs, const unsigned char* body, size_t size);
