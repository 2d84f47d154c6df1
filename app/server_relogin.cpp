/*
 * Moving a held password copies its text and then wipes the source, and storing a non-empty one
 * turns off dumps for the process.
 */
#include "app/server_relogin.h"

#include <cstring>
#include <sys/prctl.h>

void WipeText(std::string& text)
{
    // Its whole buffer, also what lies beyond the length; growing to the capacity never moves it.
    text.resize(text.capacity());
    ::explicit_bzero(text.data(), text.size());
    text.clear();
}

void KeepSecretsFromDumps()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

HeldPassword::HeldPassword(const std::string& text) : text_(text)
{
    if (!text_.empty())
        KeepSecretsFromDumps();
}

HeldPassword::HeldPassword(const HeldPassword& other) : HeldPassword(other.text_) {}

HeldPassword::HeldPassword(HeldPassword&& other) noexcept : HeldPassword(other.text_)
{
    other.wipe();
}

HeldPassword& HeldPassword::operator=(const HeldPassword& other)
{
    if (this != &other) {
        // Wiped before assigning: a longer text may need a new buffer, and the old one would be
        // freed with the password still in it.
        wipe();
        text_ = other.text_;
        if (!text_.empty())
            KeepSecretsFromDumps();
    }
    return *this;
}

HeldPassword& HeldPassword::operator=(HeldPassword&& other) noexcept
{
    // Without this check, moving onto itself would wipe the password it should keep.
    if (this != &other) {
        *this = static_cast<const HeldPassword&>(other);
        other.wipe();
    }
    return *this;
}
