// The program's entry. For now it records where and when it started, reads
// its site, base and folders, writes them to its technical log and ends.
#include "foundation/Clock.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "mainwindow/DemarrageSite.h"
#include "platform/text/Cp1252.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("VN3_Tools_Tandrel");

    // Inside the program, paths keep the Windows form (a native absolute
    // folder is written with backslashes).
    DossierApplication =
        platform::text::fromQString(QCoreApplication::applicationDirPath().replace('/', '\\')) + "\\";
    DateDemarrageApplication = foundation::Clock::current().now();
    LigneDeCommande = platform::text::fromQString(QCoreApplication::arguments().mid(1).join(' '));

    // Until the site's folders are read, the lines wait in the buffer; the
    // log folder beside the program serves if the site names none.
    Log_Tech_Folder = DossierApplication + "Log\\Histo_VN3_Tools_Tandrel\\";
    TraceLog(-1, -1, -1, "----- D\xE9marrage de VN3_Tools_Tandrel -----");
    DemarrageSite();
    FrmSetupChargee = true;
    TraceLog(-1, -1, -1, "----- Fin de VN3_Tools_Tandrel -----");
    return 0;
}
