#pragma once
// The target side in memory: a clean engine, the journal grids as start-up
// shapes them, a base of two stations whose files 27 and 31 live in a fake
// record store, two send peers (10.0.0.9 and 10.0.0.8, both admitted), and
// the datagram senders on recording sockets.
#include "EngineFixture.h"
#include "FakeSocket.h"
#include "../codec/FakeStore.h"

#include "codec/ExpediteursAdmis.h"
#include "codec/Lib_Tandrel.h"
#include "foundation/Blanks.h"
#include "engine/DataSenders.h"
#include "engine/SourceRaccords.h"
#include "options/Ecoutes.h"
#include "engine/Reception.h"
#include "engine/TargetApply.h"
#include "foundation/JournalGrids.h"
#include "mainwindow/Frm_Main_Tableur.h"
#include "sitedata/Lib_Site.h"

#include <string>
#include <vector>

class CibleTest : public EngineTest {
protected:
    static constexpr const char *PeerA = "10.0.0.9";
    static constexpr const char *PeerB = "10.0.0.8";

    CibleTest()
    {
        using codec::KeySegment;
        store_.DefineFile(31, 50, {{KeySegment{1, 11}}}, {true});
        store_.DefineFile(27, 50, {{KeySegment{1, 14}}, {KeySegment{15, 8}}}, {true, false});
        PbTSite.Bases[0].NbStation = 2;
        IndexBaseCourante = 0;
        InitGeneral_01_Tableur();
        state::FrmSetup.TexteUDPIPOut[0].SetText(PeerA);
        state::FrmSetup.TexteUDPIPOut[1].SetText(PeerB);
        codec::OublierExpediteurs();
        engine::OublierTransactionsCible();
        engine::DefinirRaccordsEnvoi(
            {[this](const std::string &, int16_t) { return std::make_unique<FausePrise>(prises_); }, {}, {}});
    }
    ~CibleTest() override
    {
        // What InstallerCible installs.
        options::DefinirLectureEcoutesDistantes(nullptr);
        options::DefinirLectureEcoutesLocales(nullptr);
        codec::DefinirFermetureAcquittee({});
        engine::RaccordsSourceMoteur().TraiterAcquittementsEnAttente = nullptr;
        engine::DefinirRaccordsEnvoi({});
        engine::OublierTransactionsCible();
        InitGeneral_01_Tableur();
        PbTSite = TSite{};
        PbBTracerDonneesRecues = false;
    }

public:
    // The messages a source sends (tables of cases build them).
    // A 50-character GLIM031 record text: its 11-character key, then data.
    static std::string Rec31(const std::string &cle, const std::string &donnees = "x")
    {
        return Calibre(cle, " ", 11) + Calibre(donnees, " ", 39);
    }
    static std::string Debut(const std::string &guid, int16_t feuille = 2, const std::string &reponse = "10.0.0.9:196")
    {
        return Concatene_Entete(2, feuille, 1, -1, 19, guid) + "<Response:" + reponse + ">";
    }
    static std::string Ligne(const std::string &guid, const std::string &cle, int16_t feuille = 2, int16_t op = 2)
    {
        return Concatene_Entete(2, feuille, 1, 31, op, guid) + Rec31(cle);
    }
    static std::string Suppression(const std::string &guid, const std::string &inf, const std::string &sup,
                                   int16_t noCle = 0)
    {
        return Concatene_Entete(2, 2, 1, 31, 4, guid) + "<CleInf:" + inf + "><CleSup:" + sup + "><NoCle:" +
               std::to_string(noCle) + ">";
    }
    // nb < 0: no "<NbMessages:" (a peer running the original program).
    static std::string Fin(const std::string &guid, int nb, const std::string &ref = "r1", int16_t feuille = 2,
                           const std::string &reponse = "10.0.0.9:196")
    {
        std::string t = Concatene_Entete(2, feuille, 1, -1, 20, guid) + "<Response:" + reponse + ">";
        if (nb >= 0)
            t += "<NbMessages:" + std::to_string(nb) + ">";
        if (!ref.empty())
            t += "<Ref:" + ref + ">";
        return t;
    }
    static std::string Annulation(const std::string &guid)
    {
        return Concatene_Entete(2, 2, 1, -1, 21, guid) + "<Response:10.0.0.9:196>";
    }

protected:
    // A datagram read on remote listener `ecoute` from `de`.
    static void Arrive(const std::string &texte, const std::string &de = PeerA, int ecoute = 0)
    {
        engine::SocketWrenchUDPInPosteCible_OnRead(ecoute, {texte, static_cast<int32_t>(texte.size()), de, 4000});
    }
    static void Passe()
    {
        engine::Frm_MainBis().Timer_03_Cible_DataArrival.SetEnabled(true);
        engine::Timer_03_Cible_DataArrival_Timer();
    }

    // Keys (trimmed) of the GLIM031 rows of a station, in file order.
    std::vector<std::string> Cles31(int16_t station = 1)
    {
        std::vector<std::string> v;
        for (const std::string &r : store_.Rows(31, station))
            v.push_back(TrimBlanks(r.substr(0, 11)));
        return v;
    }
    // Rows of the received music grid, all sheets.
    static int LignesJournal()
    {
        int n = 0;
        for (int s = 1; s <= state::fpSpreadMain[2].sheetCount(); ++s)
            n += state::fpSpreadMain[2].sheet(s).rowCount();
        return n;
    }

    testing_codec::FakeStore store_;
    ScriptPrises prises_;
};
