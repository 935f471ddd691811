#pragma once
// The main window started in this process on a one-base site, as the program
// starts it, with its end mail, its exits and its day file recorded; the
// options dialog stands in by default (brancherOptions).
#include "ProgrammeFixture.h"

#include "engine/CrochetsMoteur.h"
#include "engine/Frm_MainBis.h"
#include "foundation/Clock.h"
#include "foundation/InstanceRule.h"
#include "foundation/Lib_Public.h"
#include "foundation/WaitWithEvents.h"
#include "foundation/WindowServices.h"
#include "mainwindow/ArretSysteme.h"
#include "mainwindow/FrmSelectBase.h"
#include "mainwindow/Frm_Main.h"
#include "mainwindow/LiensFrmMain.h"
#include "mainwindow/MarqueurApplication.h"
#include "platform/paths/Paths.h"
#include "sitedata/EtatOuvertureBTR.h"

#include <QCoreApplication>

#include <string>
#include <vector>

class ShutdownTest : public ProgrammeFixture {
protected:
    void SetUp() override
    {
        ProgrammeFixture::SetUp();
        siteDeBases(1, 1);
        LireLigneDeCommande = [] { return std::string(); };
        NomDuPosteMarqueur = [] { return std::string("POSTE-A"); };
        QuitterBoucleEvenements = [this] { ++sorties; };
        engine::ViderCrochets();
        engine::Crochets().EnvoiMail = [this](bool, const std::string &, const std::string &,
                                              const std::string &titre, bool) {
            mails.push_back(titre);
            timerAuMail.push_back(engine::Frm_MainBis().Timer01s.Enabled());
        };
        ancienLiens = Liens();
        Liens() = LiensFrmMain{};
        DefinirScriptFrmSelectBase([](FrmSelectBase &f) { f.CommandFermer_Click(0); });
        Remettre();
    }
    void TearDown() override
    {
        RetirerArretParSignaux();
        DefinirScriptFrmSelectBase(nullptr);
        Liens() = ancienLiens;
        if (engine::Frm_MainBisCharge())
            engine::DechargerFrm_MainBis();
        engine::ViderCrochets();
        state::FrmSetup.TexteEmailsAdresses.SetText("");
        state::FrmSetup.CheckEmail[1].SetValue(0);
        Remettre();
        AfficherFrmMsg(false, "test");
        QuitterBoucleEvenements = [] { QCoreApplication::quit(); };
        NomDuPosteMarqueur = [] { return ComputerName(); };
        ProgrammeFixture::TearDown();
    }
    static void Remettre()
    {
        PbBTraitementsEnCours = PbBInProcessTimer01s = ModeRelance = false;
        PbBInitTerminee = PbBDemarrageTermine = false;
        PbBQuitterApplication = PbBFermetureApplication = PbBQuitterParPersonne = false;
        PbBLaunchTimer_01_Source_TraiterGLIMx65 = false;
        foundation::ResetStop();
    }

    // The start-up with the program's own links and the options' (brancherOptions).
    bool demarrer(Frm_Main &f)
    {
        BrancherFrmMain(f);
        brancherOptions();
        Liens().RazFilesAuDemarrage = [] {}; // its own tests, on queue files
        DossierApplication = "C:\\Prog\\";
        DossierSettings.clear();
        state::Frm_MainBis.ListeLogTemp.Clear();
        LibererInstance();
        // The site names no log folder: while closing, lines go straight to
        // this one. A start that ends has written to the site's.
        QDir().mkpath(QString::fromStdString(onC("Log")));
        Log_Tech_Folder = "C:\\Log\\";
        const bool demarre = f.Form_Load();
        if (demarre) {
            Log_Tech_Folder = "C:\\Log\\";
            BrancherArret(f);
        }
        return demarre;
    }
    // The options dialog's links: by default a stand-in that gives the end
    // mail's recipients and box.
    virtual void brancherOptions()
    {
        Liens().ChargerFrmSetup = [] {
            state::FrmSetup.TexteEmailsAdresses.SetText("ops@exemple.org");
            state::FrmSetup.CheckEmail[1].SetValue(1);
        };
    }
    std::string marqueur() const { return onC("Prog/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini"); }
    // The day file's lines after their time and columns.
    std::string fichierDuJour() { return platform::paths::ToNativePath(Log_Tech_Folder + D2S(clock_.now()) + ".Log"); }
    std::vector<std::string> jour()
    {
        const std::string natif = fichierDuJour();
        std::vector<std::string> lignes;
        QFile f(QString::fromStdString(natif));
        if (!f.open(QIODevice::ReadOnly))
            return lignes;
        for (const QByteArray &l : f.readAll().split('\n')) {
            std::string s = l.trimmed().toStdString();
            size_t p = 0;
            for (int n = 0; n < 8 && p != std::string::npos; ++n)
                p = s.find(':', p) + 1;
            if (p > 0)
                lignes.push_back(s.substr(p));
        }
        return lignes;
    }
    static bool FichiersFermes()
    {
        for (const auto &station : PbBBtrOuvert)
            for (bool ouvert : station)
                if (ouvert)
                    return false;
        return true;
    }

    foundation::ManualClock clock_;
    foundation::ScopedClock scoped_{clock_};
    std::vector<std::string> mails;
    std::vector<bool> timerAuMail;
    int sorties = 0;
    LiensFrmMain ancienLiens;
};

