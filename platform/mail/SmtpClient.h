#pragma once
// SMTP client over libcurl, in place of the mail components of the engine
// form: settable server, port, secure mode and account; connect, send a
// message, disconnect. The transfer runs on the calling (user-interface)
// thread and keeps processing window events while it waits, as the original
// components did; the time-outs bound how long it can take.
//
// Texts here are UTF-8. Failures come back as a result, never an exception.
#include <QDateTime>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::mail {

// Error numbers of the component.
constexpr int32_t ErrConnectionNotActive = -2147418113; // 0x8000FFFF
// libcurl failures are reported as this base plus the libcurl code.
constexpr int32_t ErrCurlBase = -2147220000;
// Settings refused before any connection (no server, clear-text credentials,
// no valid recipient...).
constexpr int32_t ErrSettings = -2147220001;

struct Server {
    std::string host;
    int port = 25;
    // Secure mode: STARTTLS is required. Without it STARTTLS is still used
    // when the server offers it, and required as soon as an account is set.
    bool secure = false;
    std::string user;
    std::string password;
    // Extra trusted certificates (PEM file); empty uses the system's store.
    std::string caFile;
    int connectTimeoutMs = 10000;
    int transferTimeoutMs = 60000;
    // Whether window events are processed while waiting on the network.
    bool processEvents = true;
    // How they are (the program's helper for waits with events); pending
    // events are processed when none is set.
    std::function<void()> eventPass;
};

struct Recipient {
    std::string address;
    std::string name;
};

struct Message {
    QDateTime date;
    std::string fromName;
    std::string fromAddress;
    std::vector<Recipient> to;
    std::string subject;
    std::string text; // lines joined by CR LF
};

struct Result {
    bool ok = true;
    int32_t number = 0;
    std::string description;
};

// A checked mail address: trimmed; exactly one "@" with text on both sides,
// no blanks, no control characters, none of the characters that would end
// an address in a header ("<>,;:\"()[]\\"). Empty when refused.
std::string checkedAddress(const std::string &entry);

// "=?UTF-8?B?...?=" when the text is not plain printable ASCII; line breaks
// and other control characters become blanks first.
std::string encodeHeaderText(const std::string &utf8);

// The whole message as sent (headers, blank line, base64 UTF-8 body).
std::string buildMessage(const Message &m);

class SmtpClient {
public:
    SmtpClient();
    ~SmtpClient();
    SmtpClient(const SmtpClient &) = delete;
    SmtpClient &operator=(const SmtpClient &) = delete;

    void setServer(const Server &s) { server_ = s; }
    const Server &server() const { return server_; }

    // Checks the settings and prepares the session; the network exchange
    // itself happens in send(), which opens, uses and closes the connection.
    Result connect();
    Result send(const Message &m);
    // Closing a session that never opened does nothing and does not fail.
    Result disconnect();
    bool connected() const { return connected_; }

private:
    Server server_;
    bool connected_ = false;
};

} // namespace platform::mail
