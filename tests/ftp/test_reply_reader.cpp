// Reply framing on byte strings: how replies may arrive and what is taken as one.
#include "ftp/reply_reader.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using Result = ReplyReader::Result;

// Feeds the pieces in order and takes every reply that is complete after each one.
std::vector<std::string> repliesFrom(ReplyReader& reader, const std::vector<std::string>& pieces)
{
    std::vector<std::string> replies;
    for (const std::string& piece : pieces) {
        reader.append(piece);
        std::string reply;
        // One piece can complete several replies, so the reader is drained before the next piece
        // goes in. Incomplete and TooLong both end this loop, and neither is reported to the
        // caller.
        while (reader.take(reply) == Result::Reply)
            replies.push_back(reply);
    }
    return replies;
}
} // namespace

TEST(ReplyReader, TakesCompleteRepliesHoweverTheBytesArrive)
{
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> replies;
        const char* left; // what waits for the next reply
    } cases[] = {
        {"one line", {"200 OK.\r\n"}, {"200 OK.\r\n"}, ""},
        {"split anywhere", {"2", "00 O", "K.\r", "\n"}, {"200 OK.\r\n"}, ""},
        {"a bare LF ends a line too", {"200 OK.\n"}, {"200 OK.\n"}, ""},
        {"multi-line, with lines that look like codes",
         {"230-Welcome\r\n230x not the end\r\n 230 nor this\r\n230 In.\r\n"},
         {"230-Welcome\r\n230x not the end\r\n 230 nor this\r\n230 In.\r\n"},
         ""},
        {"multi-line in pieces",
         {"211-Status\r\n", "  fine\r\n211", " End\r\n"},
         {"211-Status\r\n  fine\r\n211 End\r\n"},
         ""},
        {"the last line of a multi-line reply with nothing after the code",
         {"211-Status\r\n211\r\n"},
         {"211-Status\r\n211\r\n"},
         ""},
        {"another code does not end a multi-line reply",
         {"211-Status\r\n200 no\r\n"},
         {},
         "211-Status\r\n200 no\r\n"},
        {"several replies at once, and the start of one more",
         {"150 Opening.\r\n226 Done.\r\n250 Del"},
         {"150 Opening.\r\n", "226 Done.\r\n"},
         "250 Del"},
        {"a line without a code is a reply of one line", {"hello\r\n"}, {"hello\r\n"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh reader for each case, since the bytes left by one case would otherwise become
        // the start of the next.
        ReplyReader reader;
        EXPECT_EQ(repliesFrom(reader, c.pieces), c.replies);
        EXPECT_EQ(reader.buffered(), c.left);
    }
}

// The same replies however the bytes are cut: one at a time, or in two pieces split at every
// point, gives what the whole input gives at once.
TEST(ReplyReader, AnyCutOfTheInputGivesTheSameReplies)
{
    // By the framing above, the first input is one 230 reply with an empty line inside, then a 150
    // reply, and "226 Do" stays waiting. The second has a further "211-" line within an open 211
    // reply. The third mixes one-line replies with a multi-line one of the same code.
    const char* const inputs[] = {
        "230-Welcome\r\n230x not the end\r\n 230 nor this\r\n\r\n230\r\n150 Opening.\r\n226 Do",
        "211-Status\r\n200 no\r\n211-still open\r\n211 End\r\n211-next\n211 \n",
        "150 a\r\n150 b\r\n150-c\r\nd\r\n150 e\r\n226 Done.\r\n",
    };
    for (const char* text : inputs) {
        SCOPED_TRACE(text);
        const std::string input = text;
        ReplyReader whole;
        const std::vector<std::string> expected = repliesFrom(whole, {input});
        // Without this, a reader that found no reply at all would pass, as the comparisons below
        // would set empty against empty.
        ASSERT_FALSE(expected.empty());

        // One string for each byte makes repliesFrom call take() after every byte, so also inside
        // a code and between CR and LF.
        std::vector<std::string> bytes;
        for (char c : input)
            bytes.emplace_back(1, c);
        ReplyReader oneByOne;
        EXPECT_EQ(repliesFrom(oneByOne, bytes), expected);
        EXPECT_EQ(oneByOne.buffered(), whole.buffered());

        // Starting at 1 and stopping before size() keeps both pieces non-empty; n bytes give n - 1
        // cuts.
        for (size_t cut = 1; cut < input.size(); ++cut) {
            ReplyReader split;
            EXPECT_EQ(repliesFrom(split, {input.substr(0, cut), input.substr(cut)}), expected)
                << "cut at " << cut;
            // Equal replies do not show that the unfinished tail survived the cut, so the waiting
            // bytes are compared as well.
            EXPECT_EQ(split.buffered(), whole.buffered()) << "cut at " << cut;
        }
    }
}

// A reply that comes a byte at a time is still framed whole, and the bound holds for it too.
TEST(ReplyReader, AReplyFedByteByByteIsTakenOnceComplete)
{
    // Sized to land exactly on the bound: 4 bytes of opening, line feeds up to 9 below it, then
    // the 9 bytes of "211 End\r\n". With a bound of 100 that is 4 + 87 + 9. Each line feed is an
    // empty line of the reply.
    std::string longest = "211-";
    while (longest.size() < ReplyReader::kMaxReplyBytes - 9)
        longest += "\n";
    longest += "211 End\r\n";
    ASSERT_EQ(longest.size(), ReplyReader::kMaxReplyBytes);
    for (const bool tooLong : {false, true}) {
        SCOPED_TRACE(tooLong ? "one byte beyond the bound" : "up to the bound");
        // The extra line feed goes in behind "211-", which makes the input one byte longer and
        // leaves the closing line as it was, so that line is complete one byte too late.
        const std::string input = tooLong ? "211-\n" + longest.substr(4) : longest;
        ReplyReader reader;
        std::string reply;
        Result result = Result::Incomplete;
        size_t fed = 0;
        // The increment also runs after the byte that changed the result, so fed counts that byte
        // too.
        for (; fed < input.size() && result == Result::Incomplete; ++fed) {
            reader.append(input.substr(fed, 1));
            result = reader.take(reply);
        }
        if (tooLong) {
            EXPECT_EQ(result, Result::TooLong);
            EXPECT_TRUE(reader.buffered().empty());
            continue;
        }
        // A reply taken before its last byte would have stopped the loop with a smaller count.
        EXPECT_EQ(fed, input.size());
        ASSERT_EQ(result, Result::Reply);
        EXPECT_EQ(reply, longest);
    }
}

TEST(ReplyReader, AReplyBeyondTheBoundIsDroppedWithEverythingReceived)
{
    const size_t bound = ReplyReader::kMaxReplyBytes;
    std::string reply;
    {
        // A line that never ends.
        ReplyReader reader;
        // Exactly the bound without a line end is still only Incomplete; the single byte appended
        // next is what tips it over.
        reader.append(std::string(bound, 'x'));
        EXPECT_EQ(reader.take(reply), Result::Incomplete);
        reader.append("x");
        EXPECT_EQ(reader.take(reply), Result::TooLong);
        EXPECT_TRUE(reader.buffered().empty());
    }
    {
        // A multi-line reply that ends, but too late.
        ReplyReader reader;
        // The first line alone is 6 bytes over the bound: 4 for "220-" and 2 for the line end. The
        // complete "200 OK." behind it is dropped too, which the empty buffer shows.
        reader.append("220-" + std::string(bound, '.') + "\r\n220 Hi.\r\n200 OK.\r\n");
        EXPECT_EQ(reader.take(reply), Result::TooLong);
        EXPECT_TRUE(reader.buffered().empty());
    }
    {
        // Up to the bound is a reply.
        ReplyReader reader;
        // 4 bytes of code and space, bound - 6 dots and 2 bytes of line end add up to the bound.
        const std::string longest = "220 " + std::string(bound - 6, '.') + "\r\n";
        reader.append(longest);
        EXPECT_EQ(reader.take(reply), Result::Reply);
        EXPECT_EQ(reply, longest);
    }
}

TEST(ReplyReader, OnlyA1xxCodeIsPreliminary)
{
    EXPECT_TRUE(ReplyReader::isPreliminary("150 Opening.\r\n"));
    EXPECT_TRUE(ReplyReader::isPreliminary("125-Starting\r\n125 now\r\n"));
    // "1 x" and "1xx" begin with a 1 but have no three-digit code, and the empty string has no
    // first character to look at.
    for (const char* reply :
         {"200 OK.\r\n", "226 Done.\r\n", "425 No.\r\n", "1 x\r\n", "1xx\r\n", ""})
        EXPECT_FALSE(ReplyReader::isPreliminary(reply)) << reply;
}
