#include "foundation/Lib_Public.h"
#include "launcher/Frm_Main_Launch.h"
#include "platform/paths/Paths.h"

#include <QApplication>

int main(int argc, char **argv)
{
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
