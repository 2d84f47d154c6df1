#include "sftp/sftp_requests.h"

#include <algorithm>
#include <map>
#include <vector>

namespace
{
// One SFTP write at most: OpenSSH's server takes messages up to 256 KiB.
constexpr size_t kWriteChunk = 64 * 1024;
constexpr size_t kMostInFlight = 64;
// The longest answer taken: a status with its words, a handle or a file's attributes.
constexpr uint32_t kLongestReply = 64 * 1024;

void putU32(std::string& packet, uint32_t n)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        packet += char((n >> shift) & 0xff);
}

void putU64(std::string& packet, uint64_t n)
{
    putU32(packet, uint32_t(n >> 32));
    putU32(packet, uint32_t(n));
}

void putString(std::string& packet, const std::string& text)
{
    putU32(packet, uint32_t(text.size()));
    packet += text;
}

uint32_t getU32(const unsigned char* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

bool readAll(ssh_channel channel, unsigned char* into, size_t size)
{
    for (size_t got = 0; got < size;) {
        const int n = ssh_channel_read(channel, into + got, uint32_t(size - got), 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

// A request `type` with a new id, its fields in `fields`; the id, 0 when it could not be sent.
uint32_t send(sftp_session sftp, unsigned char type, const std::string& fields)
{
    const uint32_t id = ++sftp->id_counter;
    std::string packet;
    putU32(packet, uint32_t(fields.size() + 5));
    packet += char(type);
    putU32(packet, id);
    packet += fields;
    return ssh_channel_write(sftp->channel, packet.data(), uint32_t(packet.size())) ==
                   int(packet.size())
               ? id
               : 0;
}

// One answer: its type, the id it answers and the fields after the id.
struct Reply {
    unsigned char type = 0;
    uint32_t id = 0;
    std::vector<unsigned char> fields;

    // A string field at `at`, moved past it; false when there is none.
    bool takeString(size_t& at, std::string& into) const
    {
        if (fields.size() < at + 4)
            return false;
        const uint32_t size = getU32(fields.data() + at);
        if (fields.size() - at - 4 < size)
            return false;
        into.assign(reinterpret_cast<const char*>(fields.data() + at + 4), size);
        at += 4 + size;
        return true;
    }
    // A status answer's code and words; -1 for another answer or a broken one.
    int status(std::string& words) const
    {
        if (type != SSH_FXP_STATUS || fields.size() < 4)
            return -1;
        size_t at = 4;
        takeString(at, words);
        return int(getU32(fields.data()));
    }
};

bool receive(sftp_session sftp, Reply& reply)
{
    unsigned char head[9];
    if (!readAll(sftp->channel, head, sizeof head))
        return false;
    const uint32_t length = getU32(head);
    if (length < 5 || length > kLongestReply)
        return false;
    reply.type = head[4];
    reply.id = getU32(head + 5);
    reply.fields.resize(length - 5);
    return readAll(sftp->channel, reply.fields.data(), reply.fields.size());
}
} // namespace

int SftpPosixRename(sftp_session sftp, const std::string& from, const std::string& to,
                    std::string& message)
{
    std::string fields;
    putString(fields, "posix-rename@openssh.com");
    putString(fields, from);
    putString(fields, to);
    const uint32_t id = send(sftp, SSH_FXP_EXTENDED, fields);
    Reply reply;
    if (!id || !receive(sftp, reply) || reply.id != id)
        return -1;
    return reply.status(message);
}

SftpStored SftpStoreFile(sftp_session sftp, const std::string& name, const unsigned char* data,
                         size_t size, const std::function<void()>& progressed)
{
    SftpStored stored;
    stored.failed = "open";
    stored.status = -1;
    std::string fields;
    putString(fields, name);
    putU32(fields, SSH_FXF_WRITE | SSH_FXF_CREAT | SSH_FXF_TRUNC);
    putU32(fields, SSH_FILEXFER_ATTR_PERMISSIONS);
    putU32(fields, 0644);
    const uint32_t openId = send(sftp, SSH_FXP_OPEN, fields);
    Reply reply;
    if (!openId || !receive(sftp, reply) || reply.id != openId)
        return stored;
    std::string handle;
    size_t at = 0;
    if (reply.type != SSH_FXP_HANDLE || !reply.takeString(at, handle)) {
        stored.status = reply.status(stored.words);
        return stored;
    }
    progressed();

    // Every request, by its id, with what it is called if it fails; in the order sent. The
    // answers may come in any order: each is matched to its request by its id.
    std::vector<std::pair<uint32_t, const char*>> sent;
    std::map<uint32_t, Reply> answers;
    auto takeAnswer = [&] {
        Reply answer;
        const bool ours = receive(sftp, answer) && !answers.count(answer.id) &&
                          std::any_of(sent.begin(), sent.end(),
                                      [&](const auto& s) { return s.first == answer.id; });
        if (!ours) {
            stored.failed = sent[std::min(answers.size(), sent.size() - 1)].second;
            return false;
        }
        answers[answer.id] = std::move(answer);
        progressed();
        return true;
    };
    auto sendOnHandle = [&](unsigned char type, const char* what, const std::string& more) {
        // As many in flight as OpenSSH's sftp keeps at most, which servers are made for.
        if (sent.size() - answers.size() >= kMostInFlight && !takeAnswer())
            return false;
        std::string onHandle;
        putString(onHandle, handle);
        const uint32_t id = send(sftp, type, onHandle + more);
        sent.emplace_back(id, what);
        if (!id) {
            stored.failed = what;
            return false;
        }
        progressed();
        return true;
    };
    bool sending = true;
    for (size_t offset = 0; sending && offset < size; offset += kWriteChunk) {
        std::string write;
        putU64(write, offset);
        putString(write, std::string(reinterpret_cast<const char*>(data) + offset,
                                     std::min(kWriteChunk, size - offset)));
        sending = sendOnHandle(SSH_FXP_WRITE, "write", write);
    }
    sending = sending && sendOnHandle(SSH_FXP_FSTAT, "stat", "");
    // Closed even when a request before failed, so that the server keeps no handle open.
    sending = sending && sendOnHandle(SSH_FXP_CLOSE, "close", "");
    while (sending && answers.size() < sent.size())
        sending = takeAnswer();
    if (!sending)
        return stored;
    stored.failed = nullptr;
    stored.status = 0;
    for (const auto& [id, what] : sent) {
        const Reply& answer = answers[id];
        if (answer.type == SSH_FXP_ATTRS) {
            // The attributes' flags, then the size first where it is given.
            if (answer.fields.size() >= 12 &&
                (getU32(answer.fields.data()) & SSH_FILEXFER_ATTR_SIZE)) {
                stored.size = uint64_t(getU32(answer.fields.data() + 4)) << 32 |
                              getU32(answer.fields.data() + 8);
                stored.sizeKnown = true;
            }
            continue;
        }
        std::string words;
        const int status = answer.status(words);
        if (status != SSH_FX_OK && !stored.failed) {
            stored.failed = what;
            stored.status = status;
            stored.words = words;
        }
    }
    return stored;
}
