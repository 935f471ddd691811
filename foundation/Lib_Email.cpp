/*
 * Builds plain-text mails about the computer and the program and sends each in one SMTP session.
 * EnvoiMail and EnvoiDuMail fill a message step by step under an ErrorGuard, then hand it with a
 * fresh client to exchange, which connects, sends and disconnects. Settings come from
 * PbTMailSettings and the PbBSMTPS switch, facts from PbTMailFacts. Body and subject are put
 * together in Windows-1252 and become UTF-8 on entering the message; error texts go the other way
 * for the log. The busy flag covers EnvoiMail alone: a call made while one runs is dropped.
 */
#include "foundation/Lib_Email.h"

#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/MailSeam.h"
#include "foundation/WindowServices.h"
#include "foundation/WaitWithEvents.h"
#include "platform/mail/SmtpClient.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QFile>
#include <QString>

#include <cmath>

namespace pm = platform::mail;

namespace {

bool busy = false; // a notification is being prepared and sent

const char *const CRLF = "\r\n";

// An empty text counts as blank too; a tab does not, as only spaces are skipped.
bool blank(const std::string &s) { return s.find_first_not_of(' ') == std::string::npos; }

// Makes the same choice between the two ports as serverSettings, so that the mail body names the
// port the session uses.
std::string portText() { return std::to_string(PbBSMTPS ? PbTMailSettings.PortSMTPS : PbTMailSettings.PortSMTP); }

std::string nowText()
{
    return foundation::Clock::current().now().toString("dd/MM/yyyy HH:mm:ss").toStdString();
}

// Body lines joined by CR LF, with one more line break at the end, in UTF-8.
template <size_t N>
std::string corps(const std::string (&lines)[N])
{
    std::string body;
    for (const std::string &l : lines)
        body += l + CRLF;
    // Converted once, after the joining: a line handed over already in UTF-8 would be encoded
    // twice.
    return platform::text::toUtf8(body);
}

std::string programPath()
{
    return DossierApplication + PbTMailFacts().NomProgramme() + ".exe";
}

// The main window's caption without any "Vorlane: ", ignoring case.
std::string defaultSubject()
{
    QString c = platform::text::toQString(PbTMailFacts().CaptionMain());
    c.remove(QStringLiteral("Vorlane: "), Qt::CaseInsensitive);
    return platform::text::fromQString(c);
}

// Entries split at ";"; blank ones skipped, the others trimmed and checked.
// A refused entry is logged and left out.
std::vector<pm::Recipient> recipients(std::string list)
{
    // The closing ";" lets the loop find the last entry like the others: "a;b" is read as "a;b;".
    // An empty list becomes ";", whose single blank entry is skipped, so the result is empty.
    if (list.empty() || list.back() != ';')
        list += ';';
    std::vector<pm::Recipient> out;
    size_t start = 0;
    for (size_t p = list.find(';'); p != std::string::npos; start = p + 1, p = list.find(';', start)) {
        const std::string entry = list.substr(start, p - start);
        if (blank(entry))
            continue;
        const std::string a = pm::checkedAddress(platform::text::toUtf8(entry));
        if (a.empty()) {
            std::string shown = entry;
            // Control characters become spaces, so that a refused entry holding a line break still
            // takes one log line.
            for (char &c : shown)
                if (static_cast<unsigned char>(c) < 0x20)
                    c = ' ';
            TraceLog(-1, -1, -1, platform::text::fromUtf8("Err: Mail: Adresse refusée: ") + shown);
            continue;
        }
        out.push_back({a, a});
    }
    return out;
}

pm::Server serverSettings()
{
    const MailSettings &s = PbTMailSettings;
    pm::Server srv;
    srv.host = s.ServeurSMTP;
    // Port and encryption follow the same switch and must change together.
    srv.port = PbBSMTPS ? s.PortSMTPS : s.PortSMTP;
    srv.secure = PbBSMTPS;
    srv.user = platform::text::toUtf8(s.CompteSMTP);
    if (!s.FichierAutoritesSMTP.empty())
        srv.caFile = QFile::encodeName(platform::text::toQString(platform::paths::ToNativePath(s.FichierAutoritesSMTP)))
                         .toStdString();
    srv.connectTimeoutMs = s.DelaiConnexionMs;
    srv.transferTimeoutMs = s.DelaiTransfertMs;
    // Lets the client have pending events processed during a session. Such an event may ask for
    // another notification, which is why EnvoiMail tests busy.
    srv.eventPass = [] { foundation::ProcessPendingEvents(); };
    return srv;
}

// Connects with the account's password read from its file just now, so that
// it stays in memory no longer than the session.
pm::Result connectWithAccount(pm::SmtpClient &client)
{
    pm::Server srv = client.server();
    // Without an account name no password file is read. When the reading gives a cause, the
    // attempt ends here, before any connection, and the cause becomes the error's description.
    if (!srv.user.empty()) {
        std::string why;
        srv.password = LireMotDePasseSMTP(PbTMailSettings.FichierMotDePasseSMTP, why);
        if (!why.empty())
            return {false, pm::ErrSettings, why};
    }
    client.setServer(srv);
    pm::Result r = client.connect();
    srv.password.assign(srv.password.size(), '\0');
    return r;
}

// `line` is the statement number of the failing step, not a source line. The description is
// converted from UTF-8 because the log and the error record hold Windows-1252.
void recordError(const pm::Result &r, int line)
{
    PbTErreur.Numero = r.number;
    PbTErreur.Description = platform::text::fromUtf8(r.description);
    PbTErreur.Source = "clSmtp";
    PbTErreur.Ligne = line;
}

// One exchange: connect, send, disconnect. Each failing step takes the
// send-failure path: the error is recorded, the session closed, and a
// connection that is not active is logged here; any other error goes to
// `other` with the step's statement number. Answers whether a step failed.
template <class Other>
bool exchange(pm::SmtpClient &client, const pm::Message &msg, int firstLine, const std::string &procedure,
              Other &&other)
{
    bool failed = false;
    // The error is recorded before `other` runs, so that a handler which ignores its arguments can
    // still rely on PbTErreur. The result of this disconnect is dropped, which keeps the first
    // cause in the record.
    auto fail = [&](int line, const pm::Result &r) {
        recordError(r, line);
        failed = true;
        client.disconnect();
        if (r.number == pm::ErrConnectionNotActive)
            TraceLog(-1, -1, -1,
                     "Err: -2147418113: Connection to the server not active |Sub: Frm_MainBis:" + procedure + ":" +
                         std::to_string(line));
        else
            other(line, r);
    };
    // A failed step does not end the exchange: send and disconnect still run, and each may fail
    // and report in turn. PbTErreur then holds the last failure, while `failed` stays true from
    // the first. With firstLine 10 the three steps count as 10, 11 and 12.
    pm::Result r = connectWithAccount(client);
    if (!r.ok)
        fail(firstLine, r);
    r = client.send(msg);
    if (!r.ok)
        fail(firstLine + 1, r);
    r = client.disconnect();
    if (!r.ok)
        fail(firstLine + 2, r);
    // The client gets its settings back with an empty password. This has to come after the last
    // step, since the session may need the password until then.
    pm::Server srv = client.server();
    srv.password.assign(srv.password.size(), '\0');
    srv.password.clear();
    client.setServer(srv);
    return failed;
}

std::string numberText(int32_t n) { return std::to_string(n); }

// Lowers the flag on every way out of EnvoiMail, early return and exception included. It must be
// created after the test of busy: made earlier, a dropped call would lower the flag of the one
// still running.
struct LowerBusy {
    ~LowerBusy() { busy = false; }
};

// Registers the mail handler while this unit's statics are initialised; the comma expression only
// gives the constant a value.
[[maybe_unused]] const bool installed = (InstallMailProcedures(), true);

} // namespace

bool EnvoiMailEnCours() { return busy; }

std::string DureeEnTexte(double secondes)
{
    // For example 93784 seconds give 1563 minutes and 4 seconds, then 26 hours and 3 minutes, then
    // 1 day and 2 hours: "1 J 2 H 3 Min 4 Sec". Hours are written whenever there are days, even 0,
    // so 86400 gives "1 J 0 H 0 Min 0 Sec".
    int64_t s = static_cast<int64_t>(std::nearbyint(secondes)); // a half goes to the even neighbour
    int64_t m = s / 60, h = 0, j = 0;
    s %= 60;
    if (m >= 60) {
        h = m / 60;
        m %= 60;
        if (h > 23) {
            j = h / 24;
            h %= 24;
        }
    }
    std::string out;
    if (j > 0)
        out = std::to_string(j) + " J " + std::to_string(h) + " H ";
    else if (h > 0)
        out = std::to_string(h) + " H ";
    return out + std::to_string(m) + " Min " + std::to_string(s) + " Sec";
}

void EnvoiMail(bool ModeTest, const std::string &EmailsTo, const std::string &ChaineMessage, const std::string &Titre,
               bool EnvoiMailTechniqueVN)
{
    if (busy)
        return;
    busy = true;
    LowerBusy lower;
    bool failed = false;
    ErrorGuard g("Frm_MainBis:EnvoiMail");

    // Blank recipients end the call unless the technical mail is asked for.
    if (!EnvoiMailTechniqueVN && blank(EmailsTo))
        return;

    pm::Message msg;
    pm::SmtpClient client;
    const MailFacts &f = PbTMailFacts();
    g.step(3, [&] {
        msg.date = foundation::Clock::current().now();
        msg.fromName = "Vorlane Assistance";
        msg.fromAddress = PbTMailSettings.AdresseExpediteur;
    });
    g.step(4, [&] { msg.to = recipients(EmailsTo); });
    std::string uptimePoste, uptimeApplication;
    g.step(5, [&] {
        // Milliseconds to seconds: 90500 gives 90.5, rounded to 90, so "1 Min 30 Sec".
        uptimePoste = DureeEnTexte(static_cast<double>(TickCountMilliSec()) / 1000.0);
        uptimeApplication = DureeEnTexte(
            static_cast<double>(DateDemarrageApplication.secsTo(foundation::Clock::current().now())));
    });
    g.step(6, [&] {
        std::string message = ChaineMessage;
        // Each "|" of the message stands for a line break. The search resumes two characters on,
        // just past the CR LF put in: "a|b" becomes "a", CR LF, "b".
        for (size_t p = message.find('|'); p != std::string::npos; p = message.find('|', p + 2))
            message.replace(p, 1, CRLF);
        // Accented literals go through fromUtf8 so that the whole array is Windows-1252, as corps
        // expects.
        const std::string lines[] = {
            "Radio: " + f.RadioName(),
            "Poste: " + f.ComputerName(),
            "OS: " + f.OSDisplayString(),
            platform::text::fromUtf8("Mémoire: ") + std::to_string(f.MemoryUsage()) + " Mo",
            "",
            "Date du poste: " + nowText(),
            platform::text::fromUtf8("Poste démarré depuis: ") + uptimePoste,
            platform::text::fromUtf8("Application démarrée depuis: ") + uptimeApplication,
            "",
            "Application: " + programPath(),
            "Version: " + f.VersionApplication(),
            "",
            "Port: " + portText(),
            "",
            "Message: " + message,
        };
        msg.text = corps(lines);
    });
    g.step(7, [&] { msg.subject = platform::text::toUtf8(blank(Titre) ? defaultSubject() : Titre); });
    g.step(8, [&] { client.setServer(serverSettings()); });

    // The handler needs no arguments: exchange has already put the error in PbTErreur.
    failed = exchange(client, msg, 10, "EnvoiMail",
                      [](int, const pm::Result &) { RapportErreur("Frm_MainBis:EnvoiMail"); });

    g.step(13, [&] {
        const QString title = platform::text::toQString(f.CaptionMain());
        // A test answers the user with a box either way; an ordinary notification logs its failure
        // and says nothing on success.
        if (ModeTest) {
            if (failed)
                AfficherMessageBox(QStringLiteral("Un problème est survenu lors de l'envoi du mail.\r\n\r\n"
                                                  "Vérifiez votre paramétrage."),
                                   platform::ui::mb::Exclamation, title, OrigineBoite::Personne);
            else
                AfficherMessageBox(QStringLiteral("Vérifiez dans votre boite mail si vous recevez bien ce mail "
                                                  "de test.\r\n\r\nPensez à vérifier dans vos spams."),
                                   platform::ui::mb::Information, title, OrigineBoite::Personne);
        } else if (failed) {
            TraceLog(-1, -1, -1, "Err: Mail: Not sent |Sub: Frm_MainBis:EnvoiMail");
        }
    });
}

// Of the flags only VersionMAJ counts here, and it is read, not changed, though passed by
// reference. The unnamed parameters have no effect.
void EnvoiDuMail(bool, const std::string &EmailsTo, const std::string &Message, bool, bool, bool &VersionMAJ, bool &)
{
    // No technical recipient configured: no technical mail.
    if (blank(EmailsTo))
        return;
    ErrorGuard g("Frm_MainBis:EnvoiDuMail");
    const MailFacts &f = PbTMailFacts();
    pm::Message msg;
    pm::SmtpClient client;
    g.step(2, [&] {
        const std::string lines[] = {
            "Poste: " + f.ComputerName(),
            "OS: " + f.OSDisplayString(),
            platform::text::fromUtf8("Mémoire: ") + std::to_string(f.MemoryUsage()) + " Mo",
            "-",
            "Date du poste: " + nowText(),
            "Application: " + programPath(),
            "Version: " + f.VersionApplication(),
            "Port: " + portText(),
            "",
            "-",
            "Message: " + Message,
        };
        msg.text = corps(lines);
    });
    g.step(3, [&] { msg.date = foundation::Clock::current().now(); });
    g.step(4, [&] {
        // The program name is converted because the sender's name goes into the message as UTF-8.
        msg.fromName = VersionMAJ ? "Vorlane MAJ " + platform::text::toUtf8(f.NomProgramme()) : "Vorlane Assistance";
        msg.fromAddress = PbTMailSettings.AdresseExpediteur;
    });
    g.step(5, [&] { msg.to = recipients(EmailsTo); });
    g.step(6, [&] { msg.subject = platform::text::toUtf8(defaultSubject()); });
    g.step(7, [&] { client.setServer(serverSettings()); });

    // Steps count from 81, so a refused send is logged as "EnvoiDuMail82".
    const bool failed = exchange(client, msg, 81, "EnvoiDuMail", [](int line, const pm::Result &r) {
        TraceLogEncadre(-1, -1, -1,
                        "Err: Email:" + numberText(r.number) + ": " + platform::text::fromUtf8(r.description) +
                            " |Sub: Frm_MainBis:EnvoiDuMail" + std::to_string(line),
                        "=");
    });

    g.step(9, [&] {
        // A version notice that went out leaves no line in the log; other mails do.
        if (!VersionMAJ && !failed)
            TraceLog(-1, -1, -1, "Email: Sent: " + Message);
    });
}

void InstallMailProcedures()
{
    // The fields are passed one by one in EnvoiDuMail's parameter order; several neighbours are
    // bool, so a swap would still compile.
    SetEnvoiDuMailHandler([](EnvoiDuMailArgs &a) {
        EnvoiDuMail(a.ModeTest, a.EmailsTo, a.Message, a.EnvoiMailTechniqueVN, a.JoindreLog, a.VersionMAJ,
                    a.MailDeControle);
    });
}
