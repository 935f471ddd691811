#pragma once
// A site in a temporary tree: drive C is <tmp>/C, the program folder is
// C:\Prog\ (so the global configuration file is C:\Prog\Settings\VN3_Config.ini).
// The run's globals are put back between tests; the end-at-once and the
// splash are recorded instead of acted.
#include "../foundation/FileTreeFixture.h"

#include "platform/text/Cp1252.h"
#include "platform/ui/MessageBox.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/SystemInfo.h"
#include "platform/ini/Ini.h"
#include "sitedata/Lib_Site.h"

#include <initializer_list>
#include <utility>

class SiteFixture : public FileTreeFixture {
protected:
    void SetUp() override
    {
        FileTreeFixture::SetUp();
        ResetSitePourTests();
        CodeOS = 10;
        ModeIDE = false;
        LigneDeCommande.clear();
        PbIDefaultNoBase = -1;
        PbIChoixBase = -1;
        IndexBaseCourante = 0;
        PbBFeuilleModaleAffichee = false;
        PbSFeuilleModaleOrigine.clear();
        state::Frm_Main.Caption = "Vorlane: Tools Tandrel - test";
        state::Frm_Main.ListeIncidents.Clear();
        DossierConfig.clear();
        TableDossiersSons = {};
        ListeDossiersSonsVerifies.clear();
        fins = 0;
        splash.clear();
        site_seams::DefinirFinImmediate([this] { ++fins; });
        site_seams::DefinirAfficherSplash([this](bool v) { splash.push_back(v); });
        site_seams::DefinirDialogueChoixBase(nullptr);
    }
    void TearDown() override
    {
        site_seams::DefinirFinImmediate(nullptr);
        site_seams::DefinirAfficherSplash(nullptr);
        site_seams::DefinirDialogueChoixBase(nullptr);
        ResetSitePourTests();
        CodeOS = 10;
        FileTreeFixture::TearDown();
    }

    // Settings keys into a native file: {section, key, value}.
    struct Cle {
        std::string section, cle, valeur;
    };
    static void ini(const std::string &native, std::initializer_list<Cle> cles)
    {
        QDir().mkpath(QString::fromStdString(native.substr(0, native.rfind('/'))));
        for (const Cle &c : cles)
            ASSERT_TRUE(platform::ini::WriteValue(native, c.section, c.cle, c.valeur)) << native;
    }
    static std::string lire(const std::string &native, const std::string &section, const std::string &cle)
    {
        return platform::ini::ReadValue(native, section, cle).value_or("<absent>");
    }

    std::string config() const { return onC("Prog/Settings/VN3_Config.ini"); }
    // The native system file of a configuration folder under C:\.
    std::string systeme(const std::string &dossier) const { return onC(dossier + "/VN3_Systeme.ini"); }

    // A site of n bases, base b configured in C:\Cfg<b>\, labelled "Base <letter>"
    // in its own section, "Site" naming base `courante` (1-based; 0: none).
    void siteDeBases(int n, int courante)
    {
        ini(config(), {{"Site", "NbBase", std::to_string(n)}});
        if (courante > 0)
            ini(config(), {{"Site", "Dossier_Config_Global", "C:\\Cfg" + std::to_string(courante) + "\\"}});
        for (int b = 1; b <= n; ++b) {
            const std::string nn = std::string(b < 10 ? "0" : "") + std::to_string(b);
            ini(config(), {{"Base_" + nn, "Dossier_Config_Global", "C:\\Cfg" + std::to_string(b) + "\\"}});
            ini(systeme("Cfg" + std::to_string(b)),
                {{"Base_" + nn, "Lib", std::string("Base ") + static_cast<char>('A' + b - 1)},
                 {"Base_01", "NbStation", "1"},
                 {"Base_01", "Dossier_Data", "C:\\Data" + std::to_string(b) + "\\"}});
            donnees("Data" + std::to_string(b));
        }
    }
    // A data folder under C:\ whose first data file is present.
    void donnees(const std::string &dossier) { writeFile(onC(dossier + "/GLIM000.bt6"), "data"); }

    int fins = 0;             // ends at once asked for
    std::vector<bool> splash; // splash shown (true) or hidden
};
