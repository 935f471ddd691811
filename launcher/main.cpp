#include "foundation/Lib_Public.h"
#include "foundation/ProprietaireDuSite.h"
#include "launcher/Frm_Main_Launch.h"
#include "platform/paths/Paths.h"
#include "platform/system/ModeSecurise.h"
#include "platform/ui/Plateforme.h"

#include <QApplication>
#include <QFileInfo>

#include <cstring>
#include <filesystem>

int main(int argc, char **argv)
{
    // In secure mode, what its starter chose goes before Qt reads it.
    platform::system::OublierLeMilieuNonSur(&argc, argv);
    // Root runs only a site of its own, judged before anything of it is opened.
    // (The folder DossierDuLanceur gives, before the application is there.)
    // (On the bytes: a text would lose those of a name that is no UTF-8.)
    std::error_code ec;
    const std::string site =
        std::strchr(argv[0], '/') ? std::filesystem::absolute(argv[0], ec).lexically_normal().parent_path().string()
                                  : std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    if (!RootPeutLancerLeSite(site))
        return 1;
    // Without a display it can open, started by hand, it still runs.
    platform::ui::ChoisirPlateforme();
    platform::system::NePrendreQueLesPluginsDuSysteme();
    QApplication app(argc, argv);
    const std::string sansAffichage = platform::ui::LigneSansAffichage("Frm_Main_Launch", "the launcher");
    // Its few lines join the program's day log, whose upkeep is the program's.
    TraceLogSansEntretien();
    const QString dossier = DossierDuLanceur(QCoreApplication::arguments().value(0));
    // The site's drives are those of the program beside the launcher.
    if (dossier != QCoreApplication::applicationDirPath())
        platform::paths::UseProgramFolder(dossier.toStdString());
    if (!sansAffichage.empty())
        SignalerLanceur(dossier, QString::fromStdString(sansAffichage));
    return Frm_Main_Launch(dossier, QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')),
                           LireReglagesLanceur(dossier));
}
