/*
 * Runs ShownOutsideText over a table of strings and compares the whole result, so both what is
 * replaced and what must stay are checked.
 */
#include "platform/outside_text.h"

#include <gtest/gtest.h>

TEST(OutsideText, ControlsOverridesAndBrokenBytesBecomeQuestionMarks)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain text and accents stay", "550 Fichier \xc3\xa9" "crit: cam.jpg", "550 Fichier \xc3\xa9" "crit: cam.jpg"},
        {"an emoji stays", "ok \xf0\x9f\x93\xb7", "ok \xf0\x9f\x93\xb7"},
        {"C0, escape and DEL", std::string("a\x1b[2Jb\x07\x7f\t\r\n\0z", 13), "a?[2Jb?????" "?z"},
        {"a raw 8-bit CSI", "a\x9b" "31mred", "a?31mred"},
        {"U+009B encoded", "a\xc2\x9b" "31m", "a?31m"},
        {"right-to-left override", "file\xe2\x80\xae" "gpj.exe", "file?gpj.exe"},
        {"isolates and marks", "\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c", "?x???"},
        {"line separator", "a\xe2\x80\xa8" "b", "a?b"},
        {"overlong slash", "a\xc0\xaf" "b", "a??b"},
        {"a surrogate", "a\xed\xa0\x80" "b", "a???b"},
        {"cut at the end", "a\xe2\x80", "a??"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "????"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownOutsideText(c.in), c.out) << c.name;
}
