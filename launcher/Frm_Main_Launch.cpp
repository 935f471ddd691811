#include "launcher/Frm_Main_Launch.h"

#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Folders.h"
#include "foundation/FichierPid.h"
#include "foundation/FormState.h"
#include "foundation/InstanceRule.h"
#include "foundation/Lib_Public.h"
#include "foundation/TexteCasse.h"
#include "foundation/WaitWithEvents.h"
#include "platform/ini/Ini.h"
#include "platform/paths/Paths.h"
#include "platform/system/Processes.h"
#include "platform/system/System.h"
#include "platform/text/Cp1252.h"
#include "platform/text/ShellWord.h"
#include "platform/ui/MessageBox.h"
#include "sitedata/FrmSetup_InitGeneral.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t AttenteMax = 600000;
// SIGKILL takes at once; this only bounds a process stuck in the kernel.
constexpr int32_t AttenteApresKill = 1000;

// A line of the launcher: on its standard error, and in the site's day log,
// where the operator reads what the night did (the launcher has no log of
// its own; the log folder beside the program when the site's is not there,
// as for the program).
void signaler(const QString &ligne)
{
    std::fprintf(stderr, "%s\n", ligne.toUtf8().constData());
    ErrorGuard g("Frm_Main_Launch:Signaler", ErrorGuard::Mode::Silent);
    g.run([&] {
        if (foundation::EstVide(Log_Tech_Folder))
            Log_Tech_Folder = DossierLogUtilisable();
        QDir().mkpath(QString::fromStdString(platform::paths::ToNativePath(Log_Tech_Folder)));
        TraceLog(-1, -1, -1, platform::text::fromQString(ligne));
        TraceLogForce(state::Frm_MainBis.ListeLogTemp, "Frm_Main_Launch");
    });
}

// Processes events until `ms` have passed on the clock's tick, never the
// wall clock (the restart runs in the night of the clock change), or until
// `fini` answers true.
// (A process's end gives no event here: it is looked at every 10 ms.)
void attendre(int64_t ms, const std::function<bool()> &fini = {})
{
    foundation::WaitWithEvents(ms > 0 ? ms : -1, fini, 10);
}

// The site is the program's, beside the launcher.
void prendreLeSite(const QString &dossierLanceur)
{
    DossierApplication = CheckRep(platform::text::fromQString(QFileInfo(dossierLanceur).absoluteFilePath()));
}

int32_t lireAttente(const std::string &fichier, const char *cle, int32_t defaut)
{
    const auto v = platform::ini::ReadValue(fichier, "Launcher", cle);
    if (!v)
        return defaut;
    bool ok = false;
    const int n = QString::fromStdString(*v).trimmed().toInt(&ok);
    return ok && n >= 0 && n <= AttenteMax ? n : defaut;
}

} // namespace

ReglagesLanceur LireReglagesLanceur(const QString &dossierLanceur)
{
    ReglagesLanceur r;
    const std::string fichier =
        QDir(dossierLanceur).filePath("Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel_Launcher.Ini").toStdString();
    r.AttenteAvantArret = lireAttente(fichier, "AttenteAvantArret", r.AttenteAvantArret);
    r.AttenteAvantLancement = lireAttente(fichier, "AttenteAvantLancement", r.AttenteAvantLancement);
    return r;
}

QString DossierDuLanceur(const QString &argv0)
{
    if (!argv0.contains(QLatin1Char('/')))
        return QCoreApplication::applicationDirPath();
    return QFileInfo(argv0).absolutePath();
}

QStringList ArgumentsProgramme(const QString &ligneDeCommande)
{
    QStringList a{QStringLiteral("/Base=Current")};
    if (ligneDeCommande.contains(QLatin1String("/Veille=True"), Qt::CaseInsensitive))
        a << QStringLiteral("/Veille=True");
    return a;
}

QString RefusProgramme(const QString &programme)
{
    return platform::system::RefusDeLancement(QFile::encodeName(programme).toStdString());
}

ResultatArret ArreterProgramme(const QString &programme, int32_t attenteMs)
{
    // The site's copy, whatever runtime folder it or this launcher has.
    const std::string dossier = platform::text::fromQString(QFileInfo(programme).absolutePath());
    const int64_t pid = LireFichierPid(dossier);
    if (pid == 0)
        return ResultatArret::AucunProgramme;
    const auto p = platform::system::ProcessHandle::Open(pid);
    if (!p || p->Ended())
        return ResultatArret::AucunProgramme;
    // The site's copy holds its lock: a copy that runs with a capability
    // (the right to bind the site's ports) hides its program file from its
    // own user, never that.
    if (!p->RunsImageOfThisUser(programme) && !(TientLeSite(pid, dossier) && p->OfThisUser())) {
        signaler(QStringLiteral("Warning: Frm_Main_Launch: le processus %1 du fichier pid n'est pas %2 de cet "
                                "utilisateur: laissé en marche")
                     .arg(pid)
                     .arg(programme));
        return ResultatArret::Laisse;
    }
    p->Signal(SIGTERM);
    attendre(attenteMs, [&] { return p->Ended(); });
    if (p->Ended())
        return ResultatArret::Termine;
    p->Signal(SIGKILL);
    attendre(AttenteApresKill, [&] { return p->Ended(); });
    return ResultatArret::Tue;
}

void SignalerLanceur(const QString &dossierLanceur, const QString &ligne)
{
    prendreLeSite(dossierLanceur);
    signaler(ligne);
}

int Frm_Main_Launch(const QString &dossierLanceur, const QString &ligneDeCommande, const ReglagesLanceur &reglages)
{
    // Every step ignores its errors and the next one runs.
    ErrorGuard g("Frm_Main_Launch:Form_Load", ErrorGuard::Mode::Silent);
    const QString programme = QDir(QFileInfo(dossierLanceur).absoluteFilePath()).filePath(NomProgrammeTandrel);
    prendreLeSite(dossierLanceur);
    foundation::Clock &horloge = foundation::Clock::current();
    bool lance = false;

    g.step(1, [&] { attendre(reglages.AttenteAvantArret); });
    int64_t debutArret = horloge.tickMs();
    g.step(2, [&] {
        debutArret = horloge.tickMs();
        ArreterProgramme(programme, reglages.AttenteAvantLancement);
    });
    g.step(3, [&] { attendre(reglages.AttenteAvantLancement - (horloge.tickMs() - debutArret)); });
    QStringList arguments;
    g.step(4, [&] { arguments = ArgumentsProgramme(ligneDeCommande); });
    g.step(6, [&] {
        if (!ligneDeCommande.contains(QLatin1String("/Test"), Qt::CaseInsensitive))
            return;
        const QString commande = programme + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        platform::ui::MsgBox(platform::text::toQString("Application \xE0 lancer: ") + commande,
                             platform::ui::mb::OKOnly | platform::ui::mb::Information,
                             QString::fromLatin1(CaptionLanceur));
    });
    g.step(7, [&] {
        const QString refus = RefusProgramme(programme);
        if (!refus.isEmpty()) {
            signaler(QStringLiteral("Err: Frm_Main_Launch: programme non lancé: %1: %2")
                         .arg(platform::text::ShellWord(programme), refus));
            return;
        }
        std::vector<std::string> args;
        for (const QString &a : arguments)
            args.push_back(a.toStdString());
        lance = platform::system::StartProgram(programme.toStdString(), args);
        if (!lance)
            signaler(QStringLiteral("Err: Frm_Main_Launch: lancement impossible: %1").arg(platform::text::ShellWord(programme)));
    });
    return lance ? 0 : 1;
}
