#include "platform/outside_text.h"

namespace
{
// The length of the valid UTF-8 sequence at the start of `s` and its code point; 0 when the
// first byte does not begin one (overlong forms and surrogates are not valid).
size_t decodeUtf8(std::string_view s, char32_t& cp)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(0);
    size_t length = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

bool actsOnText(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || // C0, DEL, C1 (0x9B is a terminal's CSI)
           cp == 0x061C || cp == 0x200E || cp == 0x200F || // bidirectional marks
           (cp >= 0x2028 && cp <= 0x202E) ||              // separators, embeddings, overrides
           (cp >= 0x2066 && cp <= 0x2069);                // isolates
}
} // namespace

std::string ShownOutsideText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        char32_t cp = 0;
        const size_t length = decodeUtf8(text, cp);
        if (length == 0 || actsOnText(cp))
            shown += '?';
        else
            shown.append(text.substr(0, length));
        text.remove_prefix(length ? length : 1);
    }
    return shown;
}

std::string ShownOnOneLine(std::string_view text)
{
    std::string line(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return ShownOutsideText(line);
}
