/*
 * Cuts the bytes of an FTP control connection into whole replies. take() resumes its search where
 * the last call stopped, so the buffer and the scan state belong together: whoever removes bytes
 * from the front must also call restartScan().
 */
#include "ftp/reply_reader.h"

namespace
{
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

bool ReplyReader::hasCode(std::string_view line)
{
    return line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]);
}

void ReplyReader::restartScan()
{
    m_lineStart = 0;
    m_scanned = 0;
    m_multiLine = false;
}

void ReplyReader::clear()
{
    m_input.clear();
    restartScan();
}

// A line ends at LF (CR LF from every real server).
ReplyReader::Result ReplyReader::take(std::string& reply)
{
    size_t length = 0;
    while (length == 0) {
        const size_t end = m_input.find('\n', m_scanned);
        if (end == std::string::npos) {
            m_scanned = m_input.size();
            if (m_input.size() > kMaxReplyBytes) {
                clear();
                return Result::TooLong;
            }
            return Result::Incomplete;
        }
        const std::string_view line(m_input.data() + m_lineStart, end - m_lineStart);
        m_lineStart = m_scanned = end + 1;
        if (!m_multiLine) {
            // A line without a code is a reply of its own, not an error. "220-Hi" opens a
            // multi-line reply; "220-more" and "221 x" stay inside it, and "220 Ready" ends it.
            if (!hasCode(line) || line.size() < 4 || line[3] != '-') {
                length = end + 1;
            } else {
                m_multiLine = true;
                line.copy(m_code, 3);
            }
        } else if (line.substr(0, 3) == std::string_view(m_code, 3) &&
                   (line.size() == 3 || line[3] == ' ' || line[3] == '\r')) {
            length = end + 1;
        }
    }
    // One large append can bring an oversized reply complete with its end.
    if (length > kMaxReplyBytes) {
        clear();
        return Result::TooLong;
    }
    reply.assign(m_input, 0, length);
    m_input.erase(0, length);
    restartScan();
    return Result::Reply;
}

bool ReplyReader::isPreliminary(std::string_view reply)
{
    return hasCode(reply) && reply[0] == '1';
}
