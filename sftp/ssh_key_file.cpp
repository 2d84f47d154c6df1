#include "sftp/ssh_key_file.h"

#include <libssh/libssh.h>

namespace
{
// libssh asks for the passphrase only when the key is encrypted and none was given: none is
// given then, so nothing is prompted for on the terminal (as OpenSSL would for a PEM key), and
// the question is noted.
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

ssh_key OpenSshKeyFile(const std::string& path, const std::string& passphrase)
{
    bool asked = false;
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(path.c_str(), passphrase.empty() ? nullptr : passphrase.c_str(),
                                    noteAsked, &asked, &key) != SSH_OK)
        return nullptr;
    return key;
}
