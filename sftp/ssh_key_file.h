// What a private key file needs before it can be used for a login.
#pragma once

#include <libssh/libssh.h>
#include <string>

// Whether the key file at `path` is protected by a passphrase (OpenSSH's format, PEM or PKCS#8).
// False for a key that opens without one, and for a file that is no key at all: asking for a
// passphrase would not help, and the login says what is wrong with it.
bool SshKeyFileIsEncrypted(const std::string& path);

// The private key at `path`, decrypted with `passphrase` (empty: none); null when it cannot be
// had. Never asks on the terminal, as OpenSSL itself would for a PEM key without a passphrase,
// waiting there for ever.
ssh_key OpenSshKeyFile(const std::string& path, const std::string& passphrase);
