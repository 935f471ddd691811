// Header expansion: one detail row per target, due times, header statuses,
// changes that cannot be delivered, NN moves.
#include "QueueFixture.h"

#include "engine/HeaderExpansion.h"
#include "engine/SourceQueue.h"
#include "engine/SourceWorkers.h"
#include "foundation/Lib_Systeme.h"

using namespace engine;

namespace {

const std::string G1 = "11111111-1111-1111-1111-111111111111";
const std::string G2 = "22222222-2222-2222-2222-222222222222";
const std::string kLibrary = "<NoStation:1><OP:3><Context:Library><SubContext:SongId><SongId:345><Stations:1000>";

class ExpansionTest : public QueueTest {
protected:
    ExpansionTest()
    {
        StaticCle066.clear();
        PassesExpansionRefusees = 0;
    }
};

TEST_F(ExpansionTest, UneLigneParCible_deuxPairesDuMemePeerEtDeuxPeers)
{
    Peer(0, {{1, 1}, {1, 2}});
    Peer(3, {{1, 4}});
    Entete("05", "20261214080000", G1, kLibrary);
    const ResultatExpansion r = PasseExpansion();
    EXPECT_TRUE(r.EnteteVue);
    EXPECT_FALSE(r.EntetesEnAttente);
    EXPECT_EQ(Resume(), (std::vector<std::string>{"05:00:01>01", "05:00:01>02", "05:03:01>04"}));
    ASSERT_EQ(Entetes().size(), 1u);
    EXPECT_EQ(std::string(Entetes()[0].Status.c, 2), "45");
}

TEST_F(ExpansionTest, UneNouvelleExpansionRemplaceSeulementLaLigneDeLaMemeCible)
{
    Peer(0, {{1, 2}});
    Detail("45", "20261214080000", 0, 1, 2, G1, "ancienne");
    Detail("45", "20261214080000", 1, 1, 2, G1, "autre lien");
    Entete("05", "20261214080000", G1, kLibrary);
    PasseExpansion();
    EXPECT_EQ(Resume(), (std::vector<std::string>{"45:01:01>02", "05:00:01>02"}));
    EXPECT_EQ(Compte("Timer_01: SuppressionHistoriqueGLIM066 because of doubloon: CleGUID: " + G1 + " |NbRecord: 1"), 1);
}

TEST_F(ExpansionTest, UneStationMarqueeSansPaireSupprimeLeChangement)
{
    Peer(0, {{1, 1}});
    Entete("05", "20261214080000", G1, "<Context:Library><Stations:1100>");
    Historique(G1, "000001");
    Historique(G2, "000001");
    PasseExpansion();
    EXPECT_TRUE(Entetes().empty());
    EXPECT_TRUE(Details().empty()); // the row made for station 1 went too
    EXPECT_EQ(store_.Rows(67, 1).size(), 1u);
    EXPECT_EQ(Compte("Timer_01: Target Stations not found: Start Deleting Data"), 1);
}

TEST_F(ExpansionTest, UnePaireVersLaStation00NEstPasUnePaire)
{
    const struct {
        const char *nom;
        std::map<int16_t, std::vector<codec::PaireStations>> peers;
        std::vector<std::string> lignes;
        bool changementSupprime;
    } cas[] = {
        {"beside a real pair of another peer", {{0, {{1, 0}}}, {3, {{1, 4}}}}, {"05:03:01>04"}, false},
        {"beside a real pair of the same peer, none selected", {{0, {{1, -1}, {1, 2}}}}, {"05:00:01>02"}, false},
        // Alone, it leaves the flagged station without a pair: the change goes.
        {"alone", {{0, {{1, 0}, {1, 0}}}}, {}, true},
    };
    for (const auto &c : cas) {
        for (int16_t fic : {65, 66, 67})
            store_.Rows(fic, 1).clear();
        for (size_t n = 0; n < 16; ++n)
            state::FrmSetup.CheckReseauOut[n].SetValue(0);
        state::Frm_MainBis.ListeLogTemp.Clear();
        StaticCle066.clear();
        for (const auto &[n, paires] : c.peers)
            Peer(n, paires);
        Entete("05", "20261214080000", G1, kLibrary);
        PasseExpansion();
        EXPECT_EQ(Resume(), c.lignes) << c.nom;
        EXPECT_EQ(Entetes().empty(), c.changementSupprime) << c.nom;
        EXPECT_EQ(Compte("Warning: Timer_01: Station pair 01>00 of peer 0 (10.0.0.9) names no target station: not a "
                         "pair |CleGUID: " + G1),
                  1)
            << c.nom;
    }
}

TEST_F(ExpansionTest, StatutsDeLEntete)
{
    struct {
        const char *nom;
        std::string data;
        bool player;
        std::optional<std::string> statut; // nothing: the header is gone
        size_t lignes;
        size_t historique; // the change's history rows left (one before)
    } cas[] = {
        {"ligne faite", kLibrary, false, "45", 1, 1},
        // Closed with no detail row: its history goes with it.
        {"aucune station", "<Context:Library><Stations:0000>", false, "80", 0, 0},
        {"masque vide sans station", "<Context:Library>", false, "80", 0, 0},
        {"masque vide, station 1", "<Context:Library><NoStation:1>", false, "45", 1, 1},
        {"chiffre 2 marque", "<Context:Library><Stations:2>", false, "45", 1, 1},
        {"lettre ne marque pas", "<Context:Library><Stations:A>", false, "80", 0, 0},
        {"player ecarte", "<Context:PLAYER><Stations:1>", true, std::nullopt, 0, 1},
        {"player garde", "<Context:Player><Stations:1>", false, "45", 1, 1},
    };
    for (const auto &c : cas) {
        store_.Rows(65, 1).clear();
        store_.Rows(66, 1).clear();
        store_.Rows(67, 1).clear();
        Historique(G1, "000001");
        Peer(0, {{1, 1}});
        PbBPlayerSansDonnees = c.player;
        Entete("05", "20261214080000", G1, c.data);
        PasseExpansion();
        EXPECT_EQ(Details().size(), c.lignes) << c.nom;
        if (c.statut) {
            ASSERT_EQ(Entetes().size(), 1u) << c.nom;
            EXPECT_EQ(std::string(Entetes()[0].Status.c, 2), *c.statut) << c.nom;
        } else {
            EXPECT_TRUE(Entetes().empty()) << c.nom;
        }
        EXPECT_EQ(store_.Rows(67, 1).size(), c.historique) << c.nom;
    }
}

// The lines of the header's closing, in order, from "Abandon: False: ".
std::vector<std::string> LignesFermeture()
{
    std::vector<std::string> v;
    const std::string marque = "Timer_01: Boucle Station: Abandon: False: ";
    for (const std::string &l : state::Frm_MainBis.ListeLogTemp.items())
        if (const size_t p = l.find(marque); p != std::string::npos && l.find("WCle065:") == std::string::npos)
            v.push_back(l.substr(p + marque.size()));
    return v;
}

TEST_F(ExpansionTest, LignesDeFermetureDeLEntete)
{
    std::string cleInf = "I CleInf065: 05";
    for (int i = 0; i < 16; ++i)
        cleInf += "\\x00"; // the bound's code-0 bytes, written out
    struct {
        const char *nom;
        std::string data;
        bool player;
        std::vector<std::string> lignes;
    } cas[] = {
        {"ligne faite", kLibrary, false,
         {"B", "PbTBtrBuf065.Status Avant: 05", "DA", "PbTBtrBuf065.Status Apr\xE8s: 45", "E", cleInf}},
        {"aucune station", "<Context:Library><Stations:0>", false,
         {"B", "PbTBtrBuf065.Status Avant: 05", "DB", "PbTBtrBuf065.Status Apr\xE8s: 80", "E", cleInf}},
        {"pas de cible", "<Context:Library><Stations:01>", false, {"B", "I Trouve = False", cleInf}},
        {"player ecarte", "<Context:Player><Stations:1>", true, {"B", "C", "CA", "CA: Deleted"}},
    };
    Peer(0, {{1, 1}});
    for (const auto &c : cas) {
        store_.Rows(65, 1).clear();
        state::Frm_MainBis.ListeLogTemp.Clear();
        PbBPlayerSansDonnees = c.player;
        Entete("05", "20261214080000", G1, c.data);
        PasseExpansion();
        EXPECT_EQ(LignesFermeture(), c.lignes) << c.nom;
    }
}

TEST_F(ExpansionTest, TracesSupplementairesDesPeersEtNouvelleLigne)
{
    PbBTracesSupplementaires = true;
    PbBTracerDonneesEnvoyees = true;
    Peer(2, {{1, 1}, {3, 4}});
    Entete("05", "20261214080000", G1, kLibrary);
    PasseExpansion();
    PbBTracesSupplementaires = PbBTracerDonneesEnvoyees = false;
    EXPECT_EQ(Lignes("*Timer_01: NoTandrel: 2 Checked"), 1);
    EXPECT_EQ(Lignes("*Timer_01: TexteUDPIPOut: 10.0.0.9"), 1);
    EXPECT_EQ(Lignes("*Timer_01: NoStationData: 1 NoStationSource: 1"), 1);
    EXPECT_EQ(Lignes("*Timer_01: NoStationData: 1 NoStationSource: 3"), 1);
    ASSERT_EQ(Details().size(), 1u);
    const std::string attendu = "GLIMx66: New Record: :05:20261214:08:59:59:00:02:01:01:" + G1 + ":02:01:01:    :" +
                                std::string(Details()[0].Data.c, 430) + " (Timer01)";
    EXPECT_EQ(Lignes(attendu), 1);
}

TEST_F(ExpansionTest, UneEnteteResteeEnAttenteRelanceLaPasseAvecSaLigne)
{
    Peer(0, {{1, 1}});
    Entete("05", "20261214080000", G1, kLibrary, "07");
    // Its status update fails: the header stays pending.
    store_.failWith = [](const testing_codec::FakeCall &c) -> int16_t {
        return c.op == btrop::MettreAJour && c.noFic == 65 ? 80 : 0;
    };
    PbBLaunchTimer_01_Source_TraiterGLIMx65 = PbBLaunchTimer_02_Source_TraiterGLIMx66 = false;
    Timer_01_Source_TraiterGLIMx65_Timer();
    EXPECT_TRUE(PbBLaunchTimer_01_Source_TraiterGLIMx65);
    EXPECT_FALSE(PbBLaunchTimer_02_Source_TraiterGLIMx66);
    EXPECT_EQ(Lignes("Timer_01: Data: 05:20261214 08:00:00:07:" + G1), 1);
    PbBLaunchTimer_01_Source_TraiterGLIMx65 = false;
}

TEST_F(ExpansionTest, UneEnteteQuiNePeutQuitterSonStatutEstPriseUneFoisParPasse)
{
    struct {
        const char *nom;
        std::string data;
        int16_t op; // the call on the header that fails
        bool pretend; // answers 0 and leaves the header where it was
    } cas[] = {
        {"sans cible, suppression refusee", "<Context:Library><Stations:01>", btrop::Supprimer, false},
        {"statut ecrit pour rien", kLibrary, btrop::MettreAJour, true},
        {"sans cible, supprimee pour rien", "<Context:Library><Stations:01>", btrop::Supprimer, true},
    };
    Peer(0, {{1, 1}});
    const auto collisions = store_.failWith;
    for (const auto &c : cas) {
        store_.Rows(65, 1).clear();
        store_.Rows(66, 1).clear();
        store_.calls.clear();
        state::Frm_MainBis.ListeLogTemp.Clear();
        Entete("05", "20261214080000", G1, c.data);
        Entete("05", "20261214080100", G2, kLibrary);
        // The header's call fails every time; past 50 tries the test gives in.
        int essais = 0;
        const auto echoue = [&](const testing_codec::FakeCall &call) {
            return call.op == c.op && call.noFic == 65 && store_.KeyOf(65, store_.BufferText(65), 1).find(G1) == 0 &&
                   ++essais <= 50;
        };
        store_.failWith = [&](const testing_codec::FakeCall &call) -> int16_t {
            return !c.pretend && echoue(call) ? 80 : collisions(call);
        };
        store_.pretendWith = [&](const testing_codec::FakeCall &call) { return c.pretend && echoue(call); };
        PasseExpansion();
        EXPECT_EQ(essais, 1) << c.nom;
        ASSERT_EQ(Entetes().size(), 2u) << c.nom;
        EXPECT_EQ(std::string(Entetes()[0].Status.c, 2), "05") << c.nom; // left for the next pass
        EXPECT_EQ(std::string(Entetes()[1].Status.c, 2), "45") << c.nom; // the other header was taken
        EXPECT_EQ(Compte("Err: Timer_01: Header still pending after it was taken, left for the next pass: "
                         "0520261214080000"),
                  1)
            << c.nom;
    }
    store_.failWith = collisions;
    store_.pretendWith = nullptr;
}

TEST_F(ExpansionTest, UneLigneQuiNePeutEtreRemplaceeAbandonneSonEnteteSansRetenirLesAutres)
{
    Peer(0, {{1, 1}});
    // The row an earlier try of G1 left for the same target cannot be deleted.
    Detail("45", "20261214070000", 0, 1, 1, G1, "ancienne");
    Entete("05", "20261214080000", G1, kLibrary);
    Entete("05", "20261214080100", G2, kLibrary);
    const auto collisions = store_.failWith;
    store_.failWith = [&](const testing_codec::FakeCall &c) -> int16_t {
        return c.op == btrop::Supprimer && c.noFic == 66 ? 80 : collisions(c);
    };
    const ResultatExpansion r = PasseExpansion();
    store_.failWith = collisions;
    // Its row could only collide: no insert is tried for it, and the header stays pending.
    EXPECT_EQ(store_.Count(btrop::Inserer), 1);
    EXPECT_EQ(Compte("Duplicate GLIMx66"), 0);
    ASSERT_EQ(Entetes().size(), 2u);
    EXPECT_EQ(std::string(Entetes()[0].Status.c, 2), "05");
    // The next header of the same status is taken all the same.
    EXPECT_EQ(std::string(Entetes()[1].Status.c, 2), "45");
    EXPECT_EQ(Resume(), (std::vector<std::string>{"45:00:01>01", "05:00:01>01"}));
    // The abandoned header is not taken again at once, but after a wait.
    EXPECT_FALSE(r.EntetesEnAttente);
    EXPECT_EQ(r.ProchaineReprise, TickCountMilliSec() + LivraisonsMoteur().AttenteApres(1));
}

// A pass whose writes were refused (a full disk: an insert, or the commit)
// leaves its header pending and is tried again by itself after a wait that
// grows pass after pass, never at once; a pass whose writes are kept ends it.
TEST_F(ExpansionTest, UnePasseAuxEcrituresRefuseesEstRepriseSeuleApresUneAttenteQuiCroit)
{
    const struct {
        const char *nom;
        int16_t op, fic; // the call refused with "disk full"
    } cas[] = {
        {"insert of the row", btrop::Inserer, 66},
        {"commit of the lot", btrop::FinTransaction, 66},
    };
    Peer(0, {{1, 1}});
    const auto collisions = store_.failWith;
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        store_.Rows(65, 1).clear();
        store_.Rows(66, 1).clear();
        Entete("05", "20261214080000", G1, kLibrary);
        bool plein = true;
        store_.failWith = [&](const testing_codec::FakeCall &call) -> int16_t {
            return plein && call.op == c.op && call.noFic == c.fic ? 18 : collisions(call);
        };
        for (int passe = 1; passe <= 3; ++passe) {
            const ResultatExpansion r = PasseExpansion();
            EXPECT_FALSE(r.EntetesEnAttente) << passe;
            EXPECT_EQ(r.ProchaineReprise, TickCountMilliSec() + LivraisonsMoteur().AttenteApres(passe)) << passe;
        }
        EXPECT_LT(LivraisonsMoteur().AttenteApres(1), LivraisonsMoteur().AttenteApres(3));
        plein = false;
        store_.Rows(65, 1).clear();
        store_.Rows(66, 1).clear();
        Entete("05", "20261214080000", G1, kLibrary);
        EXPECT_EQ(PasseExpansion().ProchaineReprise, -1);
        EXPECT_EQ(std::string(Entetes()[0].Status.c, 2), "45");
    }
    store_.failWith = collisions;
}

TEST_F(ExpansionTest, EcheancesSelonLHeureDeLEnteteEtLeDelaiDuComposant)
{
    // Now is 2026-12-14 09:00:00.
    struct {
        const char *quand, *delai, *contexte, *attendu;
    } cas[] = {
        {"20261215100000", "5", "Library", "20261215100004"},
        {"20261207100000", "0", "Library", "20261214085959"},
        {"20261214090000", "abc", "Library", "20261214085959"},
        {"20261214090000", "-10", "library", "20261214085949"},
        {"20261214090000", "30", "Autre", "20261214085959"},
        {"20261215100000", "7", "ToolsVT", "20261215100006"},
        // Beyond the int range: no delay.
        {"20261214090000", "99999999999", "Library", "20261214085959"},
        {"20261214090000", "-99999999999", "Library", "20261214085959"},
    };
    Peer(0, {{1, 1}});
    for (const auto &c : cas) {
        store_.Rows(65, 1).clear();
        store_.Rows(66, 1).clear();
        for (int i = 1; i <= 9; ++i)
            state::FrmSetup.TexteParametre[static_cast<size_t>(i)].SetText(c.delai);
        Entete("05", c.quand, G1, std::string("<Context:") + c.contexte + "><Stations:1>");
        PasseExpansion();
        ASSERT_EQ(Details().size(), 1u) << c.quand;
        EXPECT_EQ(std::string(Details()[0].YYYYMMDD.c, 14), c.attendu) << c.quand << " " << c.delai;
    }
}

TEST_F(ExpansionTest, OrdreDesStatutsPuisDesDates)
{
    Peer(0, {{1, 1}});
    Entete("12", "20261214080000", G1, kLibrary);
    Entete("05", "20261214085000", G2, kLibrary);
    PasseExpansion();
    ASSERT_EQ(Details().size(), 2u);
    EXPECT_EQ(std::string(Details()[0].GUID.c, 36), G2);
    EXPECT_EQ(std::string(Details()[0].Status.c, 2), "05");
}

TEST_F(ExpansionTest, NNSuivantTable)
{
    struct {
        const char *nn;
        bool versLettres;
        const char *attendu;
    } cas[] = {{"07", false, "08"}, {"07", true, "AA"}, {"98", false, "99"}, {"99", false, "AA"},
               {"AA", true, "AB"},  {"AZ", true, "BA"}, {"ZY", true, "ZZ"},  {"ZZ", true, ""}};
    for (const auto &c : cas)
        EXPECT_EQ(NNSuivant(c.nn, c.versLettres), c.attendu) << c.nn;
}

TEST_F(ExpansionTest, CleDejaPriseFaitAvancerNN)
{
    Peer(0, {{1, 1}});
    // A row of another change already holds the key 0 the new row would
    // take: the new row takes the next NN of its second.
    Detail("05", "20261214085959", 0, 1, 1, G2, "autre", "07");
    Entete("05", "20261207100000", G1, kLibrary, "07");
    // Its insert is still refused once, as if another writer took that key
    // meanwhile: NN goes on to the letters.
    int refus = 1;
    store_.failWith = [&, avant = store_.failWith](const testing_codec::FakeCall &c) -> int16_t {
        return c.op == btrop::Inserer && c.noFic == 66 && refus-- > 0 ? 5 : avant(c);
    };
    PasseExpansion();
    ASSERT_EQ(Details().size(), 2u);
    EXPECT_EQ(std::string(Details()[1].NN.c, 2), "AA");
    EXPECT_EQ(Compte("Wng: Duplicate GLIMx66: Timer01: Record: 05:20261214:08:59:59:08:00:01:01:" + G1 + ":00:01:01:"),
              1);
    // The dump: the row tried, the keys the buffer held before it and the
    // new row's keys, then the NN move.
    const std::string cleTentee0 = "05" "20261214085959" "08" "000101";
    for (const std::string &ligne : std::vector<std::string>{
             "     Duplicate Glimx66 |NoStation: 1 |Sub: Frm_MainBis:Timer_01_Source_TraiterGLIMx65_Timer:C",
          std::string("     Duplicate Key0: |Status: 05 |YYYYMMDD:20261214 |HH:MM:SS:NN:08:59:59:08:00: "
                      "|NoStationSource: 01: |NoStationCible: 01"),
          "     Duplicate Key1: |GUID  : " + G1 + " |NoTandrel: 00 |NoStationSource:01: |NoStationCible: 01",
          "     Duplicate PrevKey10: " + cleTentee0, "     Duplicate PrevKey11: " + G1 + "000101",
          std::string("     Duplicate Glimx66 |NN changed from 08 to AA")})
        EXPECT_EQ(Compte(ligne), 1) << ligne;
    EXPECT_EQ(Compte("     Duplicate PrevKey00: "), 1);
    EXPECT_EQ(Compte("     Duplicate PrevKey01: "), 1);

    // The last key tried again, in a second without rows: NN moves on by one.
    Entete("05", "20261215100000", G2 + "x", kLibrary, "AA");
    StaticCle066 = std::string("05") + "20261215095959" + "AA" + "000101";
    PasseExpansion();
    EXPECT_EQ(Compte("StaticCle066 = NewCle066 ("), 1);
    EXPECT_EQ(Compte("NN changed from AA to AB"), 1);
}

// A queue that waited: headers of three earlier seconds, each second
// numbering its NN from 00, all fall due in the same second. Each row takes
// a key of its own past every row of that second (pending, in progress or
// done, so that no later rewrite of its status meets another row), in the
// order the headers were taken, with no duplicate-key retry.
TEST_F(ExpansionTest, DesEntetesDeSecondesPasseesFontChacuneUneCleLibreSansDoublon)
{
    Peer(0, {{1, 1}});
    Detail("45", "20261214085959", 0, 1, 1, G1, "en cours", "03");
    Detail("80", "20261214085959", 0, 1, 1, G2, "terminee", "AA");
    std::vector<std::string> guids;
    for (int s = 0; s < 3; ++s)
        for (int nn = 0; nn < 3; ++nn) {
            guids.push_back("33333333-3333-3333-3333-3333333333" + std::to_string(s) + std::to_string(nn));
            Entete("05", "2026121408000" + std::to_string(s), guids.back(), kLibrary, "0" + std::to_string(nn));
        }
    PasseExpansion();
    EXPECT_EQ(Compte("Duplicate"), 0);
    std::vector<std::string> nns;
    for (const std::string &g : guids)
        for (const GLIM066Record &r : Details())
            if (std::string(r.GUID.c, 36) == g)
                nns.push_back(std::string(r.YYYYMMDD.c, 14) + ":" + std::string(r.NN.c, 2));
    EXPECT_EQ(nns, (std::vector<std::string>{"20261214085959:AB", "20261214085959:AC", "20261214085959:AD",
                                             "20261214085959:AE", "20261214085959:AF", "20261214085959:AG",
                                             "20261214085959:AH", "20261214085959:AI", "20261214085959:AJ"}));
}

// The rows and header statuses of a pass go in one commit: after a crash
// the headers not committed are expanded again.
TEST_F(ExpansionTest, LesEcrituresDUnePasseVontDansUnSeulCommit)
{
    Peer(0, {{1, 1}, {1, 2}});
    Entete("05", "20261214080000", G1, kLibrary, "00");
    Entete("05", "20261214080000", G2, kLibrary, "01");
    PasseExpansion();
    EXPECT_EQ(Details().size(), 4u);
    EXPECT_EQ(store_.Count(btrop::DebutTransaction), 1);
    EXPECT_EQ(store_.Count(btrop::FinTransaction), 1);
    EXPECT_EQ(EcrituresEnTransaction({btrop::Inserer, btrop::MettreAJour}), 6);
}

// A second whose last NN is taken gives way to the next second.
TEST_F(ExpansionTest, UneSecondePleineCedeALaSuivante)
{
    Peer(0, {{1, 1}});
    Detail("05", "20261214085959", 0, 1, 1, G2, "plein", "ZZ");
    Entete("05", "20261207100000", G1, kLibrary, "07");
    PasseExpansion();
    ASSERT_EQ(Details().size(), 2u);
    EXPECT_EQ(std::string(Details()[1].YYYYMMDD.c, 16), "2026121409000007");
    EXPECT_EQ(Compte("Duplicate"), 0);
}

} // namespace
