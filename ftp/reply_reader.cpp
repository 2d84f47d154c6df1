#include "ftp/reply_reader.h"

namespace
{
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool hasCode(std::string_view line)
{
    return line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]);
}

// Length of the complete reply at the start of input, or 0 while it is still incomplete. A
// line ends at LF (CR LF from every real server).
size_t completeReplyLength(std::string_view input)
{
    size_t end = input.find('\n');
    if (end == std::string_view::npos)
        return 0;
    std::string_view first = input.substr(0, end);
    if (!hasCode(first) || first.size() < 4 || first[3] != '-')
        return end + 1;
    std::string_view code = first.substr(0, 3);
    for (size_t start = end + 1;; start = end + 1) {
        end = input.find('\n', start);
        if (end == std::string_view::npos)
            return 0;
        std::string_view line = input.substr(start, end - start);
        if (line.substr(0, 3) == code && (line.size() == 3 || line[3] == ' ' || line[3] == '\r'))
            return end + 1;
    }
}
} // namespace

ReplyReader::Result ReplyReader::take(std::string& reply)
{
    const size_t length = completeReplyLength(m_input);
    if (length > kMaxReplyBytes || (length == 0 && m_input.size() > kMaxReplyBytes)) {
        m_input.clear();
        return Result::TooLong;
    }
    if (length == 0)
        return Result::Incomplete;
    reply.assign(m_input, 0, length);
    m_input.erase(0, length);
    return Result::Reply;
}

bool ReplyReader::isPreliminary(std::string_view reply)
{
    return hasCode(reply) && reply[0] == '1';
}
