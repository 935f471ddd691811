/*
 * Builds a plain-text mail message and hands it to libcurl for one SMTP exchange per send.
 * connect() only checks host and port and sets a flag; send() refuses to run without that flag,
 * then filters the addresses, builds the whole message in memory and drives a transfer that reads
 * from it. Header texts pass through the helpers that blank control characters and encode what is
 * not plain ASCII. A send leaves the flag as it was, so several messages can follow one connect().
 */
#include "platform/mail/SmtpClient.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocale>
#include <QTimeZone>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace platform::mail {

namespace {

void globalInit()
{
    // The static's initialiser runs once per process, even when clients are constructed on several
    // threads, so libcurl is set up before any handle exists.
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

Result failure(int32_t number, std::string description)
{
    return Result{false, number, std::move(description)};
}

bool plainHeaderText(const std::string &s, bool phrase)
{
    // With `phrase` set, only letters, digits, the blank and the listed signs pass, since a
    // display name stands unquoted before the address: "Smith, J." has a comma and a dot, so it
    // gets encoded.
    for (unsigned char c : s) {
        if (c < 0x20 || c > 0x7E)
            return false;
        if (phrase && !(std::isalnum(c) || std::strchr(" !#$%&'*+-/=?^_`{|}~", c)))
            return false;
    }
    // A literal "=?" counts as not plain, because mail readers could take it for the start of an
    // encoded word.
    return s.find("=?") == std::string::npos;
}

std::string withoutControls(const std::string &s)
{
    std::string out = s;
    // A CR LF left in a name or subject would start a new header line. The cast keeps UTF-8 bytes
    // from 0x80 up from comparing as negative where char is signed.
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return out;
}

// Encoded words of at most 75 characters, never cutting a UTF-8 sequence.
std::string encodedWords(const std::string &s)
{
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        // 45 bytes give 60 base64 characters, and the 12 of "=?UTF-8?B?" and "?=" make 72, within
        // the limit of 75. The end then moves back while it points at a UTF-8 continuation byte.
        size_t end = std::min(s.size(), i + 45);
        while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            --end;
        // Folds the header: the next word goes on a continuation line, which must begin with a
        // blank.
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + QByteArray::fromStdString(s.substr(i, end - i)).toBase64().toStdString() + "?=";
        i = end;
    }
    return out;
}

std::string headerPhrase(const std::string &name)
{
    std::string clean = withoutControls(name);
    return plainHeaderText(clean, true) ? clean : encodedWords(clean);
}

std::string rfc2822Date(const QDateTime &d)
{
    const QDateTime t = d.isValid() ? d : QDateTime::currentDateTime();
    const int offset = t.offsetFromUtc() / 60;
    // The sign is written apart from the digits, or an offset of -30 minutes would lose it in 0
    // hours. For example -210 minutes gives a = 210 and "-0330".
    const int a = std::abs(offset);
    return QLocale::c().toString(t, "ddd, dd MMM yyyy HH:mm:ss ").toStdString() +
           QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', a / 60, a % 60).toStdString();
}

bool validHost(const std::string &h)
{
    if (h.empty() || h.size() > 253)
        return false;
    // The host is pasted into the URL in send(), so "/", "@" and blanks are refused; colons and
    // brackets allow IPv6 literals.
    for (unsigned char c : h)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
            return false;
    return true;
}

struct Upload {
    const std::string *data;
    size_t pos = 0;
};

size_t readBody(char *buf, size_t size, size_t n, void *userp)
{
    auto *u = static_cast<Upload *>(userp);
    // Never copies more than what remains; once pos reaches the end this gives 0, which tells
    // libcurl that the upload is complete.
    const size_t len = std::min(size * n, u->data->size() - u->pos);
    std::memcpy(buf, u->data->data() + u->pos, len);
    u->pos += len;
    return len;
}

} // namespace

std::string checkedAddress(const std::string &entry)
{
    const QString t = QString::fromStdString(entry).trimmed();
    const std::string a = t.toStdString();
    const size_t at = a.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == a.size() || a.find('@', at + 1) != std::string::npos)
        return {};
    for (unsigned char c : a)
        if (c <= 0x20 || c == 0x7F || std::strchr("<>,;:\"()[]\\", c))
            return {};
    return a;
}

std::string encodeHeaderText(const std::string &utf8)
{
    const std::string clean = withoutControls(utf8);
    return plainHeaderText(clean, false) ? clean : encodedWords(clean);
}

std::string buildMessage(const Message &m)
{
    std::string out;
    out += "Date: " + rfc2822Date(m.date) + "\r\n";
    out += "From: " + headerPhrase(m.fromName) + " <" + checkedAddress(m.fromAddress) + ">\r\n";
    std::string to;
    // Skips refused addresses just as send() does for the envelope, so the header and the actual
    // recipients agree.
    for (const Recipient &r : m.to) {
        const std::string a = checkedAddress(r.address);
        if (!a.empty())
            to += (to.empty() ? "" : ",\r\n ") + a;
    }
    out += "To: " + to + "\r\n";
    out += "Subject: " + encodeHeaderText(m.subject) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray b64 = QByteArray::fromStdString(m.text).toBase64();
    // MIME limits base64 lines to 76 characters: a text of 100 bytes becomes 136 characters, sent
    // as lines of 76 and 60.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76).toStdString() + "\r\n";
    return out;
}

SmtpClient::SmtpClient() { globalInit(); }
SmtpClient::~SmtpClient() = default;

Result SmtpClient::connect()
{
    // Cleared first, so a refused setting also ends a session opened earlier.
    connected_ = false;
    if (!validHost(server_.host))
        return failure(ErrSettings, "No valid SMTP server host is set");
    if (server_.port < 1 || server_.port > 65535)
        return failure(ErrSettings, "The SMTP port is out of range");
    connected_ = true;
    return {};
}

Result SmtpClient::disconnect()
{
    connected_ = false;
    return {};
}

Result SmtpClient::send(const Message &m)
{
    if (!connected_)
        return failure(ErrConnectionNotActive, "Connection to the server not active");
    if (checkedAddress(m.fromAddress).empty())
        return failure(ErrSettings, "No valid sender address is set");
    curl_slist *rcpt = nullptr;
    for (const Recipient &r : m.to) {
        const std::string a = checkedAddress(r.address);
        if (!a.empty())
            rcpt = curl_slist_append(rcpt, ("<" + a + ">").c_str());
    }
    // The list is still null when there were no recipients or all were refused; returning here is
    // before any libcurl handle exists, so nothing needs freeing.
    if (!rcpt)
        return failure(ErrSettings, "No valid recipient");

    const std::string body = buildMessage(m);
    // libcurl keeps pointers to `upload`, `errbuf` and the recipient list, so all of them must
    // outlive the transfer.
    Upload upload{&body};
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL *easy = curl_easy_init();
    const std::string url = "smtp://" + server_.host + ":" + std::to_string(server_.port);
    const std::string from = "<" + checkedAddress(m.fromAddress) + ">";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(server_.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(server_.transferTimeoutMs));
    // Credentials never travel in clear: with an account, TLS is required.
    const bool tlsRequired = server_.secure || !server_.user.empty();
    curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(tlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!server_.caFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, server_.caFile.c_str());
    if (!server_.user.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, server_.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, server_.password.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(easy, CURLOPT_READDATA, &upload);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));

    // The multi interface lets window events run while the exchange waits.
    CURLM *multi = curl_multi_init();
    curl_multi_add_handle(multi, easy);
    CURLcode code = CURLE_FAILED_INIT; // unless the transfer reports its end
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        // Leaves before the poll, so a finished transfer does not wait for one more interval.
        if (!running)
            break;
        // Network activity ends the wait early; otherwise it lasts at most 20 ms when window
        // events need their turn, 200 ms when they do not.
        curl_multi_poll(multi, nullptr, 0, server_.processEvents ? 20 : 200, nullptr);
        if (server_.processEvents) {
            if (server_.eventPass)
                server_.eventPass();
            else
                QCoreApplication::processEvents();
        }
    }
    int left = 0;
    // The result must be read before the handle is removed, since removal discards its pending
    // messages.
    while (CURLMsg *msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE)
            code = msg->data.result;
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    curl_easy_cleanup(easy);
    curl_slist_free_all(rcpt);

    if (code == CURLE_OK)
        return {};
    std::string text = curl_easy_strerror(code);
    std::string detail(errbuf);
    // Trailing line ends are cut so that the detail fits inside the brackets.
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r'))
        detail.pop_back();
    if (!detail.empty())
        text += " (" + detail + ")";
    // For example libcurl code 7 (could not connect) is reported as -2147219993.
    return failure(ErrCurlBase + static_cast<int32_t>(code), text);
}

} // namespace platform::mail
