// Shows the options dialog as the program lays it out, its store filled as a
// site's options file would fill it (three peers with their station pairs,
// one of them active and connected, two listeners), and saves its pages
// "Général", "Emission", "Réception" and "Log" as PNG files.
// usage: frmsetup_screenshot OUT_DIR
#include "foundation/FormState.h"
#include "foundation/WindowServices.h"
#include "options/FrmSetup.h"
#include "options/FrmSetup_Options.h"
#include "platform/system/ModeSecurise.h"
#include "platform/ui/TabControl.h"
#include "sitedata/FrmSetup_InitGeneral.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

// Writes into the shared state::FrmSetup store rather than into widgets; main calls this before it
// constructs the dialog.
void Remplir()
{
    auto &f = state::FrmSetup;
    FrmSetup_InstallerGestionnaires();
    FrmSetup_InitListes();
    f.TexteComputerNameAdresse = {"STUDIO-A", "192.168.10.21"};
    const char *const parametres[11] = {"5000", "0", "0", "5", "0", "0", "0", "0", "0", "0", "32"};
    for (int i = 0; i < 11; ++i)
        f.TexteParametre[static_cast<size_t>(i)].SetText(parametres[i]);
    for (int i : {1, 6, 9})
        f.CheckSettings[static_cast<size_t>(i)].SetValue(1);
    f.TexteEmailsAdresses.SetText("exploitation@radio.test");
    f.CheckEmail[2].SetValue(1);
    // Gives each row a default label and port first, "Cible 01" for i = 0. The peers loop below
    // then replaces label and address only, so the three peers keep port 200.
    for (int i = 0; i < state::FrmSetupState::NbTandrel; ++i) {
        char libelle[16];
        std::snprintf(libelle, sizeof libelle, "Cible %02d", i + 1);
        f.TexteUDPLibOut[static_cast<size_t>(i)].SetText(libelle);
        f.TexteUDPPortOut[static_cast<size_t>(i)].SetText("200");
    }
    // Each entry of paires is a {source, target} couple of list indexes, and {0, 0} selects entry
    // 0 on both sides. In "R\xe9gie" the escape ends at the g; a letter from a to f put right
    // after it would be read as part of the number.
    const struct {
        int peer;
        const char *libelle, *adresse;
        int paires[3][2];
    } peers[] = {{0, "Studio B", "192.168.10.22", {{1, 1}, {2, 2}, {0, 0}}},
                 {1, "R\xe9gie Nord", "192.168.20.5", {{1, 3}, {0, 0}, {0, 0}}},
                 {2, "Secours", "secours.radio.test", {{1, 1}, {2, 2}, {3, 3}}}};
    for (const auto &p : peers) {
        const auto k = static_cast<size_t>(p.peer);
        f.TexteUDPLibOut[k].SetText(p.libelle);
        f.TexteUDPIPOut[k].SetText(p.adresse);
        // The combo arrays are indexed by pair first and by peer second, the reverse of the peers
        // table.
        for (size_t j = 0; j < 3; ++j) {
            f.ComboStationSource[j][k].SetListIndex(p.paires[j][0]);
            f.ComboStationCible[j][k].SetListIndex(p.paires[j][1]);
        }
    }
    // Peer 0 active and answering: its row locked, "Connecté" ticked.
    for (auto *c : {&f.TexteUDPIPOut[0], &f.TexteUDPPortOut[0]}) {
        c->Enabled = false;
        c->Locked = true;
    }
    for (size_t j = 0; j < state::FrmSetupState::NbPaires; ++j)
        f.ComboStationSource[j][0].Enabled = f.ComboStationCible[j][0].Enabled = false;
    f.CheckReseauOut[0].SetValue(1);
    f.CheckReseauOutConnected[0].SetValue(1);
    for (auto &c : f.CheckReseauOutConnected)
        c.Enabled = false;
    f.TexteUDPIPInLocal[0].SetText("192.168.10.21");
    f.TexteUDPIPInDistant[0].SetText("192.168.10.21");
    f.CheckReseauInAdresseIPDuPosteLocal[0].SetValue(1);
    f.CheckReseauInAdresseIPDuPosteDistant[0].SetValue(1);
    f.TexteSourcesAcceptees.SetText("192.168.10.30; 192.168.10.31");
    f.ListeReception[1].AddItem("14:02:11:204 |192.168.10.22:200 |01010022---19G7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    f.ListeReception[0].AddItem("14:02:11:530 |192.168.10.22 |Traitement termin\xe9<CleGUID:7C9E6679-7425-40DE-944B-E07FC1F90AE7>");
    f.ListeLog.AddItem("14:02:09:001 :       :    0:FrmSetup: Form_Load: Start");
    f.ListeLog.AddItem("14:02:09:120 :       :  119:FrmSetup: Form_Load: End");
    // Cleared last, so that whatever the filling did to the flag, the dialog starts with no change
    // pending.
    PbBOptionsModifiees = false;
}

} // namespace

int main(int argc, char **argv)
{
    // Both calls must precede QApplication, whose constructor reads the environment and loads the
    // platform plugin.
    platform::system::OublierLeMilieuNonSur(&argc, argv);
    platform::system::NePrendreQueLesPluginsDuSysteme();
    QApplication app(argc, argv);
    // Tested after QApplication has taken its own options, such as -platform, out of argc and
    // argv, so argv[1] is the folder.
    if (argc < 2) {
        std::fprintf(stderr, "usage: frmsetup_screenshot OUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    Remplir();

    FrmSetup f;
    f.setWindowTitle("Options: Vorlane: Tools Tandrel - 2026.1214.0900");
    LookFenetre(&f);
    f.SftTabsOptions->setCurrentIndex(0);
    f.show();

    // options is the index of the outer tab, reseau that of the inner one: Emission and Réception
    // share outer tab 1 and differ by inner tab 0 or 1.
    const struct {
        int options, reseau;
        const char *fichier;
    } pages[] = {{0, 1, "frmsetup-general.png"},
                 {1, 0, "frmsetup-emission.png"},
                 {1, 1, "frmsetup-reception.png"},
                 {2, 1, "frmsetup-log.png"}};
    int status = 0;
    // The pages are grabbed from inside the event loop, 300 ms after it is asked for, once the
    // window has had time to show. The captured locals outlive the call because app.exec() returns
    // before main does.
    QTimer::singleShot(300, &f, [&] {
        for (const auto &p : pages) {
            f.SftTabsOptions->setCurrentIndex(p.options);
            f.SftTabsReseauUDP->setCurrentIndex(p.reseau);
            // Lets the layout and paint events caused by the tab change run before the grab.
            QApplication::processEvents();
            const QString chemin = out.filePath(p.fichier);
            // A page that cannot be written, for instance because OUT_DIR does not exist, sets
            // status 1 but does not stop the pages after it.
            if (!f.grab().save(chemin)) {
                std::fprintf(stderr, "frmsetup_screenshot: cannot write %s\n", qPrintable(chemin));
                status = 1;
            }
        }
        app.quit();
    });
    app.exec();
    return status;
}
