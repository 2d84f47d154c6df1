/*
 * Hashes the body with SHA-256, puts that digest in hex on the last line of a short text, and
 * signs the text with HMAC-SHA256, so the picture enters the keyed step as its digest alone.
 */
#include "http/receiver_signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace
{
std::string lowercaseHex(const unsigned char* bytes, unsigned length)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(size_t(length) * 2);
    for (unsigned i = 0; i < length; ++i) {
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 15];
    }
    return text;
}
} // namespace

std::string ReceiverSignature(std::string_view secret, std::string_view action, std::string_view name, std::string_view timeMs, const unsigned char* body, size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    static const unsigned char kNoBody = 0;
    // Without a body, zero bytes are hashed through a valid pointer, so a delete still signs the
    // digest of nothing.
    if (EVP_Digest(body ? body : &kNoBody, body ? size : 0, digest, &length, EVP_sha256(),
                   nullptr) != 1)
        return {};
    std::string message = "qamo-receiver-v1\n";
    message.append(action).append("\n").append(name).append("\n").append(timeMs).append("\n");
    message += lowercaseHex(digest, length);
    // The output may overwrite `digest`: the body's hash is already in `message` as text.
    if (!HMAC(EVP_sha256(), secret.data(), int(secret.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
              &length))
        return {};
    return lowercaseHex(digest, length);
}
