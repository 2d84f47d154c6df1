// The framing of FTP replies: bytes from the control connection go in, complete replies come
// out. A reply is one line, or a multi-line reply from its "ddd-" line to the line that starts
// with the same code and a space. What follows a complete reply stays for the next one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class ReplyReader
{
  public:
    // No reply this program asks for comes near this; a server that sends more is not speaking
    // FTP.
    static constexpr size_t kMaxReplyBytes = 16384;

    enum class Result {
        Reply,      // a complete reply was taken
        Incomplete, // more bytes are needed
        TooLong,    // the reply outgrew kMaxReplyBytes; everything received was dropped
    };

    void append(std::string_view bytes) { m_input.append(bytes); }
    // Takes the complete reply at the start of what was received, line ends included.
    Result take(std::string& reply);
    // Received bytes not yet taken as a reply.
    const std::string& buffered() const { return m_input; }
    void clear();

    // Whether the reply begins with a three-digit code, as every FTP reply does.
    static bool hasCode(std::string_view reply);
    // A 1xx reply: the server has begun and a final reply will follow.
    static bool isPreliminary(std::string_view reply);

  private:
    void restartScan();

    std::string m_input;
    // How far the reply at the start of m_input has been read, so that bytes arriving in small
    // pieces are each looked at once.
    size_t m_lineStart = 0; // where the line not yet ended starts
    size_t m_scanned = 0;   // bytes of that line already searched for its end
    bool m_multiLine = false;
    char m_code[3] = {}; // the code of the open multi-line reply
};
