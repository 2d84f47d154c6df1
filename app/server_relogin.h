// The values a session logs in with, kept for logging in again when a server drops an idle
// session (app/upload_session.h), and the password among them, which leaves no copy behind.
#pragma once

#include <string>

// Wipes the bytes `text` holds, not only its length, and empties it.
void WipeText(std::string& text);

// From now on to the end of the process: no core file and no debugger or other process of the
// same user reading our memory, which holds a password. It stays so after the password is
// wiped: copies we do not own (a text field's, a library's buffers) may linger in freed memory.
void KeepSecretsFromDumps();

// A password kept for later logins: its bytes are wiped when it is replaced or goes, and a copy
// or a move never leaves them behind in the one it came from. Holding one keeps the process
// from being dumped.
class HeldPassword
{
  public:
    HeldPassword() = default;
    HeldPassword(const std::string& text); // implicit: a login's fields are plain strings
    HeldPassword(const HeldPassword& other);
    HeldPassword(HeldPassword&& other) noexcept;
    HeldPassword& operator=(const HeldPassword& other);
    HeldPassword& operator=(HeldPassword&& other) noexcept;
    ~HeldPassword() { wipe(); }

    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }
    void wipe() { WipeText(text_); }

  private:
    std::string text_;
};

// What the last successful Connection Setup logged in with. The password lives only here and in
// the session, for the run; nothing writes it anywhere, and forgetting the login (assigning an
// empty one) wipes it.
struct ServerLogin {
    std::string server;
    int port = 0;
    std::string login;
    HeldPassword password;
    std::string fileName;
    bool known = false;
};
