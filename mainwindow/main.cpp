// The program's entry. For now it records where and when it started, writes
// a start and an end line to its technical log and ends.
#include "foundation/Clock.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("VN3_Tools_Tandrel");

    DossierApplication = platform::text::fromQString(QCoreApplication::applicationDirPath()) + "/";
    DateDemarrageApplication = foundation::Clock::current().now();
    PbSFormatDate = "dd/MM/yyyy";
    PbSFormatHeure = "HH:MM:SS";

    // Until the site's folders are read, the log stays beside the program.
    Log_Tech_Folder = DossierApplication + "Log\\Histo_VN3_Tools_Tandrel\\";
    QDir().mkpath(QString::fromStdString(platform::paths::ToNativePath(Log_Tech_Folder)));
    FrmSetupChargee = true;

    TraceLog(-1, -1, -1, "----- D\xE9marrage de VN3_Tools_Tandrel -----");
    TraceLog(-1, -1, -1, "----- Fin de VN3_Tools_Tandrel -----");
    return 0;
}
