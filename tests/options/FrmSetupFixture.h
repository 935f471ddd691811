#pragma once
// The options dialog on a one-base site whose configuration folder is
// C:\Cfg\: the store and flags as at start, a manual clock, modal boxes
// answered by the test (every box asked is recorded), the engine's side of
// the commands recorded.
#include "tests/options/OptionsFixture.h"
#include "tests/sitedata/SiteFixture.h"

#include "options/FrmSetup.h"
#include "options/FrmSetup_Commandes.h"

#include "foundation/Clock.h"
#include "foundation/Lib_Public.h"
#include "platform/paths/Paths.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QFile>

#include <deque>
#include <memory>

class FrmSetupTest : public SiteFixture {
protected:
    void SetUp() override
    {
        SiteFixture::SetUp();
        RemettreOptions();
        PbBDemarrageTermine = false;
        ini(config(), {{"Site", "Dossier_Config_Global", "C:\\Cfg\\"}});
        options::Moteur() = {};
        nouvellesBoites();
    }
    // Answers boxes from `reponses`, the record of boxes asked starting anew.
    void nouvellesBoites()
    {
        boites.reset();
        boites = std::make_unique<platform::ui::ScriptedBoxes>([this](const platform::ui::BoxRequest &) {
            if (reponses.empty())
                return static_cast<int>(platform::ui::mb::OK);
            const int r = reponses.front();
            reponses.pop_front();
            return r;
        });
    }
    // The log lines of the day file, then those not yet written, one text.
    static std::string journal()
    {
        QFile jour(QString::fromStdString(platform::paths::ToNativePath(
            Log_Tech_Folder + D2S(foundation::Clock::current().now()) + ".Log")));
        std::string t = !Log_Tech_Folder.empty() && jour.open(QIODevice::ReadOnly) ? jour.readAll().toStdString() : "";
        for (const auto *l : {&state::Frm_MainBis.ListeLogTemp, &state::FrmSetup.ListeLog})
            for (const std::string &s : l->items())
                t += s + "\n";
        return t;
    }
    void TearDown() override
    {
        delete FrmSetup_Vue();
        boites.reset();
        options::Moteur() = {};
        RemettreOptions();
        PbBQuitterApplication = PbBFermetureApplication = false;
        SiteFixture::TearDown();
    }

    // The options file, native, and its bytes ("" when absent).
    std::string fichierOptions() const { return onC("Cfg/VN3_Tools_Tandrel.Ini"); }
    std::string octetsOptions() const
    {
        QFile f(QString::fromStdString(fichierOptions()));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }

    FrmSetup &charger()
    {
        FrmSetup_Charger();
        return *FrmSetup_Vue();
    }

    // The prompts of the boxes asked so far, in Windows-1252.
    std::vector<std::string> questions() const
    {
        std::vector<std::string> q;
        for (const auto &b : boites->asked())
            q.push_back(platform::text::fromQString(b.prompt));
        return q;
    }

    foundation::ManualClock horloge;
    foundation::ScopedClock horlogeInstallee{horloge};
    std::deque<int> reponses; // answers of the next boxes; OK when none is left
    std::unique_ptr<platform::ui::ScriptedBoxes> boites;
};
