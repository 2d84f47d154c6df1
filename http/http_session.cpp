#include "http/http_session.h"

#include "ftp/a_socket.h"
#include "ftp/tls_stream.h"
#include "http/receiver_signature.h"
#include "http/xml_leaves.h"
#include "version.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace
{
// The waits poll libcurl this often, calling the session's hook between.
constexpr int kPollSliceMs = 50;
// The payload's SHA-256 in lowercase hex, as S3's x-amz-content-sha256 carries it: the store
// takes only an object whose bytes match it, so a picture cut short is refused, not stored.
std::string payloadHash(const unsigned char* data, size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// What is kept of an answer's body: enough for an error's message, or for a folder's listing.
constexpr size_t kKeptBodyBytes = 16 * 1024;
constexpr size_t kKeptListingBytes = 8 * 1024 * 1024;
// S3 lists at most 1000 keys a page: a folder of more than this many pages is no archive's.
constexpr int kMostListingPages = 100;
// A body longer than this answers none of the session's requests. Bytes that keep coming keep
// the request's bound from ending: a server that sends on and on is cut here.
constexpr size_t kLongestBodyBytes = 1024 * 1024;

bool breaksAField(const std::string& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A name or an address only: no path, no user, nothing a URL would take otherwise.
bool isHostName(const std::string& host)
{
    return !host.empty() && !breaksAField(host) &&
           host.find_first_of("/@?#[]\\ %") == std::string::npos;
}

// Every byte but the unreserved ones (and those in `kept`) as %XX, so that the text is taken as
// written (no query, no fragment, no escape of the user's).
std::string percentEncoded(const std::string& text, const char* kept = "")
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
            (c && std::strchr(kept, c))) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A path from the server's root, '/' kept between its parts.
std::string encodedPath(const std::string& path)
{
    return (path.empty() || path.front() != '/' ? "/" : "") + percentEncoded(path, "/");
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "/" : path.substr(0, slash + 1);
}

// %XX decoded; false for a broken escape or a control character, in the text or decoded.
bool percentDecoded(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !std::isxdigit((unsigned char)text[i + 1]) ||
                !std::isxdigit((unsigned char)text[i + 2]))
                return false;
            c = char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
        out += c;
    }
    return true;
}

// The folder as a path from the server's root, with one '/' at each end: "/archive/2026/".
std::string folderPath(const std::string& folder)
{
    std::string path = folder == "." ? "" : folder;
    if (path.empty() || path.front() != '/')
        path.insert(0, "/");
    if (path.back() != '/')
        path += '/';
    return path;
}

// The text of <tag> in an XML answer; empty without it.
std::string element(const std::string& body, const std::string& tag)
{
    const size_t open = body.find("<" + tag + ">");
    const size_t close = open == std::string::npos ? open : body.find("</" + tag + ">", open);
    if (close == std::string::npos)
        return std::string();
    return body.substr(open + tag.size() + 2, close - open - tag.size() - 2);
}

// An S3 error's code and message ("SignatureDoesNotMatch: The request signature ..."), or the
// reason phrase of the status line.
std::string serverWords(const std::string& body, const std::string& reason)
{
    const std::string code = element(body, "Code"), message = element(body, "Message");
    if (code.empty())
        return message.empty() ? reason : message;
    return message.empty() ? code : code + ": " + message;
}

// The answer to one request as far as the session uses it.
struct Answer {
    long status = 0;
    std::string reason, date, body, software; // software: the Server header
    curl_off_t contentLength = -1;
    size_t cap = kKeptBodyBytes; // what is kept of the body
    bool bodyCut = false;        // the body went beyond it
    size_t bodyBytes = 0;        // taken, kept or not
    bool tooLong = false;        // cut at kLongestBodyBytes (or the cap, where it is larger)
};

// What the certificate check saw in the last handshake.
struct CertificateCheck {
    std::string trusted; // the pinned fingerprint, normalized; empty for none
    std::string fingerprint;
    long firstError = X509_V_OK;
    bool pinnedMatched = false;
};

int certificateIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// OpenSSL's check of the chain, with the user's pin: the certificate trusted by its fingerprint
// passes although no authority vouches for it, as FTPS takes it; libcurl checks the name after.
int verifyCertificate(int preverified, X509_STORE_CTX* store)
{
    SSL* ssl = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* check = ssl ? static_cast<CertificateCheck*>(
                            SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), certificateIndex()))
                      : nullptr;
    if (!check)
        return preverified;
    check->fingerprint = CertificateFingerprint(X509_STORE_CTX_get0_cert(store));
    if (preverified)
        return 1;
    if (!check->trusted.empty() && check->fingerprint == check->trusted) {
        check->pinnedMatched = true;
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    if (check->firstError == X509_V_OK)
        check->firstError = X509_STORE_CTX_get_error(store);
    return 0;
}

CURLcode setUpTls(CURL*, void* context, void* user)
{
    auto* ctx = static_cast<SSL_CTX*>(context);
    SSL_CTX_set_ex_data(ctx, certificateIndex(), user);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verifyCertificate);
    return CURLE_OK;
}

size_t keepHeader(char* data, size_t size, size_t count, void* user)
{
    auto* answer = static_cast<Answer*>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer (after a 100 or a 401 that asked for the login): only the last counts.
        const size_t cap = answer->cap;
        *answer = Answer{};
        answer->cap = cap;
        const size_t space = line.find(' ');
        const size_t reason = space == std::string::npos ? space : line.find(' ', space + 1);
        if (reason != std::string::npos)
            answer->reason = line.substr(reason + 1, line.find_first_of("\r\n") - reason - 1);
    } else {
        for (auto [name, into] : {std::pair{"date:", &answer->date},
                                  std::pair{"server:", &answer->software}}) {
            const size_t length = std::strlen(name);
            if (line.size() <= length || strncasecmp(line.c_str(), name, length) != 0)
                continue;
            const size_t start = line.find_first_not_of(" \t", length);
            if (start != std::string::npos)
                *into = line.substr(start, line.find_first_of("\r\n") - start);
        }
    }
    return size * count;
}

size_t keepBody(char* data, size_t size, size_t count, void* user)
{
    auto* answer = static_cast<Answer*>(user);
    const size_t n = size * count;
    answer->bodyBytes += n;
    if (answer->bodyBytes > std::max(kLongestBodyBytes, answer->cap)) {
        answer->tooLong = true;
        return 0; // ends the transfer
    }
    const size_t room = answer->cap - std::min(answer->cap, answer->body.size());
    answer->body.append(data, std::min(n, room));
    answer->bodyCut = answer->bodyCut || n > room;
    return n;
}

// The body of a PUT, read from memory, rewound when libcurl sends it again (after the server
// asked for the login, or on a fresh connection).
struct Upload {
    const unsigned char* data = nullptr;
    size_t size = 0, at = 0;
};

size_t readUpload(char* into, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, upload->size - upload->at);
    std::memcpy(into, upload->data + upload->at, n);
    upload->at += n;
    return n;
}

int seekUpload(void* user, curl_off_t offset, int origin)
{
    auto* upload = static_cast<Upload*>(user);
    if (origin != SEEK_SET || offset < 0 || size_t(offset) > upload->size)
        return CURL_SEEKFUNC_CANTSEEK;
    upload->at = size_t(offset);
    return CURL_SEEKFUNC_OK;
}
} // namespace

struct HttpSession::Parts {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    SocketWaits waits;
    CertificateCheck certificate;
    std::string base; // scheme, host and port: "https://dav.example.org:443"
    std::string host; // the server's name as the login gave it
    bool signedS3 = false; // every request carries its payload's hash, which the signature covers
    std::string secret;    // the receiver's shared secret
    char error[CURL_ERROR_SIZE] = {};

    ~Parts() { close(); }
    void close()
    {
        if (!secret.empty())
            ::explicit_bzero(secret.data(), secret.size());
        secret.clear();
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        easy = nullptr;
        multi = nullptr;
    }

    // One request, every wait bounded: the deadline moves on while bytes move, and the stop
    // bound ends it. `body` is PUT's or POST's; `verb` any other method, "HEAD" or "GET".
    // `answer.cap` is kept across it.
    HttpOutcome perform(const std::string& verb, const std::string& path, const std::string& shown,
                        const std::vector<std::string>& headers,
                        const std::vector<unsigned char>* body, Answer& answer);
};

HttpSession::HttpSession() : parts_(std::make_unique<Parts>()) {}

HttpSession::~HttpSession() = default;

void HttpSession::SetWaits(const SocketWaits& waits)
{
    parts_->waits = waits;
}

SocketWaits HttpSession::Waits() const
{
    return parts_->waits;
}

const std::string& HttpSession::ServerFingerprint() const
{
    return parts_->certificate.fingerprint;
}

void HttpSession::Close()
{
    parts_->close();
    open_ = false;
}

HttpOutcome HttpSession::Parts::perform(const std::string& verb, const std::string& path,
                                        const std::string& shown,
                                        const std::vector<std::string>& headers,
                                        const std::vector<unsigned char>* body, Answer& answer)
{
    HttpOutcome outcome;
    outcome.request = shown;
    const size_t cap = answer.cap;
    answer = Answer{};
    answer.cap = cap;
    error[0] = '\0';
    certificate.firstError = X509_V_OK;
    certificate.pinnedMatched = false;
    const std::string url = base + path;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    Upload upload;
    // Back to a plain GET first: no POST body, upload or HEAD of the last request is left set.
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    const bool post = verb == "POST";
    curl_easy_setopt(easy, CURLOPT_NOBODY, long(verb == "HEAD"));
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                     body || verb == "HEAD" || verb == "GET" ? nullptr : verb.c_str());
    static const char kNoBody[] = "";
    if (post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         curl_off_t(body ? body->size() : 0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                         body && !body->empty() ? reinterpret_cast<const char*>(body->data())
                                                : kNoBody);
    } else if (body) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        upload.data = body->data();
        upload.size = body->size();
        curl_easy_setopt(easy, CURLOPT_READDATA, &upload);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, &upload);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(body->size()));
    }
    curl_slist* list = nullptr;
    for (const std::string& header : headers)
        list = curl_slist_append(list, header.c_str());
    if (signedS3) {
        const std::string hash = "x-amz-content-sha256: " +
                                 payloadHash(body ? body->data() : nullptr, body ? body->size() : 0);
        list = curl_slist_append(list, hash.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    curl_multi_add_handle(multi, easy);
    auto deadline = SocketDeadline(waits);
    curl_off_t moved = 0;
    bool cut = false;
    for (int running = 1;;) {
        curl_multi_perform(multi, &running);
        if (!running)
            break;
        curl_off_t up = 0, down = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
        if (up + down != moved) {
            moved = up + down;
            deadline = SocketDeadline(waits);
        }
        if (SocketWaitEnded(deadline, waits)) {
            cut = true;
            break;
        }
        if (waits.hook)
            waits.hook();
        curl_multi_poll(multi, nullptr, 0, kPollSliceMs, nullptr);
    }
    CURLcode code = CURLE_OK;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            code = message->data.result;
    // Removing a transfer that was cut closes its connection: nothing half-sent stays on it.
    curl_multi_remove_handle(multi, easy);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(list);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &answer.contentLength);
    outcome.status = int(answer.status);
    outcome.serverDate = answer.date;
    if (const time_t date = curl_getdate(answer.date.c_str(), nullptr); date > 0)
        outcome.clockAheadSeconds = (long long)date - (long long)std::time(nullptr);
    if (cut) {
        outcome.problem = HttpProblem::NoReply;
        outcome.waitedMs = waits.timeoutMs;
        return outcome;
    }
    if (answer.tooLong) {
        outcome.problem = HttpProblem::TransferFailed;
        outcome.curlError =
            "the server's answer was longer than " +
            std::to_string(std::max(kLongestBodyBytes, answer.cap)) + " bytes";
        return outcome;
    }
    if (certificate.firstError != X509_V_OK ||
        (code == CURLE_PEER_FAILED_VERIFICATION && !certificate.pinnedMatched)) {
        outcome.problem = HttpProblem::CertificateRejected;
        outcome.fingerprint = certificate.fingerprint;
        outcome.differsFromTrusted = !certificate.trusted.empty();
        outcome.detail = certificate.firstError != X509_V_OK
                             ? CertificateProblemText(certificate.firstError)
                             : CertificateProblemText(X509_V_ERR_HOSTNAME_MISMATCH);
        return outcome;
    }
    outcome.curlError = error[0] ? error : curl_easy_strerror(code);
    switch (code) {
    case CURLE_OK:
        outcome.curlError.clear();
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        outcome.problem = HttpProblem::HostNotFound;
        outcome.host = host;
        return outcome;
    case CURLE_COULDNT_CONNECT: {
        long systemError = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &systemError);
        outcome.problem = HttpProblem::ConnectFailed;
        outcome.systemError = int(systemError);
        return outcome;
    }
    case CURLE_OPERATION_TIMEDOUT:
        outcome.problem = HttpProblem::NoReply;
        outcome.waitedMs = waits.timeoutMs;
        return outcome;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        outcome.problem = HttpProblem::TlsFailed;
        return outcome;
    default:
        outcome.problem = HttpProblem::TransferFailed;
        return outcome;
    }
    if (answer.status >= 200 && answer.status < 300)
        return outcome;
    outcome.reply = serverWords(answer.body, answer.reason);
    outcome.problem = answer.status == 404 || answer.status == 409 ? HttpProblem::NotFound
                      : answer.status == 401 || answer.status == 403
                          ? HttpProblem::LoginRefused
                          : HttpProblem::RequestRefused;
    return outcome;
}

HttpOutcome HttpSession::Open(const std::string& host, int port, const std::string& user,
                              const std::string& password, const std::string& fileName,
                              FtpProgress& progress)
{
    static std::once_flag initialized;
    std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Close();
    server_ = host;
    fileName_ = fileName;
    sizeUncheckedTold_ = false;

    HttpOutcome outcome;
    outcome.step = FtpStep::Check;
    const bool s3 = options_.kind == HttpKind::S3;
    if (!isHostName(host) || (s3 && (!isHostName(options_.bucket) || !isHostName(options_.region)))) {
        outcome.problem = HttpProblem::BadServerName;
        outcome.host = s3 && isHostName(host) ? options_.bucket + "." + host : host;
        return outcome;
    }
    if (breaksAField(user) || user.find(':') != std::string::npos)
        outcome.field = FtpField::Login;
    else if (breaksAField(password))
        outcome.field = FtpField::Password;
    else if (breaksAField(fileName) || fileName.empty())
        outcome.field = FtpField::FileName;
    else if (options_.kind == HttpKind::Receiver &&
             (!SplitReceiverFileName(fileName, script_, receiverName_) ||
              !ReceiverTakesName(receiverName_)))
        outcome.field = FtpField::FileName;
    if (outcome.field != FtpField::None) {
        outcome.problem = HttpProblem::FieldRejected;
        return outcome;
    }

    Parts& p = *parts_;
    p.easy = curl_easy_init();
    p.multi = curl_multi_init();
    if (!p.easy || !p.multi) {
        Close();
        outcome.problem = HttpProblem::TransferFailed;
        outcome.curlError = "libcurl could not start";
        return outcome;
    }
    // An IPv6 address goes in brackets; a virtual-hosted bucket before the store's name.
    const std::string hostPart = host.find(':') != std::string::npos ? "[" + host + "]"
                                 : s3 && !options_.pathStyle ? options_.bucket + "." + host
                                                             : host;
    p.base = std::string(options_.tls ? "https://" : "http://") + hostPart + ":" +
             std::to_string(port);
    p.signedS3 = s3;
    p.host = host;
    const bool receiver = options_.kind == HttpKind::Receiver;
    if (receiver) {
        // As the script reads its secret file's first line: without any line end.
        p.secret = password;
        while (!p.secret.empty() && p.secret.back() == '\r')
            p.secret.pop_back();
    }
    p.certificate = CertificateCheck{};
    p.certificate.trusted = NormalizeFingerprint(options_.trustedFingerprint);

    CURL* e = p.easy;
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, p.error);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, (std::string("qamo/") + kQamoVersion).c_str());
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, p.waits.timeoutMs)));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(std::max(1, p.waits.timeoutMs / 1000)));
    // A large picture goes at once, not after "100 Continue": waiting would cost a round trip
    // each. (An "Expect:" header that removes curl's would be signed for S3, yet never sent.)
    curl_easy_setopt(e, CURLOPT_EXPECT_100_TIMEOUT_MS, 0L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, keepHeader);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, seekUpload);
    // Verified always: the system's authorities (or those $SSL_CERT_FILE and $SSL_CERT_DIR
    // name, as for FTPS) and the name, or the pinned certificate.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (const char* file = std::getenv("SSL_CERT_FILE"))
        curl_easy_setopt(e, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"))
        curl_easy_setopt(e, CURLOPT_CAPATH, dir);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, setUpTls);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &p.certificate);
    if (!receiver) {
        curl_easy_setopt(e, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, password.c_str());
    }
    if (s3) {
        const std::string sigv4 = "aws:amz:" + options_.region + ":s3";
        curl_easy_setopt(e, CURLOPT_AWS_SIGV4, sigv4.c_str());
    } else if (!user.empty() && !receiver) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }

    progress.connecting();
    progress.loggingIn();
    Answer answer;
    if (s3) {
        const std::string path = options_.pathStyle ? "/" + options_.bucket : "/";
        outcome = p.perform("HEAD", path, "HEAD " + path, {}, nullptr, answer);
    } else if (receiver) {
        // A put whose body is no JPEG: the script checks the signature and the time before it
        // looks at the body, and refuses it as not-jpeg before it stores or records anything.
        // So that answer says the script runs there and takes this secret and this clock.
        open_ = true;
        static const std::vector<unsigned char> kNoPicture = {'q', 'a', 'm', 'o'};
        outcome = receiverRequest("put", receiverName_, &kNoPicture);
        open_ = false;
        if (outcome.problem == HttpProblem::ReceiverRefused && outcome.reply == "not-jpeg")
            outcome = HttpOutcome{};
        else if (outcome.ok()) // it stored what no script of ours would
            outcome.problem = HttpProblem::NotTheReceiver;
    } else {
        const std::string folder = folderOf(encodedPath(fileName));
        outcome = p.perform("PROPFIND", folder, "PROPFIND " + folderOf(fileName),
                            {"Depth: 0"}, nullptr, answer);
        // A server that takes no PROPFIND (nginx's WebDAV) refuses it only once the login has
        // passed: the login has worked, and PUT tells about the folder.
        if (outcome.problem == HttpProblem::RequestRefused &&
            (outcome.status == 405 || outcome.status == 501))
            outcome = HttpOutcome{};
    }
    long connected = 0;
    curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connected);
    outcome.step = outcome.status == 0 && (outcome.problem != HttpProblem::NoReply || !connected) &&
                           outcome.problem != HttpProblem::TransferFailed
                       ? FtpStep::Connect
                       : FtpStep::Login;
    if (!outcome.ok()) {
        Close();
        return outcome;
    }
    software_ = answer.software;
    outcome.step = FtpStep::None;
    open_ = true;
    progress.loggedIn(host);
    return outcome;
}

HttpOutcome HttpSession::Publish(const std::vector<unsigned char>& jpeg)
{
    return PublishAs(fileName_, jpeg);
}

HttpOutcome HttpSession::PublishAs(const std::string& name, const std::vector<unsigned char>& bytes)
{
    HttpOutcome outcome;
    outcome.step = FtpStep::Upload;
    Parts& p = *parts_;
    if (!open_) {
        outcome.problem = HttpProblem::TransferFailed;
        outcome.request = "PUT " + name;
        outcome.curlError = "the session is not open";
        return outcome;
    }
    if (options_.kind == HttpKind::Receiver) {
        std::string under;
        if (!receiverNameOf(name, under)) {
            outcome.problem = HttpProblem::FieldRejected;
            outcome.field = FtpField::FileName;
            outcome.request = "put " + name;
            return outcome;
        }
        // The script writes a temporary file and renames it over the name itself.
        outcome = receiverRequest("put", under, &bytes);
        if (!outcome.ok() && outcome.status == 0)
            Close();
        return outcome;
    }
    Answer answer;
    const bool s3 = options_.kind == HttpKind::S3;
    // The store shows an object whole once its PUT has ended: it goes under the final name.
    const std::string stored = s3 ? name : ASocket::GetTempName(name);
    const std::string path = s3 && options_.pathStyle
                                 ? "/" + options_.bucket + encodedPath(stored)
                                 : encodedPath(stored);
    std::vector<std::string> headers;
    if (s3)
        headers = {"Content-Type: image/jpeg", "Cache-Control: no-cache"};
    outcome = p.perform("PUT", path, "PUT " + stored, headers, &bytes, answer);
    bool sizeKnown = false;
    if (outcome.ok() && !s3) {
        // mod_dav and nginx say nothing of the size in PUT's answer: HEAD tells it.
        const HttpOutcome head = p.perform("HEAD", path, "HEAD " + stored, {}, nullptr, answer);
        if (head.ok() && answer.contentLength >= 0) {
            sizeKnown = true;
            if (curl_off_t(bytes.size()) != answer.contentLength) {
                outcome.problem = HttpProblem::SizeMismatch;
                outcome.request = "PUT " + stored;
                outcome.stored = (unsigned long long)answer.contentLength;
                outcome.sent = bytes.size();
                outcome.step = FtpStep::Upload;
                return outcome;
            }
        } else if (!head.ok() && head.problem != HttpProblem::RequestRefused) {
            outcome = head;
        }
    }
    if (outcome.ok() && !s3) {
        // Over the final name in one step: viewers see the last picture or this one.
        const std::string destination = p.base + encodedPath(name);
        outcome = p.perform("MOVE", path, "MOVE " + stored + " to " + name,
                            {"Destination: " + destination, "Overwrite: T"}, nullptr, answer);
    }
    outcome.step = FtpStep::Upload;
    if (!outcome.ok()) {
        // Below HTTP the connection is gone or its state unknown: the next picture opens anew.
        if (outcome.status == 0)
            Close();
        return outcome;
    }
    if (!s3 && !sizeKnown && !sizeUncheckedTold_)
        outcome.sizeUnchecked = sizeUncheckedTold_ = true;
    return outcome;
}

HttpOutcome HttpSession::Remove(const std::string& name)
{
    HttpOutcome outcome;
    outcome.step = FtpStep::Upload;
    outcome.request = "DELETE " + name;
    if (!open_) {
        outcome.problem = HttpProblem::TransferFailed;
        outcome.curlError = "the session is not open";
        return outcome;
    }
    Parts& p = *parts_;
    if (options_.kind == HttpKind::Receiver) {
        std::string under;
        if (!receiverNameOf(name, under)) {
            outcome.problem = HttpProblem::FieldRejected;
            outcome.field = FtpField::FileName;
            return outcome;
        }
        outcome = receiverRequest("delete", under, nullptr);
    } else {
        Answer answer;
        outcome = p.perform("DELETE", objectPath(name), "DELETE " + name, {}, nullptr, answer);
        if (outcome.problem == HttpProblem::NotFound)
            outcome = HttpOutcome{}; // gone already
    }
    outcome.step = FtpStep::Upload;
    if (!outcome.ok() && outcome.status == 0)
        Close();
    return outcome;
}

std::string HttpSession::objectPath(const std::string& name) const
{
    return options_.kind == HttpKind::S3 && options_.pathStyle
               ? "/" + options_.bucket + encodedPath(name)
               : encodedPath(name);
}

bool HttpSession::receiverNameOf(const std::string& name, std::string& under) const
{
    // The final name, or a name beside it in the script's folder (the check's, the archive's).
    if (name == fileName_)
        under = receiverName_;
    else if (name.rfind(script_ + "/", 0) == 0)
        under = name.substr(script_.size() + 1);
    else
        under = name;
    return ReceiverTakesName(under);
}

HttpOutcome HttpSession::receiverRequest(const std::string& action, const std::string& name,
                                         const std::vector<unsigned char>* body)
{
    HttpOutcome outcome;
    outcome.step = FtpStep::Upload;
    outcome.request = action + " " + name;
    if (!open_) {
        outcome.problem = HttpProblem::TransferFailed;
        outcome.curlError = "the session is not open";
        return outcome;
    }
    Parts& p = *parts_;
    const long long now = wallClock_ ? wallClock_()
                                     : std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count();
    lastTimeMs_ = std::max(now, lastTimeMs_ + 1);
    const std::string time = std::to_string(lastTimeMs_);
    const std::string signature =
        ReceiverSignature(p.secret, action, name, time, body ? body->data() : nullptr,
                          body ? body->size() : 0);
    const std::vector<std::string> headers = {
        "X-Qamo-Action: " + action, "X-Qamo-Name: " + name, "X-Qamo-Time: " + time,
        "X-Qamo-Signature: " + signature,
        std::string("Content-Type: ") + (body ? "image/jpeg" : "application/octet-stream")};
    static const std::vector<unsigned char> kNothing;
    Answer answer;
    outcome = p.perform("POST", encodedPath(script_), outcome.request, headers,
                        body ? body : &kNothing, answer);
    if (outcome.status == 0)
        return outcome;
    // "OK <bytes stored>", or one word saying why not.
    const std::string& said = answer.body;
    if (outcome.status == 200) {
        const size_t digits = said.rfind("OK ", 0) == 0 ? said.find_first_not_of("0123456789", 3)
                                                        : std::string::npos;
        if (digits == std::string::npos || digits == 3 || said.compare(digits, 1, "\n") != 0) {
            outcome.problem = HttpProblem::NotTheReceiver;
            outcome.detail = said.find("<?php") != std::string::npos ? "source" : "";
            return outcome;
        }
        const unsigned long long stored = std::strtoull(said.c_str() + 3, nullptr, 10);
        if (body && stored != body->size()) {
            outcome.problem = HttpProblem::SizeMismatch;
            outcome.stored = stored;
            outcome.sent = body->size();
        }
        return outcome;
    }
    std::string word = said;
    if (!word.empty() && word.back() == '\n')
        word.pop_back();
    const bool oneWord = !word.empty() && word.size() <= 32 &&
                         word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos;
    if (oneWord) {
        outcome.problem = HttpProblem::ReceiverRefused;
        outcome.reply = word;
    } else if (outcome.status == 404) {
        outcome.problem = HttpProblem::ScriptNotFound;
    } else if (outcome.ok()) {
        outcome.problem = HttpProblem::NotTheReceiver;
    }
    return outcome;
}

HttpOutcome HttpSession::MakeFoldersFor(const std::string& name)
{
    HttpOutcome outcome;
    outcome.step = FtpStep::Upload;
    if (options_.kind != HttpKind::WebDav)
        return outcome; // a key's prefix, or the script's own work
    Answer answer;
    for (size_t slash = name.find('/', 1); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        const std::string folder = name.substr(0, slash);
        // 405: the folder is there already (a collection cannot be made twice).
        outcome = parts_->perform("MKCOL", encodedPath(folder) + "/", "MKCOL " + folder + "/", {},
                                  nullptr, answer);
        outcome.step = FtpStep::Upload;
        if (outcome.problem == HttpProblem::RequestRefused && outcome.status == 405)
            outcome = HttpOutcome{};
        if (!outcome.ok()) {
            if (outcome.status == 0)
                Close();
            return outcome;
        }
    }
    outcome.step = FtpStep::Upload;
    return outcome;
}

HttpOutcome HttpSession::List(const std::string& folder, std::vector<std::string>& names)
{
    names.clear();
    HttpOutcome outcome;
    outcome.step = FtpStep::Upload;
    outcome.request = "list " + folder;
    if (!open_ || options_.kind == HttpKind::Receiver) {
        outcome.problem = HttpProblem::TransferFailed;
        outcome.curlError = open_ ? "the receiver script cannot list a folder"
                                  : "the session is not open";
        return outcome;
    }
    Parts& p = *parts_;
    const std::string path = folderPath(folder);
    Answer answer;
    answer.cap = kKeptListingBytes;
    auto broken = [&](HttpOutcome& o) {
        o.step = FtpStep::Upload;
        if (!o.ok() && o.status == 0)
            Close();
        return o;
    };
    // The answer's leaves; false, the outcome saying why, for a listing cut short or not XML.
    auto readLeaves = [&](std::vector<XmlLeaf>& leaves) {
        if (!answer.bodyCut && ReadXmlLeaves(answer.body, leaves))
            return true;
        outcome.problem = answer.bodyCut ? HttpProblem::ListingTooLong : HttpProblem::BadListing;
        return false;
    };
    if (options_.kind == HttpKind::WebDav) {
        outcome = p.perform("PROPFIND", encodedPath(path), "PROPFIND " + path, {"Depth: 1"},
                            nullptr, answer);
        if (outcome.problem == HttpProblem::NotFound)
            return broken(outcome = HttpOutcome{}); // not there: nothing in it
        if (!outcome.ok())
            return broken(outcome);
        std::vector<XmlLeaf> leaves;
        if (!readLeaves(leaves))
            return broken(outcome);
        for (const XmlLeaf& leaf : leaves) {
            if (leaf.path != "multistatus/response/href")
                continue;
            // An href is a path, or a whole URL whose path counts.
            std::string href = leaf.text;
            if (const size_t scheme = href.find("://"); scheme != std::string::npos &&
                                                        href.find('/') == scheme + 1) {
                const size_t start = href.find('/', scheme + 3);
                href = start == std::string::npos ? "/" : href.substr(start);
            }
            std::string decoded;
            if (!percentDecoded(href, decoded) || decoded.rfind(path, 0) != 0)
                continue; // outside the folder: none of its names
            std::string inner = decoded.substr(path.size());
            if (!inner.empty() && inner.back() == '/')
                inner.pop_back();
            if (inner.empty() || inner == "." || inner == ".." ||
                inner.find('/') != std::string::npos)
                continue; // the folder itself, or not right inside it
            names.push_back(inner);
        }
        return broken(outcome);
    }
    // S3: the keys and the common prefixes right under the folder's prefix, page after page;
    // the query in the order its signature takes it.
    const std::string prefix = path == "/" ? "" : path.substr(1);
    std::string token;
    for (int page = 0;; ++page) {
        if (page == kMostListingPages) {
            outcome.problem = HttpProblem::ListingTooLong;
            return broken(outcome);
        }
        std::string query = "?";
        if (!token.empty())
            query += "continuation-token=" + percentEncoded(token) + "&";
        query += "delimiter=%2F&list-type=2&prefix=" + percentEncoded(prefix);
        const std::string bucketPath = options_.pathStyle ? "/" + options_.bucket : "/";
        outcome = p.perform("GET", bucketPath + query, "list " + (prefix.empty() ? "/" : prefix), {},
                            nullptr, answer);
        if (!outcome.ok())
            return broken(outcome);
        std::vector<XmlLeaf> leaves;
        if (!readLeaves(leaves))
            return broken(outcome);
        bool truncated = false;
        token.clear();
        for (const XmlLeaf& leaf : leaves) {
            const bool key = leaf.path == "ListBucketResult/Contents/Key";
            const bool common = leaf.path == "ListBucketResult/CommonPrefixes/Prefix";
            if (leaf.path == "ListBucketResult/IsTruncated")
                truncated = leaf.text == "true";
            else if (leaf.path == "ListBucketResult/NextContinuationToken")
                token = leaf.text;
            if ((!key && !common) || leaf.text.rfind(prefix, 0) != 0)
                continue;
            std::string inner = leaf.text.substr(prefix.size());
            if (common && !inner.empty() && inner.back() == '/')
                inner.pop_back();
            if (inner.empty() || inner.find('/') != std::string::npos)
                continue;
            names.push_back(inner);
        }
        if (!truncated)
            return broken(outcome);
        if (token.empty()) {
            outcome.problem = HttpProblem::BadListing;
            return broken(outcome);
        }
    }
}

HttpOutcome HttpSession::RemoveFolder(const std::string& folder)
{
    HttpOutcome outcome;
    outcome.step = FtpStep::Upload;
    if (options_.kind == HttpKind::S3)
        return outcome; // it went with its last object
    std::vector<std::string> names;
    outcome = List(folder, names);
    if (!outcome.ok())
        return outcome;
    const std::string path = folderPath(folder);
    outcome.request = "DELETE " + path;
    if (!names.empty()) {
        outcome.problem = HttpProblem::FolderNotEmpty;
        return outcome;
    }
    Answer answer;
    outcome = parts_->perform("DELETE", encodedPath(path), "DELETE " + path, {}, nullptr, answer);
    if (outcome.problem == HttpProblem::NotFound)
        outcome = HttpOutcome{};
    outcome.step = FtpStep::Upload;
    if (!outcome.ok() && outcome.status == 0)
        Close();
    return outcome;
}

bool SplitReceiverFileName(const std::string& fileName, std::string& script, std::string& name)
{
    const size_t at = fileName.find(".php/");
    if (at == std::string::npos || at + 5 >= fileName.size())
        return false;
    script = fileName.substr(0, at + 4);
    name = fileName.substr(at + 5);
    return true;
}

bool ReceiverTakesName(const std::string& name)
{
    if (name.empty() || name.size() > 255)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string segment = name.substr(start, slash - start);
        if (segment.empty() || segment[0] == '.')
            return false;
        for (unsigned char c : segment)
            if (!std::isalnum(c) && c != '.' && c != '_' && c != '-')
                return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string end = name.substr(name.size() - std::min<size_t>(name.size(), 5));
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const size_t last = name.rfind('/') + 1;
    const size_t stem = name.size() - last;
    return (end.size() >= 4 && end.compare(end.size() - 4, 4, ".jpg") == 0 && stem > 4) ||
           (end == ".jpeg" && stem > 5);
}
