// Mails through a real SMTP exchange with a server on loopback.
#include "SmtpTestServer.h"

#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Email.h"
#include "foundation/Lib_Public.h"
#include "foundation/LogUpkeep.h"
#include "foundation/MailSeam.h"
#include "foundation/SystemInfo.h"
#include "platform/mail/SmtpClient.h"
#include "platform/text/Cp1252.h"
#include "platform/ui/MessageBox.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::text::fromUtf8;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// Tests search the logs and the mail data for this text, so it must not occur there by chance.
const char *const Password = "s3cret-Pa55word!";

// Every test starts from the same global settings, with a server on loopback and facts fixed for
// the body of the mails. The test then picks the port and, if it needs one, an account. Expected
// bodies further down repeat the values given here, so changing one means changing both.
class MailTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The facts are reached through a reference to a global object, so a copy is taken before
        // they are replaced and TearDown writes it back.
        savedFacts_ = PbTMailFacts();
        state::Frm_MainBis.ListeLogTemp.Clear();
        state::FrmSetup.ListeLog.Clear();
        FrmSetupChargee = false;
        PbBSMTPS = false;
        PbTErreur = {};
        PbTMailSettings = MailSettings{};
        PbTMailSettings.ServeurSMTP = "127.0.0.1";
        PbTMailSettings.AdresseExpediteur = "noreply@example.org";
        PbTMailSettings.DelaiConnexionMs = 2000;
        PbTMailSettings.DelaiTransfertMs = 5000;
        MailFacts &f = PbTMailFacts();
        f.RadioName = [] { return fromUtf8("Radio Été"); };
        f.CaptionMain = [] { return fromUtf8("Vorlane: Tools Tandrel - 3.1 - Radio Été"); };
        f.ComputerName = [] { return std::string("POSTE1"); };
        f.OSDisplayString = [] { return std::string("Debian 12"); };
        f.MemoryUsage = [] { return int64_t{42}; };
        f.VersionApplication = [] { return std::string("3.1.0"); };
        f.NomProgramme = [] { return std::string("VN3_Tools_Tandrel"); };
        DossierApplication = "C:\\Vorlane\\";
        // 3725 seconds are 1 hour, 2 minutes and 5 seconds, the duration the notification test
        // looks for in the body.
        DateDemarrageApplication = QDateTime::currentDateTime().addSecs(-3725);
        // Without technical recipients an error report sends no mail of its own. A failed mail
        // then adds no second attempt unless a test sets a recipient here.
        PbSEmailsTechniques.clear();
        TraceLogResetRunState();
        InstallMailProcedures();
    }
    void TearDown() override { PbTMailFacts() = savedFacts_; }

    // Both ports lead to the same test server, so a mail reaches it whether the SMTPS option is on
    // or off.
    void usePort(quint16 port)
    {
        PbTMailSettings.PortSMTP = port;
        PbTMailSettings.PortSMTPS = port;
    }

    // An account whose password file has this mode, on a server trusted by `cert`.
    void useAccount(const testsmtp::Certificate &cert, mode_t mode, bool trust = true)
    {
        // Without the authorities' file nothing vouches for the test server's certificate, and the
        // check of the server has to fail.
        PbTMailSettings.FichierAutoritesSMTP = trust ? cert.certFile.toStdString() : std::string();
        PbTMailSettings.CompteSMTP = "compte@example.org";
        PbTMailSettings.FichierMotDePasseSMTP = writePassword(mode).toStdString();
    }

    // The line break after the password is part of the file but not of the password, and the
    // reader must drop it. The mode is set by chmod after the file is closed, since the mode given
    // at creation depends on the process's umask.
    QString writePassword(mode_t mode)
    {
        const QString path = dir_.filePath("smtp.pwd");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray(Password) + "\n");
        f.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }

    // Lines of both log lists are joined, the main window's first. An empty result therefore means
    // that neither list received a line.
    static std::string log()
    {
        std::string out;
        for (auto *l : {&state::Frm_MainBis.ListeLogTemp, &state::FrmSetup.ListeLog})
            for (const std::string &line : l->items())
                out += line + "\n";
        return out;
    }

    // Both flags are false here, as for a mail sent without anyone watching. The test mail further
    // down passes true for both and answers with a box.
    static void notify(const std::string &list, const std::string &message, const std::string &titre)
    {
        EnvoiMail(false, list, message, titre, false);
    }

    MailFacts savedFacts_;
    QTemporaryDir dir_;
};

// Until the main window sets its own, the caption (title of the boxes and
// subject of the mails without one) has the main window's form.
TEST(MailFacts, CaptionCarriesTheVersionAndTheRadio)
{
    // This test does without the MailTest fixture, whose SetUp replaces the caption's source. The
    // radio source is put back before the check, so a failure leaves nothing behind.
    const auto source = SourceRadioEntete;
    SourceRadioEntete = [] { return RadioEntete{3, "Radio Nord"}; };
    const std::string caption = PbTMailFacts().CaptionMain();
    SourceRadioEntete = source;
    EXPECT_EQ(caption, "Vorlane: Tools Tandrel - " + VersionApplication() + " - Radio Nord");
}

TEST(DureeEnTexte, WritesDaysHoursMinutesSeconds)
{
    // Seconds are rounded before they are split, a half going to the even neighbour: 59.5 becomes
    // 60 and so "1 Min 0 Sec", while 58.5 becomes 58. Hours and days appear once reached, and the
    // smaller units then stay at zero.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0 Min 0 Sec"},          {59, "0 Min 59 Sec"},         {59.5, "1 Min 0 Sec"},
        {58.5, "0 Min 58 Sec"},      {3600, "1 H 0 Min 0 Sec"},    {3725, "1 H 2 Min 5 Sec"},
        {86400, "1 J 0 H 0 Min 0 Sec"}, {90061, "1 J 1 H 1 Min 1 Sec"}, {3599, "59 Min 59 Sec"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DureeEnTexte(c.seconds), c.text) << c.seconds;
}

TEST(MailAddress, RecipientsAreTrimmedAndChecked)
{
    // An accepted address comes back without the blanks around it, and a refused one comes back
    // empty. It needs one "@" with text on both sides. A line break inside would start a new
    // header, and ">, <" would add a second recipient to the same command.
    const struct {
        const char *entry;
        const char *checked;
    } cases[] = {
        {" a@example.org ", "a@example.org"}, {"a@example.org", "a@example.org"},
        {"a b@example.org", ""},              {"a@b@example.org", ""},
        {"no-at-sign", ""},                   {"@example.org", ""},
        {"a@", ""},                           {"a@example.org\r\nBcc: x@y.z", ""},
        {"a@example.org>, <x@y.z", ""},       {"a@exa\tmple.org", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::mail::checkedAddress(c.entry), c.checked) << c.entry;
}

TEST(MailAddress, HeaderTextsLoseLineBreaksAndAreEncoded)
{
    EXPECT_EQ(platform::mail::encodeHeaderText("Tools Tandrel: Poste 2: Connect"), "Tools Tandrel: Poste 2: Connect");
    // The carriage return and the line feed become one blank apiece, hence two blanks. The text
    // stays on one header line and "Bcc:" is read as part of it.
    EXPECT_EQ(platform::mail::encodeHeaderText("A\r\nBcc: x@y.z"), "A  Bcc: x@y.z");
    // Plain ASCII passes through unchanged, as in the first check. One accented letter is enough
    // for the whole text to be written as UTF-8 in base64.
    const std::string enc = platform::mail::encodeHeaderText("Application lancée");
    EXPECT_EQ(enc, "=?UTF-8?B?" + QByteArray("Application lancée").toBase64().toStdString() + "?=");
    // A long text is cut into words of at most 75 characters, never inside a character.
    const std::string longText = std::string(100, 'e') + "é" + std::string(100, 'e');
    // A long text is folded over several lines with one encoded word on each. Cutting the 10
    // characters of "=?UTF-8?B?" and the closing "?=" leaves the base64 of that word, which is
    // decoded by itself.
    for (const QByteArray &w : QByteArray::fromStdString(platform::mail::encodeHeaderText(longText)).split('\n')) {
        EXPECT_LE(w.trimmed().size(), 75);
        EXPECT_TRUE(QString::fromUtf8(QByteArray::fromBase64(w.trimmed().mid(10).chopped(2))).isValidUtf16());
    }
}

TEST_F(MailTest, NotificationsCarryRecipientsSubjectAndBody)
{
    testsmtp::Server server({});
    usePort(server.port());
    const std::string caption = PbTMailFacts().CaptionMain();
    const struct {
        const char *titre;
        const char *subject;
    } cases[] = {
        {"Tools Tandrel: Application lancée", "Tools Tandrel: Application lancée"},
        {"Tools Tandrel: Application fermée", "Tools Tandrel: Application fermée"},
        {"Tools Tandrel: Studio B: Déconnecté", "Tools Tandrel: Studio B: Déconnecté"},
        {"Tools Tandrel: Studio B: Connecté", "Tools Tandrel: Studio B: Connecté"},
        {"  ", "Tools Tandrel - 3.1 - Radio Été"}, // blank: the caption without "Vorlane: "
    };
    // One server serves all the cases, so its sessions add up. Waiting for one more at each pass
    // makes the last session that of the present case.
    size_t n = 0;
    for (const auto &c : cases) {
        // Blanks around an address and empty entries between semicolons are dropped, so this list
        // gives two recipients in their written order. The "|" in the message becomes a line break
        // in the body.
        notify(" a@example.org ;; b@example.org;", caption + "|second line", fromUtf8(c.titre));
        const auto sessions = server.waitSessions(++n);
        ASSERT_EQ(sessions.size(), n);
        const testsmtp::Session &s = sessions.back();
        EXPECT_THAT(s.rcpt, ElementsAre("<a@example.org>", "<b@example.org>"));
        EXPECT_EQ(s.from, "<noreply@example.org>");
        EXPECT_EQ(testsmtp::Server::header(s.data, "Subject"), QString::fromUtf8(c.subject));
        EXPECT_EQ(testsmtp::Server::header(s.data, "From"), "Vorlane Assistance <noreply@example.org>");
        EXPECT_FALSE(s.encrypted);
        const QStringList body = testsmtp::Server::bodyLines(s.data);
        const QString port = QString::number(server.port());
        EXPECT_THAT(body.mid(0, 5),
                    ElementsAre("Radio: Radio Été", "Poste: POSTE1", "OS: Debian 12", "Mémoire: 42 Mo", ""));
        EXPECT_TRUE(body[5].startsWith("Date du poste: ")) << body[5].toStdString();
        EXPECT_EQ(body[7], "Application démarrée depuis: 1 H 2 Min 5 Sec");
        EXPECT_THAT(body.mid(8),
                    ElementsAre("", "Application: C:\\Vorlane\\VN3_Tools_Tandrel.exe", "Version: 3.1.0", "",
                                "Port: " + port, "", "Message: Vorlane: Tools Tandrel - 3.1 - Radio Été",
                                "second line", ""));
    }
    EXPECT_EQ(log(), ""); // a successful notification logs nothing
}

TEST_F(MailTest, BlankRecipientListSendsAndLogsNothing)
{
    testsmtp::Server server({});
    usePort(server.port());
    for (const char *list : {"", "   "})
        notify(list, "x", "t");
    // The pause gives a connection made late the time to show before the count is read.
    QThread::msleep(50);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(log(), "");
}

TEST_F(MailTest, SecureModeUsesStartTlsWithVerifiedCertificateAndAccount)
{
    testsmtp::Certificate cert;
    ASSERT_TRUE(cert.ok);
    testsmtp::Server server({.offerStartTls = true}, &cert);
    usePort(server.port());
    useAccount(cert, 0600);
    // The option has to be switched on by hand, as SetUp turns it off.
    PbBSMTPS = true; // what the options' "SMTPS" box sets

    notify("a@example.org", "start", "Tools Tandrel: Application lancée");
    const auto sessions = server.waitSessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    const testsmtp::Session &s = sessions[0];
    EXPECT_TRUE(s.encrypted);
    // The first check says that the session was encrypted at some point. This one adds the order:
    // encryption was in place before the account's name and password were sent.
    EXPECT_TRUE(s.encryptedBeforeAuth);
    EXPECT_EQ(s.authUser, "compte@example.org");
    EXPECT_EQ(s.authPassword, Password);
    EXPECT_THAT(s.rcpt, ElementsAre("<a@example.org>"));
    EXPECT_THAT(s.data.toStdString(), Not(HasSubstr(Password)));
    EXPECT_THAT(log(), Not(HasSubstr(Password)));
    EXPECT_THAT(log(), Not(HasSubstr("Err:")));
}

TEST_F(MailTest, CredentialsNeverTravelInClearOrToAnUnverifiedServer)
{
    testsmtp::Certificate cert;
    ASSERT_TRUE(cert.ok);
    // PbBSMTPS stays off from SetUp, and yet an account with a server that offers no encryption
    // stops the mail. Mails without an account do go out in clear, as the notification test shows.
    const struct {
        const char *name;
        bool offerTls;
        bool trustCertificate;
    } cases[] = {
        {"server without STARTTLS", false, true},
        {"untrusted certificate", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        state::Frm_MainBis.ListeLogTemp.Clear();
        testsmtp::Server server({.offerStartTls = c.offerTls}, &cert);
        usePort(server.port());
        useAccount(cert, 0600, c.trustCertificate);
        notify("a@example.org", "start", "t");
        const auto sessions = server.waitSessions(1);
        // The server may have seen a session that broke off early. Whatever it saw must hold no
        // password, no mail data and no AUTH command, so the client has to give up before logging
        // in.
        for (const auto &s : sessions) {
            EXPECT_TRUE(s.authPassword.isEmpty());
            EXPECT_TRUE(s.data.isEmpty());
            EXPECT_THAT(s.transcript.toStdString(), Not(HasSubstr("AUTH")));
        }
        EXPECT_THAT(log(), HasSubstr("Err: Mail: Not sent |Sub: Frm_MainBis:EnvoiMail"));
        EXPECT_THAT(log(), Not(HasSubstr(Password)));
        EXPECT_NE(PbTErreur.Numero, 0);
    }
}

TEST_F(MailTest, PasswordFileOpenToOthersIsRefused)
{
    // The owner's rights may be read and write or read alone. A single right for the group (0640)
    // or for others (0606) is enough for a refusal.
    const struct {
        mode_t mode;
        bool accepted;
    } cases[] = {{0600, true}, {0400, true}, {0640, false}, {0644, false}, {0606, false}};
    for (const auto &c : cases) {
        std::string why;
        const std::string pwd = LireMotDePasseSMTP(writePassword(c.mode).toStdString(), why);
        // A refusal gives an empty password and a reason in the second argument, and an accepted
        // file leaves the reason empty. Callers can tell the two apart by either one. The reason
        // goes to the log, so it must not quote the password.
        EXPECT_EQ(pwd, c.accepted ? Password : "") << c.mode;
        EXPECT_EQ(why.empty(), c.accepted) << c.mode;
        EXPECT_THAT(why, Not(HasSubstr(Password)));
    }
    std::string why;
    // A missing file is reported in the same way as a refused one: nothing returned and a reason
    // given.
    EXPECT_EQ(LireMotDePasseSMTP(dir_.filePath("missing").toStdString(), why), "");
    EXPECT_FALSE(why.empty());

    // A refused file stops the mail before any connection.
    testsmtp::Certificate cert;
    ASSERT_TRUE(cert.ok);
    testsmtp::Server server({.offerStartTls = true}, &cert);
    usePort(server.port());
    useAccount(cert, 0644);
    notify("a@example.org", "start", "t");
    // One refused file leaves several lines: the reason with the mode wanted, the connection that
    // was not active when the mail was to go, and the mail not sent. The count of zero connections
    // shows that the server was not even contacted.
    EXPECT_THAT(log(), HasSubstr("(mode 0600))"));
    EXPECT_THAT(log(), HasSubstr("Source:Frm_MainBis:EnvoiMail:10"));
    EXPECT_THAT(log(), HasSubstr("Err: -2147418113: Connection to the server not active |Sub: Frm_MainBis:EnvoiMail:11"));
    EXPECT_THAT(log(), HasSubstr("Err: Mail: Not sent"));
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(MailTest, UnreachableServerIsLoggedWithinTheTimeOut)
{
    quint16 closedPort;
    {
        // Port 0 lets the system choose a free port. The probe stops listening at the end of the
        // block, so a connection to that port is refused at once, unlike the silent server, which
        // lets the client wait.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    testsmtp::Server silent({.silent = true});
    // A line is given just for the case without a server name. It also decides which step of
    // EnvoiMail the report must name: 10 when no server is set, 11 when a server was tried and
    // failed.
    const struct {
        const char *name;
        std::string host;
        quint16 port;
        const char *line;
    } cases[] = {
        {"refused", "127.0.0.1", closedPort, nullptr},
        {"never answers", "127.0.0.1", silent.port(), nullptr},
        {"no server set", "", 25,
         "Err: -2147418113: Connection to the server not active |Sub: Frm_MainBis:EnvoiMail:11"},
    };
    // The limits are short because two mails fail in each case, the notification and then the
    // report about it. If both waits are used up once per mail, that is 2 * (300 + 400) = 1400 ms,
    // under the 3000 allowed below.
    PbTMailSettings.DelaiConnexionMs = 300;
    PbTMailSettings.DelaiTransfertMs = 400;
    PbSEmailsTechniques = "tech@example.org"; // the report is mailed, and fails the same way
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the last error are emptied at each pass, otherwise lines and a number left
        // by the case before would satisfy the checks.
        state::Frm_MainBis.ListeLogTemp.Clear();
        PbTErreur = {};
        PbTMailSettings.ServeurSMTP = c.host;
        usePort(c.port);
        QElapsedTimer t;
        t.start();
        notify("a@example.org", "start", "t");
        EXPECT_LT(t.elapsed(), 3000);
        EXPECT_NE(PbTErreur.Numero, 0);
        // The connection error went to the error report under the procedure's context.
        EXPECT_THAT(log(), HasSubstr(c.line ? "Source:Frm_MainBis:EnvoiMail:10" : "Source:Frm_MainBis:EnvoiMail:11"));
        if (c.line)
            EXPECT_THAT(log(), HasSubstr(c.line));
        EXPECT_THAT(log(), HasSubstr("Err: Mail: Not sent |Sub: Frm_MainBis:EnvoiMail"));
        // This context is that of the report's own mail. Its presence shows that the second mail
        // was tried and failed too, without setting off a further report.
        EXPECT_THAT(log(), HasSubstr("|Sub: Frm_MainBis:EnvoiDuMail"));
        EXPECT_THAT(log(), Not(HasSubstr("Email: Sent:")));
        EXPECT_FALSE(EnvoiMailEnCours()); // a failed mail never blocks later ones
    }
}

TEST_F(MailTest, NestedNotificationIsDropped)
{
    // The server holds back its greeting for 300 ms and the timer fires after 30, so the second
    // call comes while the first is still waiting. It can do so because sending keeps the event
    // loop running.
    testsmtp::Server server({.greetingDelayMs = 300});
    usePort(server.port());
    bool nestedRan = false, busyInside = false;
    QTimer::singleShot(30, [&] {
        busyInside = EnvoiMailEnCours();
        notify("nested@example.org", "nested", "nested");
        nestedRan = true;
    });
    notify("a@example.org", "outer", "outer");
    // The timer's function uses local variables by reference and must have run by now. Had the
    // wait not run the event loop, nothing nested would have been tried and the checks below would
    // mean nothing.
    ASSERT_TRUE(nestedRan);
    EXPECT_TRUE(busyInside);
    const auto sessions = server.waitSessions(1);
    // A second session could arrive a little later than the first, so the count is read again
    // after a pause.
    QThread::msleep(50);
    ASSERT_EQ(server.sessions().size(), 1u);
    EXPECT_THAT(sessions[0].rcpt, ElementsAre("<a@example.org>"));
    // Once the first is done, the next goes out.
    notify("b@example.org", "after", "after");
    EXPECT_EQ(server.waitSessions(2).size(), 2u);
}

TEST_F(MailTest, TestMailShowsItsOutcomeInABox)
{
    testsmtp::Server server({});
    const struct {
        const char *name;
        bool reachable;
        int icon;
        const char *start;
    } cases[] = {
        {"sent", true, platform::ui::mb::Information, "Vérifiez dans votre boite mail"},
        {"failed", false, platform::ui::mb::Exclamation, "Un problème est survenu lors de l'envoi du mail."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        state::Frm_MainBis.ListeLogTemp.Clear();
        // An empty server name makes the mail fail without waiting for a time limit.
        PbTMailSettings.ServeurSMTP = c.reachable ? "127.0.0.1" : "";
        usePort(server.port());
        platform::ui::ScriptedBoxes boxes;
        EnvoiMail(true, "a@example.org", fromUtf8("Test d'envoi de mail."), "", true);
        ASSERT_EQ(boxes.asked().size(), 1);
        EXPECT_EQ(boxes.asked()[0].buttons, c.icon);
        EXPECT_TRUE(boxes.asked()[0].prompt.startsWith(QString::fromUtf8(c.start)));
        EXPECT_EQ(boxes.asked()[0].title, QString::fromUtf8("Vorlane: Tools Tandrel - 3.1 - Radio Été"));
        // This holds for the failed case as well: the box tells the user, and the "Not sent" line
        // of a notification is not written.
        EXPECT_THAT(log(), Not(HasSubstr("Err: Mail: Not sent")));
    }
    // Both cases used the same server, but the failed one had no server name, so a single session
    // is left. Without a title the subject is the caption less its "Vorlane: ", which the box's
    // title keeps.
    const auto sessions = server.waitSessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(testsmtp::Server::header(sessions[0].data, "Subject"), "Tools Tandrel - 3.1 - Radio Été");
}

TEST_F(MailTest, ErrorReportAndVersionNoticeGoToTheTechnicalRecipients)
{
    testsmtp::Server server({});
    usePort(server.port());
    PbSEmailsTechniques = "tech@example.org";

    EnvoiDuMailArgs report;
    report.EmailsTo = PbSEmailsTechniques;
    report.Message = "Err: 5: Invalid procedure call |Sub: X:Y 3";
    report.JoindreLog = true;
    // The mail goes through the seam, with the fields not set here left at their defaults.
    EnvoiDuMailSeam(report);
    auto sessions = server.waitSessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_THAT(sessions[0].rcpt, ElementsAre("<tech@example.org>"));
    EXPECT_EQ(testsmtp::Server::header(sessions[0].data, "From"), "Vorlane Assistance <noreply@example.org>");
    EXPECT_EQ(testsmtp::Server::header(sessions[0].data, "Subject"), "Tools Tandrel - 3.1 - Radio Été");
    QStringList body = testsmtp::Server::bodyLines(sessions[0].data);
    EXPECT_THAT(body.mid(0, 4), ElementsAre("Poste: POSTE1", "OS: Debian 12", "Mémoire: 42 Mo", "-"));
    EXPECT_THAT(body.mid(5), ElementsAre("Application: C:\\Vorlane\\VN3_Tools_Tandrel.exe", "Version: 3.1.0",
                                         "Port: " + QString::number(server.port()), "", "-",
                                         "Message: Err: 5: Invalid procedure call |Sub: X:Y 3", ""));
    // A report that was sent leaves a line with its message, whereas a version notice leaves none,
    // as the last check shows. The log is emptied between the two so that this line does not count
    // against the notice.
    EXPECT_THAT(log(), HasSubstr("Email: Sent: Err: 5: Invalid procedure call |Sub: X:Y 3"));

    state::Frm_MainBis.ListeLogTemp.Clear();
    EnvoiDuMailArgs notice;
    notice.EmailsTo = "tech@example.org;ops@example.org";
    notice.Message = "Version 3.1.0";
    notice.VersionMAJ = true;
    EnvoiDuMailSeam(notice);
    sessions = server.waitSessions(2);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_THAT(sessions[1].rcpt, ElementsAre("<tech@example.org>", "<ops@example.org>"));
    // The version flag changes the sender's name to one that carries the program's name, while the
    // address stays the same.
    EXPECT_EQ(testsmtp::Server::header(sessions[1].data, "From"),
              "Vorlane MAJ VN3_Tools_Tandrel <noreply@example.org>");
    EXPECT_EQ(log(), "");
}

TEST_F(MailTest, TechnicalMailFailureIsFramedAndEmptyListSendsNothing)
{
    PbTMailSettings.ServeurSMTP = "127.0.0.1";
    {
        // The port was free a moment ago and nobody listens on it any more, so the connection is
        // refused without a wait.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        usePort(probe.serverPort());
    }
    bool no = false;
    EnvoiDuMail(false, "", "Err: x", false, true, no, no);
    EXPECT_EQ(log(), ""); // no technical recipient: no mail, no line

    // With a recipient the same call does try to send, and the failure has to be told in the log,
    // under the procedure's context and without a "Sent" line.
    EnvoiDuMail(false, "tech@example.org", "Err: x", false, true, no, no);
    const std::vector<std::string> &lines = state::Frm_MainBis.ListeLogTemp.items();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_THAT(log(), HasSubstr("Err: Email:"));
    EXPECT_THAT(log(), HasSubstr(" |Sub: Frm_MainBis:EnvoiDuMail82"));
    EXPECT_THAT(log(), Not(HasSubstr("Email: Sent:")));
}

} // namespace
