// The message as it goes on the wire: headers that outside text cannot
// extend, and a UTF-8 body in base64.
#include "platform/mail/SmtpClient.h"

#include <QByteArray>
#include <QTimeZone>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;
using testing::Not;

namespace {

// The cut falls after the CRLF of the last header, so a check ending in "\r\n" matches that header
// as well as the ones before it.
std::string headers(const std::string &msg) { return msg.substr(0, msg.find("\r\n\r\n") + 2); }

TEST(SmtpMessage, HeadersCannotBeExtendedFromOutside)
{
    platform::mail::Message m;
    // The zone is given in seconds east of UTC: 3600 becomes +0100 in the Date header.
    m.date = QDateTime(QDate(2024, 12, 13), QTime(14, 5, 9), QTimeZone(3600));
    m.fromName = "Vorlane MAJ \r\nBcc: evil@example.org";
    m.fromAddress = "noreply@example.org";
    // The first address must lose its blanks, and the second, with a line break inside, must be
    // left out whole. That leaves a@ and c@ in the To header, one to a line.
    m.to = {{" a@example.org ", ""}, {"b@example.org\r\nBcc: evil@example.org", ""}, {"c@example.org", ""}};
    m.subject = "Tools Tandrel: Studio\r\nBcc: evil@example.org";
    m.text = "Poste: P1\r\nMessage: é\r\n";
    const std::string msg = platform::mail::buildMessage(m);
    const std::string h = headers(msg);

    EXPECT_THAT(h, HasSubstr("Date: Fri, 13 Dec 2024 14:05:09 +0100\r\n"));
    EXPECT_THAT(h, HasSubstr("To: a@example.org,\r\n c@example.org\r\n"));
    // CR and LF each turn into one blank, hence the two blanks before "Bcc:". The text may stay,
    // since within a line it starts no header.
    EXPECT_THAT(h, HasSubstr("Subject: Tools Tandrel: Studio  Bcc: evil@example.org\r\n"));
    EXPECT_THAT(h, HasSubstr("Content-Type: text/plain; charset=UTF-8\r\n"));
    EXPECT_THAT(h, Not(HasSubstr("\nBcc:")));
    for (size_t p = h.find('\n'); p != std::string::npos; p = h.find('\n', p + 1))
        EXPECT_EQ(h[p - 1], '\r');
    const std::string body = msg.substr(msg.find("\r\n\r\n") + 4);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(body)).toStdString(), m.text);
}

TEST(SmtpClient, SendsNothingWithoutAnOpenSessionOrValidSettings)
{
    platform::mail::SmtpClient c;
    platform::mail::Message m;
    m.fromAddress = "noreply@example.org";
    m.to = {{"a@example.org", ""}};
    EXPECT_EQ(c.send(m).number, platform::mail::ErrConnectionNotActive);
    EXPECT_TRUE(c.disconnect().ok); // closing what never opened does not fail

    const struct {
        const char *host;
        int port;
    } refused[] = {{"", 25}, {"smtp.example.org/x", 25}, {"a b", 25}, {"smtp.example.org", 0}, {"smtp.example.org", 70000}};
    for (const auto &r : refused) {
        c.setServer({.host = r.host, .port = r.port});
        EXPECT_FALSE(c.connect().ok) << r.host << ":" << r.port;
        EXPECT_FALSE(c.connected());
    }
    // No server is started here, yet connect() has to succeed: only with an open session does
    // send() get as far as the bad recipient and answer ErrSettings instead of
    // ErrConnectionNotActive.
    c.setServer({.host = "127.0.0.1", .port = 25});
    ASSERT_TRUE(c.connect().ok);
    m.to = {{"not an address", ""}};
    EXPECT_EQ(c.send(m).number, platform::mail::ErrSettings);
}

} // namespace
