#include "launcher/Frm_Main_Launch.h"

#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FichierPid.h"
#include "foundation/WaitWithEvents.h"
#include "platform/ini/Ini.h"
#include "platform/system/Processes.h"
#include "platform/system/System.h"
#include "platform/text/Cp1252.h"
#include "platform/ui/MessageBox.h"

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

void signaler(const QString &ligne) { std::fprintf(stderr, "%s\n", ligne.toUtf8().constData()); }

// Processes events until `ms` have passed on the clock's tick, never the
// wall clock (the restart runs in the night of the clock change), or until
// `fini` answers true.
// (A process's end gives no event here: it is looked at every 10 ms.)
void attendre(int64_t ms, const std::function<bool()> &fini = {})
{
    foundation::WaitWithEvents(ms > 0 ? ms : -1, fini, 10);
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

bool modifiableParDautres(const struct stat &st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }
bool proprietaireSur(const struct stat &st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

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

QStringList ArgumentsProgramme(const QString &ligneDeCommande)
{
    QStringList a{QStringLiteral("/Base=Current")};
    if (ligneDeCommande.contains(QLatin1String("/Veille=True"), Qt::CaseInsensitive))
        a << QStringLiteral("/Veille=True");
    return a;
}

QString RefusProgramme(const QString &programme)
{
    const QFileInfo info(programme);
    if (!info.isAbsolute())
        return QStringLiteral("chemin relatif");
    struct stat fichier {}, dossier {};
    if (::lstat(QFile::encodeName(programme).constData(), &fichier) != 0)
        return QStringLiteral("fichier absent");
    if (!S_ISREG(fichier.st_mode))
        return QStringLiteral("pas un fichier ordinaire");
    if ((fichier.st_mode & S_IXUSR) == 0)
        return QStringLiteral("non exécutable");
    if (!proprietaireSur(fichier))
        return QStringLiteral("fichier d'un autre utilisateur");
    if (modifiableParDautres(fichier))
        return QStringLiteral("fichier modifiable par le groupe ou les autres");
    if (::stat(QFile::encodeName(info.absolutePath()).constData(), &dossier) != 0)
        return QStringLiteral("dossier absent");
    if (!proprietaireSur(dossier))
        return QStringLiteral("dossier d'un autre utilisateur");
    if (modifiableParDautres(dossier))
        return QStringLiteral("dossier modifiable par le groupe ou les autres");
    return {};
}

ResultatArret ArreterProgramme(const QString &programme, int32_t attenteMs)
{
    // The site's copy, whatever runtime folder it or this launcher has.
    const int64_t pid = LireFichierPid(platform::text::fromQString(QFileInfo(programme).absolutePath()));
    if (pid == 0)
        return ResultatArret::AucunProgramme;
    const auto p = platform::system::ProcessHandle::Open(pid);
    if (!p || p->Ended())
        return ResultatArret::AucunProgramme;
    if (!p->RunsImageOfThisUser(programme)) {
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

int Frm_Main_Launch(const QString &dossierLanceur, const QString &ligneDeCommande, const ReglagesLanceur &reglages)
{
    // Every step ignores its errors and the next one runs.
    ErrorGuard g("Frm_Main_Launch:Form_Load", ErrorGuard::Mode::Silent);
    const QString programme = QDir(QFileInfo(dossierLanceur).absoluteFilePath()).filePath(NomProgrammeTandrel);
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
            signaler(QStringLiteral("Err: Frm_Main_Launch: programme non lancé: %1: %2").arg(programme, refus));
            return;
        }
        std::vector<std::string> args;
        for (const QString &a : arguments)
            args.push_back(a.toStdString());
        lance = platform::system::StartProgram(programme.toStdString(), args);
        if (!lance)
            signaler(QStringLiteral("Err: Frm_Main_Launch: lancement impossible: %1").arg(programme));
    });
    return lance ? 0 : 1;
}
