#include "foundation/Lib_Public.h"
#include "foundation/ProprietaireDuSite.h"
#include "launcher/Frm_Main_Launch.h"
#include "platform/paths/Paths.h"

#include <QApplication>
#include <QFileInfo>

#include <filesystem>

int main(int argc, char **argv)
{
    // Root goes on as the site's owner before anything of the site is opened.
    // (The folder DossierDuLanceur gives, before the application is there.)
    const QString argv0 = QFile::decodeName(argv[0]);
    std::error_code ec;
    const std::string site = argv0.contains(QLatin1Char('/'))
                                 ? QFile::encodeName(QFileInfo(argv0).absolutePath()).toStdString()
                                 : std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    if (!DevenirProprietaireDuSite(site, argv))
        return 1;
    // The program it starts was not started by root.
    LigneDemarreParRoot();
    QApplication app(argc, argv);
    // Its few lines join the program's day log, whose upkeep is the program's.
    TraceLogSansEntretien();
    const QString dossier = DossierDuLanceur(QCoreApplication::arguments().value(0));
    // The site's drives are those of the program beside the launcher.
    if (dossier != QCoreApplication::applicationDirPath())
        platform::paths::UseProgramFolder(dossier.toStdString());
    return Frm_Main_Launch(dossier, QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')),
                           LireReglagesLanceur(dossier));
}
