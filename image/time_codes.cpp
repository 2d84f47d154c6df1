/*
 * Finds per cent codes in a text and replaces them with parts of a local time, for a fixed set of
 * letters. Both functions scan left to right and take "%%" as one unit, so they agree on what is a
 * code.
 */
#include "image/time_codes.h"

namespace
{

constexpr char kTimeCodes[] = "YmdHMSabZ";

bool isTimeCode(QChar c)
{
    // The range test must precede the cast, which would cut U+0159 down to 0x59, a "Y".
    return c.unicode() < 128 && c.unicode() != 0 &&
           std::char_traits<char>::find(kTimeCodes, sizeof kTimeCodes - 1,
                                        static_cast<char>(c.unicode())) != nullptr;
}

} // namespace

bool HasTimeCodes(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (isTimeCode(text[i + 1]))
            return true;
        if (text[i + 1] == '%')
            ++i; // "%%Y" is a per cent sign and a Y
    }
    // A text whose only pairs are "%%" also ends here, though ExpandTimeCodes would still shorten
    // them.
    return false;
}

QString ExpandTimeCodes(const QString& text, std::time_t when)
{
    if (!text.contains('%'))
        return text;
    std::tm local{};
    const bool known = ::localtime_r(&when, &local) != nullptr;
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != '%' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar code = text[i + 1];
        if (code == '%') {
            out += '%';
            ++i;
        } else if (isTimeCode(code) && known) {
            const char format[3] = {'%', static_cast<char>(code.unicode()), '\0'};
            char value[64];
            const size_t n = std::strftime(value, sizeof value, format, &local);
            // The locale's names come in its own encoding, which is UTF-8 here or plain ASCII.
            out += QString::fromLocal8Bit(value, static_cast<qsizetype>(n));
            ++i;
        } else {
            // Only the per cent sign is copied; the next round handles the character after it, so
            // "%Q%Y" in 2024 gives "%Q2024".
            out += c;
        }
    }
    return out;
}
