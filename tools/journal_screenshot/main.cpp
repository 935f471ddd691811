// Shows the journal grids as the main window lays them out (a tab control
// "Musique" / "Publicité" over the grids of one side), with a few rows sent
// and received, and saves the window as a PNG file.
// usage: journal_screenshot OUT.png [Source|Cible]
#include "codec/Tableur.h"
#include "foundation/JournalGrids.h"
#include "foundation/WindowServices.h"
#include "mainwindow/Frm_Main_Tableur.h"
#include "platform/system/ModeSecurise.h"
#include "platform/ui/SpreadView.h"
#include "platform/ui/TabControl.h"

#include <QApplication>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <string>

namespace {

// One identifier for each change shown: the first two mark the song changes, the last the
// campaign.
const char *const Guids[] = {"7C9E6679-7425-40DE-944B-E07FC1F90AE7", "9B2E64C1-1D8A-4C55-8E42-3A6F1B2C7D90",
                             "C4F2A1B3-55E0-4B7A-9D1E-0F8E2C6A4B11"};

// Needs the grids that InitGeneral_01_Tableur sets up, so main calls it after that and before the
// views sync. The accented letters are single Windows-1252 bytes; a hex escape swallows every hex
// digit after it, so a letter from a to f next to one would need a split literal.
void Rows()
{
    // A song with its artist, as a change context sends it, and the same rows
    // received on the other computer.
    const std::string song = "00004217000120000000Une chanson d'\xe9t\xe9                        LES INTERPR\xc8TES";
    for (int16_t grid : {journal::GrilleEnvoiMusique, journal::GrilleRecuMusique}) {
        // Only received rows name a sender; sent ones leave it empty.
        const std::string sender = grid == journal::GrilleRecuMusique ? "127.0.0.2" : "";
        TableurAjoutLigne(grid, journal::FeuilleMorceau, 1, -1, 19, Guids[0], "20261214084512",
                          "<Response:127.0.0.2:196><NoTandrel:0>", "", sender);
        TableurAjoutLigne(grid, journal::FeuilleMorceau, 1, 22, 3, Guids[0], "20261214084512", song, "", sender);
        TableurAjoutLigne(grid, journal::FeuilleMorceau, 1, 20, 3, Guids[0], "20261214084512",
                          "00012LES INTERPR\xc8TES                 O", "", sender);
        TableurAjoutLigne(grid, journal::FeuilleMorceau, 1, 23, 4, Guids[0], "20261214084512",
                          "<CleInf:00004217><CleSup:00004217><NoCle:0>", "", sender);
        TableurAjoutLigne(grid, journal::FeuilleMorceau, 1, -1, 20, Guids[0], "20261214084512",
                          "<Response:127.0.0.2:196><NbMessages:3><Ref:0-1-1>", "", sender);
        TableurAjoutLigne(grid, journal::FeuilleMorceau, 2, 22, 3, Guids[1], "20261214084630",
                          "00004218000120000000Deuxi\xe8me titre", "", sender);
    }
    // Added to the sending side alone, so with "Cible" this row is not in the grid shown.
    TableurAjoutLigne(journal::GrilleEnvoiPublicite, journal::FeuilleCampagne, 1, 5, 3, Guids[2], "20261214084701",
                      "CL000012CA0042Campagne d'hiver", "");
}

} // namespace

int main(int argc, char **argv)
{
    // Both calls come before QApplication, whose constructor already reads the environment and
    // loads the platform plugin.
    platform::system::OublierLeMilieuNonSur(&argc, argv);
    platform::system::NePrendreQueLesPluginsDuSysteme();
    QApplication app(argc, argv);
    // Tested after QApplication has taken its own options out of argv: with "-platform offscreen
    // a.png", argv[1] is a.png by now.
    if (argc < 2) {
        std::fprintf(stderr, "usage: journal_screenshot OUT.png [Source|Cible]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Any other word, or none, gives the Source side.
    const bool cible = argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("Cible");

    InitGeneral_01_Tableur();
    Rows();

    // The main window's page: 11775 x 7215 twips at 15 twips a pixel.
    QWidget window;
    window.setWindowTitle(cible ? QStringLiteral("Journal : Cible") : QStringLiteral("Journal : Source"));
    // 11775 / 15 = 785 and 7215 / 15 = 481.
    window.resize(785, 481);
    auto *tabs = new platform::ui::TabControl(&window);
    tabs->setGeometry(4, 4, 777, 449);
    const int first = cible ? journal::GrilleRecuMusique : journal::GrilleEnvoiMusique;
    auto *musique = new platform::ui::SpreadView(state::fpSpreadMain[static_cast<size_t>(first)]);
    // Relies on each side's advertising grid standing right after its music grid in fpSpreadMain.
    auto *publicite = new platform::ui::SpreadView(state::fpSpreadMain[static_cast<size_t>(first + 1)]);
    tabs->addTab(musique, QStringLiteral("Musique"));
    tabs->addTab(publicite, QString::fromUtf8("Publicité"));
    LookFenetre(&window);
    musique->syncNow();
    publicite->syncNow();
    // Sheets count from 1, tabs from 0.
    musique->tabs()->setCurrentIndex(journal::FeuilleMorceau - 1);
    window.show();

    // Stays 1 unless the save succeeds.
    int status = 1;
    // Fires only once exec runs, leaving the window 300 ms to be laid out and painted. The
    // captured locals outlive it, as main waits in exec.
    QTimer::singleShot(300, &window, [&] {
        // The suffix of the name picks the image format, so a name without a known one fails.
        status = window.grab().save(out) ? 0 : 1;
        if (status != 0)
            std::fprintf(stderr, "journal_screenshot: cannot write %s\n", argv[1]);
        // Reached after a failed save too; otherwise exec would go on waiting with the window
        // open.
        app.quit();
    });
    app.exec();
    return status;
}
