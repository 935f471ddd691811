#pragma once
// A clean network for each test: the options form's controls at their values
// before loading with their handlers installed, no listener or send socket,
// the link states zero, labels hidden, a manual clock, no data sender, and
// the link mails recorded instead of sent.
#include "codec/DataSender.h"
#include "codec/ExpediteursAdmis.h"
#include "codec/LinkTest.h"
#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/MailSeam.h"
#include "options/Ecoutes.h"
#include "options/FrmSetup_Options.h"
#include "options/PeersEmission.h"
#include "platform/udp/UdpSocket.h"
#include "tests/common/AttendreEvenements.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <string>
#include <vector>

class ReseauTest : public ::testing::Test {
protected:
    ReseauTest() : clock_(QDateTime(QDate(2024, 12, 13), QTime(14, 5, 9)), 1000), scoped_(clock_)
    {
        Remettre();
        FrmSetup_InstallerGestionnaires();
        options::InstallerGestionnairesReseau();
        options::DefinirEnvoiMailLiaison([this](bool, const std::string &to, const std::string &message,
                                                const std::string &titre, bool) {
            mails.push_back(titre);
            destinataires = to;
            messageMail = message;
        });
        state::Frm_Main.Caption = "VN3 Tools Tandrel - Radio Test";
        TempoVerificationConnexionMs = 2000;
    }
    ~ReseauTest() override { Remettre(); }

    static void Remettre()
    {
        options::OublierSocketsEcoute();
        options::OublierPeers();
        options::DefinirLectureEcoutesDistantes(nullptr);
        options::DefinirLectureEcoutesLocales(nullptr);
        options::DefinirEnvoiMailLiaison(nullptr);
        platform::udp::DefinirFabriqueSocket(nullptr);
        codec::DefinirEnvoiDonnees(nullptr);
        codec::OublierExpediteurs();
        state::FrmSetup = state::FrmSetupState{};
        state::Frm_Main.LabelStatus = {};
        state::Frm_Main.Caption.clear();
        state::Frm_MainBis.ListeLogTemp.Clear();
        state::Frm_Main.ListeIncidents.Clear();
        EtatLiaisons = {};
        FrmSetupChargee = false;
        PbBDemarrageTermine = false;
        PbBInModeSendDataVersPosteCible = false;
        for (bool *b : {&PbBTracerVerificationsConnexions, &PbBTracerQuestion, &PbBTracerReponse,
                        &PbBTracesSupplementaires, &PbBOptionsModifiees, &PbBOptionsEnChargement})
            *b = false;
        TempoVerificationConnexionMs = 0;
        PbTErreur = TErreur{};
        PbSEmailsTechniques.clear();
    }

    // Peer i: label, address and port, then its active box.
    static void Peer(int i, const std::string &adresse, const std::string &port = "22300", int actif = 1)
    {
        auto &f = state::FrmSetup;
        f.TexteUDPLibOut[i].SetText("Studio " + std::to_string(i));
        f.TexteUDPIPOut[i].SetText(adresse);
        f.TexteUDPPortOut[i].SetText(port);
        f.CheckReseauOut[i].SetValue(actif);
    }

    // Remote listener i on an address and port, ticked.
    static void EcouteDistante(int i, const std::string &adresse, const std::string &port)
    {
        auto &f = state::FrmSetup;
        f.TexteUDPIPInDistant[i].SetText(adresse);
        f.TexteUDPPortInDistant[i].SetText(port);
        f.CheckReseauInDistant[i].SetValue(1);
    }
    static void EcouteLocale(int i, const std::string &adresse, const std::string &port)
    {
        auto &f = state::FrmSetup;
        f.TexteUDPIPInLocal[i].SetText(adresse);
        f.TexteUDPPortInLocal[i].SetText(port);
        f.CheckReseauInLocal[i].SetValue(1);
    }

    // Mails on: recipients and the "link lost and back" box.
    static void MailsLiaison()
    {
        state::FrmSetup.TexteEmailsAdresses.SetText("exploitation@example.org");
        state::FrmSetup.CheckEmail[2].SetValue(1);
    }

    static std::vector<std::string> lignes() { return state::Frm_MainBis.ListeLogTemp.items(); }
    static std::string log()
    {
        std::string t;
        for (const std::string &l : lignes())
            t += l + "\n";
        return t;
    }
    static int compter(const std::string &motif)
    {
        int n = 0;
        const std::string t = log();
        for (size_t p = t.find(motif); p != std::string::npos; p = t.find(motif, p + 1))
            ++n;
        return n;
    }

    // Lets events run until the condition holds, at most the tests' hang limit.
    static bool Attendre(const std::function<bool()> &condition) { return testwait::Attendre(condition); }
    // Waits until the lookups of the settings' host names have answered, a
    // few minutes at most (a hang, not a measure: a name server may be slow).
    static bool NomsResolus()
    {
        QElapsedTimer t;
        t.start();
        while (codec::ResolutionsEnCours() > 0 && t.elapsed() < 300000)
            QThread::msleep(5);
        return codec::ResolutionsEnCours() == 0;
    }
    // Lets pending events run a moment, for checks that nothing happened.
    static void LaisserPasser() { testwait::LaisserPasser(50); }

    foundation::ManualClock clock_;
    foundation::ScopedClock scoped_;
    std::vector<std::string> mails;
    std::string destinataires, messageMail;
};
