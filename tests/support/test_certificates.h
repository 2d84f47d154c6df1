// Certificates for TLS servers in tests, made by Debian's openssl command in a folder of the
// test: a certificate signing itself, and one signed by a test authority that only a client
// told of it trusts, both made out to 127.0.0.1 and localhost; and one the authority signed for
// another name only.
#pragma once

#include <string>

struct TestCertificates {
    std::string authority;                 // the test authority's certificate (PEM)
    std::string selfSigned, selfSignedKey; // a certificate that signs itself, and its key
    std::string bySigned, bySignedKey;     // one signed by the authority, and its key
    std::string otherName, otherNameKey;   // signed by it for another name only
    std::string selfSignedFingerprint;     // SHA-256 of selfSigned, "AB:CD:..."
    std::string error;                     // why they could not be made; empty when made
};

// Makes them in `dir`.
TestCertificates MakeTestCertificates(const std::string& dir);

// Points the client's trusted authorities at `file` (as SSL_CERT_FILE does for OpenSSL) for its
// lifetime, and back to what they were afterwards.
class TrustedAuthorities
{
  public:
    explicit TrustedAuthorities(const std::string& file);
    ~TrustedAuthorities();
    TrustedAuthorities(const TrustedAuthorities&) = delete;
    TrustedAuthorities& operator=(const TrustedAuthorities&) = delete;

  private:
    bool had_ = false;
    std::string previous_;
};
