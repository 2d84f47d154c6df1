#include "sftp/ssh_key_file.h"

#include <libssh/libssh.h>

namespace
{
// libssh asks for the passphrase only when the key is encrypted: the question is the answer,
// and the import is refused then, so nothing is decrypted or prompted for on the terminal.
int noteAsked(const char*, char*, size_t, int, int, void* asked)
{
    *static_cast<bool*>(asked) = true;
    return -1;
}
} // namespace

bool SshKeyFileIsEncrypted(const std::string& path)
{
    bool asked = false;
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(path.c_str(), nullptr, noteAsked, &asked, &key) == SSH_OK)
        ssh_key_free(key);
    return asked;
}
