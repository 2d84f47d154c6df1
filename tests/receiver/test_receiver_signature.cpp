// The program's signing of requests to the receiver script, against signatures computed apart
// from it with openssl's command line:
//     h=$(printf BODY | openssl dgst -sha256 -r | cut -d' ' -f1)
//     printf 'qamo-receiver-v1\nACTION\nNAME\nTIME\n%s' "$h" |
//         openssl dgst -sha256 -mac HMAC -macopt key:SECRET -r
#include "http/receiver_signature.h"

#include <gtest/gtest.h>

namespace
{
const std::string kSecret = "0123456789abcdef0123456789abcdef";
const unsigned char kPicture[] = {0xFF, 0xD8, 0xFF, 0xE0, 'p', 'i', 'c', 't',
                                  'u',  'r',  'e',  0xFF, 0xD9};

struct Vector {
    const char* what;
    const char* action;
    const char* name;
    const char* timeMs;
    const unsigned char* body;
    size_t size;
    const char* signature;
};

const Vector kVectors[] = {
    {"a put of a picture into a folder", "put", "cam/roof.jpg", "1766620800000", kPicture,
     sizeof kPicture, "1a1d1531c121d0cd009725db9da3ca921d4152acb8967f17f26ea84a2e7b2565"},
    {"a delete, without a body", "delete", "cam.jpg", "1766620800001", nullptr, 0,
     "0d24b30f8ffa73689b8b351b0e054f4407494681beab5d4b3b5816fb5d0f0a5b"},
};
} // namespace

TEST(ReceiverSignature, MatchesSignaturesComputedWithOpenssl)
{
    for (const Vector& v : kVectors)
        EXPECT_EQ(ReceiverSignature(kSecret, v.action, v.name, v.timeMs, v.body, v.size),
                  v.signature)
            << v.what;
}
