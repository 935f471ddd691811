#include "launcher/Frm_Main_Launch.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString dossier = QCoreApplication::applicationDirPath();
    return Frm_Main_Launch(dossier, QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')),
                           LireReglagesLanceur(dossier));
}
