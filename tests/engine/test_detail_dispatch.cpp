// Detail dispatch with a stand-in link and context: which rows go, the
// statuses they end with, the acknowledgements that close them and their
// header, expiry and retries, one object's changes in order.
#include "QueueFixture.h"

#include "codec/DataSender.h"
#include "engine/CrochetsMoteur.h"
#include "engine/DataSenders.h"
#include "engine/DetailDispatch.h"
#include "engine/HeaderExpansion.h"
#include "engine/PurgesQuotidiennes.h"
#include "engine/Reception.h"
#include "engine/SourceQueue.h"
#include "engine/SourceWorkers.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Systeme.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

using namespace engine;

namespace {

const std::string G1 = "11111111-1111-1111-1111-111111111111";
const std::string G2 = "22222222-2222-2222-2222-222222222222";
const std::string kSong = "<OP:3><Context:Library><SubContext:SongId><SongId:345>";

// The stand-in context: sends the brackets the test scripts.
struct Script {
    int crochets = 1;
    bool abandon = false;
    std::vector<AppelContexte> appels;
    std::function<void(const AppelContexte &)> pendant; // while the change is sent
} script;

void ContexteScripte(AppelContexte &a)
{
    for (int i = 1; i <= script.crochets; ++i)
        a.RefsEnvoyees.push_back(a.RefBase + "-" + std::to_string(i));
    a.Abandon = script.abandon;
    script.appels.push_back(a);
    if (script.pendant)
        script.pendant(a);
}

class DispatchPassTest : public QueueTest {
protected:
    DispatchPassTest()
    {
        script = Script{};
        DefinirContexte("Library_01_SongId", &ContexteScripte);
        DefinirContexte("Library_03_ArtisteId", nullptr);
        Peer(0, {{1, 2}});
        Peer(1, {{1, 2}});
        state::FrmSetup.CheckReseauOutConnected[0].SetValue(1);
        state::FrmSetup.CheckReseauOutConnected[1].SetValue(1);
        RaccordsSource &r = RaccordsSourceMoteur();
        r.TickDerniereReponse = [](int16_t) { return TickCountMilliSec(); };
        r.TesterLaConnexion = [this](int16_t n, const std::string &) { tests_.push_back(n); };
        r.AdresseReponse = [](std::string &a) {
            a = "10.0.0.1:196";
            return true;
        };
        r.MailAlerte = [this](const std::string &, const std::string &) { ++mails_; };
        LivraisonsMoteur().DefinirReglages({});
    }
    ~DispatchPassTest() override
    {
        PbBTracerDonneesRecues = PbBTracerDonneesEnvoyees = false;
        DefinirContexte("Library_01_SongId", nullptr);
        codec::DefinirEnvoiDonnees({});
        DefinirRaccordsEnvoi({});
    }

    // A change: its header (expanded) and one detail row per link given.
    void Changement(const std::string &guid, const std::string &data, std::vector<int16_t> liens = {0},
                    const std::string &due = "20261214085959", const std::string &status = "05")
    {
        Entete("45", "20261214085959", guid, data);
        for (int16_t n : liens)
            Detail(status, due, n, 1, 2, guid, data);
        Historique(guid, "000001");
    }
    std::string Statut(size_t i) { return std::string(Details().at(i).Status.c, 2); }
    // Another case of a table: an empty queue, nothing booked, nothing sent.
    void Vider()
    {
        for (int16_t fic : {65, 66, 67})
            store_.Rows(fic, 1).clear();
        LivraisonsMoteur().ToutOublier();
        script = Script{};
    }
    std::string StatutEntete(size_t i = 0) { return std::string(Entetes().at(i).Status.c, 2); }
    std::vector<std::string> Refs() { return script.appels.back().RefsEnvoyees; }
    // Two passes: the rows of G1 to links 0 and 1 go, their answers close
    // them, then the rows of G2 go.
    void G1PuisG2()
    {
        PasseDispatch();
        ASSERT_EQ(script.appels.size(), 2u);
        for (const AppelContexte &a : script.appels) {
            EXPECT_EQ(a.GUID.substr(0, 36), G1);
            EXPECT_TRUE(AcquittementSource(G1, a.NoTandrel, a.RefsEnvoyees.at(0)));
        }
        PasseDispatch();
        ASSERT_EQ(script.appels.size(), 4u);
        EXPECT_EQ(script.appels[2].GUID.substr(0, 36), G2);
        EXPECT_EQ(script.appels[3].GUID.substr(0, 36), G2);
    }

    // The program's own round, on the fake clock: the scheduler's tick each
    // second (its link tests every 15 s, answered as `repond_` says, as are
    // the passes' own), and detail dispatch whenever the scheduler starts it.
    // Answers the passes run.
    int Secondes(int secondes)
    {
        FrequenceVerificationConnexionSec = 15;
        const auto tester = [this](int16_t n, const std::string &) {
            tests_.push_back(n);
            state::FrmSetup.CheckReseauOutConnected[static_cast<size_t>(n)].SetValue(repond_ ? 1 : 0);
        };
        Crochets().TesterLaConnexion = tester;
        RaccordsSourceMoteur().TesterLaConnexion = tester;
        Crochets().Timer_02_PosteSource_TraiterGLIMx66 = &Timer_02_PosteSource_TraiterGLIMx66_Timer;
        TimerControl &timer = Frm_MainBis().Timer_02_PosteSource_TraiterGLIMx66;
        int passes = 0;
        for (int s = 0; s < secondes; ++s, clock_.advance(1000)) {
            Tick();
            if (timer.Enabled()) {
                timer.Tick();
                ++passes;
            }
        }
        return passes;
    }

    std::vector<int16_t> tests_;
    int mails_ = 0;
    bool repond_ = true;
};

TEST_F(DispatchPassTest, LimiteDEcheanceALaSeconde)
{
    script.crochets = 0;
    Changement(G1, kSong, {0}, "20261214090000");
    Changement(G2, kSong + "<x:2>", {1}, "20261214090001");
    const ResultatDispatchPasse r = PasseDispatch();
    EXPECT_EQ(script.appels.size(), 1u);
    EXPECT_EQ(Statut(0), "80");
    EXPECT_EQ(Statut(1), "05");
    EXPECT_TRUE(r.LignesEnAttente);
    EXPECT_EQ(r.ProchaineReprise, TickCountMilliSec() + 1000);
}

TEST_F(DispatchPassTest, SansMessageDeFinLaLigneEtLEnteteFermentAussitot)
{
    script.crochets = 0;
    Changement(G1, kSong);
    PasseDispatch();
    EXPECT_EQ(Statut(0), "80");
    EXPECT_EQ(StatutEntete(), "80");
    EXPECT_TRUE(store_.Rows(67, 1).empty());
    ASSERT_EQ(script.appels.size(), 1u);
    EXPECT_EQ(script.appels[0].Cle, "345");
    EXPECT_EQ(script.appels[0].AdresseReponse, "10.0.0.1:196");
    EXPECT_EQ(script.appels[0].NoStationCible, 2);
}

TEST_F(DispatchPassTest, UnPortAuDelaDesEntiersSeLitCommeZero)
{
    script.crochets = 0;
    for (const char *port : {"99999999999", "-99999999999"}) {
        store_.Rows(65, 1).clear();
        store_.Rows(66, 1).clear();
        script.appels.clear();
        state::FrmSetup.TexteUDPPortOut[0].SetText(port);
        Changement(G1, kSong);
        PasseDispatch();
        ASSERT_EQ(script.appels.size(), 1u) << port;
        EXPECT_EQ(script.appels[0].PortCible, 0) << port;
    }
}

TEST_F(DispatchPassTest, DeuxCrochetsFermesApresLesDeuxRefs_DoublonEtRetardIgnores)
{
    script.crochets = 2;
    Changement(G1, kSong);
    PasseDispatch();
    EXPECT_EQ(Statut(0), "45");
    const auto refs = Refs();
    EXPECT_FALSE(AcquittementSource(G1, 0, refs[0]));
    EXPECT_FALSE(AcquittementSource(G1, 0, refs[0]));
    EXPECT_EQ(Statut(0), "45");
    EXPECT_EQ(StatutEntete(), "45");
    EXPECT_TRUE(AcquittementSource(G1, 0, refs[1]));
    EXPECT_EQ(Statut(0), "80");
    EXPECT_EQ(StatutEntete(), "80");
    EXPECT_FALSE(AcquittementSource(G1, 0, refs[1]));
    // Songs count as sent only now, to that link and target station.
    EXPECT_TRUE(MorceauTransfere(0, 2, "345"));
    EXPECT_FALSE(MorceauTransfere(1, 2, "345"));
}

TEST_F(DispatchPassTest, LEnteteFermeAvecSaDerniereLigneOuverte)
{
    Changement(G1, kSong, {0, 1});
    PasseDispatch();
    ASSERT_EQ(script.appels.size(), 2u);
    const std::string ref0 = script.appels[0].RefsEnvoyees[0];
    const std::string ref1 = script.appels[1].RefsEnvoyees[0];
    EXPECT_TRUE(AcquittementSource(G1, script.appels[0].NoTandrel, ref0));
    EXPECT_EQ(StatutEntete(), "45");
    EXPECT_EQ(store_.Rows(67, 1).size(), 1u);
    EXPECT_TRUE(AcquittementSource(G1, script.appels[1].NoTandrel, ref1));
    EXPECT_EQ(StatutEntete(), "80");
    EXPECT_TRUE(store_.Rows(67, 1).empty());
}

TEST_F(DispatchPassTest, UnAcquittementSansRefFermeLaLigneDuLien)
{
    Changement(G1, kSong, {0, 1});
    PasseDispatch();
    EXPECT_FALSE(AcquittementSource(G1, 5, ""));
    EXPECT_TRUE(AcquittementSource(G1, 1, ""));
    EXPECT_EQ(Resume(), (std::vector<std::string>{"45:00:01>02", "80:01:01>02"}));
}

TEST_F(DispatchPassTest, ExpirationApresLEcheance_AcquittementsEnFileDAbord)
{
    Changement(G1, kSong);
    PasseDispatch();
    clock_.advance(6000);
    PasseDispatch();
    EXPECT_EQ(Statut(0), "05");
    EXPECT_EQ(Compte("Warning: Timer_02: No acknowledgement in time |CleGUID: " + G1), 1);

    // The retry: a new try with new references; the acknowledgement waiting
    // in the queue is handled before the deadline is looked at.
    clock_.advance(10000);
    PasseDispatch();
    ASSERT_EQ(script.appels.size(), 2u);
    const std::string ref = Refs()[0];
    RaccordsSourceMoteur().TraiterAcquittementsEnAttente = [&] { AcquittementSource(G1, 0, ref); };
    clock_.advance(60000);
    PasseDispatch();
    EXPECT_EQ(Statut(0), "80");
    EXPECT_EQ(Compte("No acknowledgement in time"), 1);
}

// The answers that come while changes are sent close their rows between
// two changes, not once the whole pass is over.
TEST_F(DispatchPassTest, UneReponseArriveePendantLesEnvoisFermeSaLigneAvantLeChangementSuivant)
{
    Changement(G1, kSong, {0});
    Changement(G2, kSong + "<x:2>", {1});
    std::vector<std::string> arrivees, statutsVus;
    script.pendant = [&](const AppelContexte &a) {
        statutsVus.push_back(Statut(0) + ":" + Statut(1));
        arrivees.push_back(a.RefsEnvoyees[0]);
    };
    RaccordsSourceMoteur().TraiterAcquittementsEnAttente = [&] {
        for (const std::string &ref : std::exchange(arrivees, {}))
            AcquittementSource(ref.find(script.appels[0].RefBase) == 0 ? G1 : G2,
                               ref.find(script.appels[0].RefBase) == 0 ? 0 : 1, ref);
    };
    PasseDispatch();
    ASSERT_EQ(script.appels.size(), 2u);
    EXPECT_EQ(statutsVus, (std::vector<std::string>{"45:05", "80:45"}));
    EXPECT_EQ(StatutEntete(0), "80");
}

// The status rewrites of a pass go in one commit: after a crash every
// open row is sent again anyway.
TEST_F(DispatchPassTest, LesReecrituresDUnePasseVontDansUnSeulCommit)
{
    Changement(G1, kSong, {0, 1});
    Changement(G2, "<OP:3><Context:Library><SubContext:SongId><SongId:346>", {0}, "20261214085958");
    PasseDispatch();
    ASSERT_EQ(script.appels.size(), 3u);
    EXPECT_EQ(store_.Count(btrop::DebutTransaction), 1);
    EXPECT_EQ(store_.Count(btrop::FinTransaction), 1);
    EXPECT_EQ(EcrituresEnTransaction({btrop::MettreAJour}), 3);
}

TEST_F(DispatchPassTest, AbandonPuisReprise)
{
    script.abandon = true;
    Changement(G1, kSong);
    PasseDispatch();
    EXPECT_EQ(Statut(0), "05");
    EXPECT_EQ(Compte("Err: Timer_02: AbandonSurConnexion = True |NoTandrel: 0"), 1);
    EXPECT_EQ(Compte("Warning: Timer_02: Context gave up |CleGUID: " + G1), 1);
    PasseDispatch();
    EXPECT_EQ(script.appels.size(), 1u); // its wait runs
    script.abandon = false;
    script.crochets = 0;
    clock_.advance(10000);
    PasseDispatch();
    EXPECT_EQ(script.appels.size(), 2u);
    EXPECT_EQ(Statut(0), "80");
}

TEST_F(DispatchPassTest, UneErreurQuiSortDuContexteEchoueLeChangement)
{
    // The context raises after its first bracket went: what reached the
    // target is not the whole change, which is tried again.
    DefinirContexte("Library_01_SongId", [](AppelContexte &a) {
        a.RefsEnvoyees.push_back(a.RefBase + "-1");
        RaiseError(vberr::SubscriptOutOfRange, "Subscript out of range");
    });
    Changement(G1, kSong);
    PasseDispatch();
    EXPECT_EQ(Compte("Err: 9 (Subscript out of range)"), 1);
    EXPECT_EQ(Statut(0), "05");
    EXPECT_EQ(StatutEntete(), "45");
    EXPECT_EQ(Compte("Warning: Timer_02: Context gave up |CleGUID: " + G1), 1);
    DefinirContexte("Library_01_SongId", &ContexteScripte);
    clock_.advance(10000);
    PasseDispatch();
    ASSERT_EQ(script.appels.size(), 1u);
    EXPECT_TRUE(AcquittementSource(G1, 0, Refs()[0]));
    EXPECT_EQ(Statut(0), "80");
}

TEST_F(DispatchPassTest, UnChangementAbandonneNeCompteAucunMorceau)
{
    script.abandon = true;
    Changement(G1, kSong);
    PasseDispatch();
    EXPECT_FALSE(MorceauTransfere(0, 2, "345"));
}

TEST_F(DispatchPassTest, LExpansionPasseLaMainAuDispatch)
{
    InstallerSource();
    Entete("05", "20261214085959", G1, kSong + "<Stations:1>");
    Frm_MainBis().Timer_01_Source_TraiterGLIMx65.SetEnabled(true);
    Timer_01_Source_TraiterGLIMx65_Timer();
    EXPECT_FALSE(Frm_MainBis().Timer_01_Source_TraiterGLIMx65.Enabled());
    EXPECT_FALSE(PbBLaunchTimer_01_Source_TraiterGLIMx65);
    EXPECT_TRUE(PbBLaunchTimer_02_Source_TraiterGLIMx66);
    EXPECT_EQ(Resume(), (std::vector<std::string>{"05:00:01>02", "05:01:01>02"}));
}

// Wake-ups faster than the passes (a sibling program's burst, or anyone's on
// this computer): one arriving during every expansion pass, or during every
// pass, leaves the change to go out at the same second as without them.
TEST_F(DispatchPassTest, LesReveilsArrivesPendantLesPassesNeRetardentPasLEnvoi)
{
    enum class Reveils { Aucun, PendantChaqueExpansion, PendantChaquePasse };
    const struct {
        const char *nom;
        Reveils reveils;
    } cas[] = {
        {"no wake-up", Reveils::Aucun},
        {"a wake-up during every expansion pass", Reveils::PendantChaqueExpansion},
        {"a wake-up during every pass", Reveils::PendantChaquePasse},
    };
    Crochets().Timer_01_Source_TraiterGLIMx65 = &Timer_01_Source_TraiterGLIMx65_Timer;
    Crochets().Timer_02_PosteSource_TraiterGLIMx66 = &Timer_02_PosteSource_TraiterGLIMx66_Timer;
    FrmMainBis &f = Frm_MainBis();
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        Vider();
        PcyTimer01Reprise = PcyTimer02Reprise = 0;
        Entete("05", "20261214085959", G1, kSong + "<Stations:1>");
        PbBLaunchTimer_01_Source_TraiterGLIMx65 = true;
        // Handled by the pass's own look at the events, as a datagram read then is.
        const auto reveilPendantLaPasse = [] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] { SocketWrenchUDPInPosteSource_OnRead(0, {"Check GLIMx65", 13, "127.0.0.2", 40000}); },
                Qt::QueuedConnection);
        };
        int seconde = 0;
        for (; seconde < 10 && script.appels.empty(); ++seconde, clock_.advance(1000)) {
            Tick();
            if (f.Timer_01_Source_TraiterGLIMx65.Enabled()) {
                if (c.reveils != Reveils::Aucun)
                    reveilPendantLaPasse();
                f.Timer_01_Source_TraiterGLIMx65.Tick();
            } else if (f.Timer_02_PosteSource_TraiterGLIMx66.Enabled()) {
                if (c.reveils == Reveils::PendantChaquePasse)
                    reveilPendantLaPasse();
                f.Timer_02_PosteSource_TraiterGLIMx66.Tick();
            }
        }
        EXPECT_EQ(script.appels.size(), 2u) << "the change to both links";
        EXPECT_EQ(seconde, 2) << "expanded at the first second, sent at the second";
        PbBLaunchTimer_01_Source_TraiterGLIMx65 = PbBLaunchTimer_02_Source_TraiterGLIMx66 = false;
        f.Timer_01_Source_TraiterGLIMx65.SetEnabled(false);
        f.Timer_02_PosteSource_TraiterGLIMx66.SetEnabled(false);
    }
}

TEST_F(DispatchPassTest, LaLigneEnCoursEstTraceeChampParChamp)
{
    PbBTracerDonneesEnvoyees = true;
    Changement(G1, kSong);
    PasseDispatch();
    PbBTracerDonneesEnvoyees = false;
    EXPECT_EQ(Lignes("GLIMx66: New Record: :45:20261214:08:59:59:00:00:01:02:" + G1 + ":00:01:02:    :" + kSong +
                     std::string(430 - kSong.size(), ' ') + " (Timer02)"),
              1);
}

TEST_F(DispatchPassTest, ChaqueTravailleurSourceAfficheSaLegende)
{
    InstallerSource();
    std::vector<std::string> legendes;
    Crochets().LegendeOccupation = [&](const std::string &l) { legendes.push_back(l); };
    Timer_01_Source_TraiterGLIMx65_Timer();
    Timer_02_PosteSource_TraiterGLIMx66_Timer();
    EXPECT_EQ(legendes, (std::vector<std::string>{"Traitement 01 (S)", "Traitement 02 (S)"}));
}

TEST_F(DispatchPassTest, UnTravailleurOccupeLaisseLeTimerArme)
{
    InstallerSource();
    Frm_MainBis().Timer_02_PosteSource_TraiterGLIMx66.SetEnabled(true);
    PbBInProcessTimer_04_Source_SupprimerTraitement = true;
    Timer_02_PosteSource_TraiterGLIMx66_Timer();
    EXPECT_TRUE(Frm_MainBis().Timer_02_PosteSource_TraiterGLIMx66.Enabled());
    PbBInProcessTimer_04_Source_SupprimerTraitement = false;
}

TEST_F(DispatchPassTest, AttentePlafonneeEtSaSeuleLigneErr)
{
    LivraisonsMoteur().DefinirReglages({6000, 1000, 4000});
    script.abandon = true;
    Changement(G1, kSong);
    for (int i = 0; i < 6; ++i) {
        PasseDispatch();
        clock_.advance(4000);
    }
    EXPECT_EQ(script.appels.size(), 6u);
    EXPECT_EQ(Compte("(longest wait reached)"), 1);
    EXPECT_EQ(mails_, 1);
    EXPECT_EQ(Statut(0), "05"); // never frozen, never dropped
}

TEST_F(DispatchPassTest, LienCoupeLesLignesRestentEnAttente)
{
    state::FrmSetup.CheckReseauOutConnected[0].SetValue(0);
    Changement(G1, kSong);
    const std::string autre = "<Context:Library><SubContext:SongId><SongId:346>";
    Changement(G2, autre, {0}, "20261214085958");
    Detail("05", "20261214085957", 0, 1, 3, G2, autre);
    PasseDispatch();
    EXPECT_TRUE(script.appels.empty());
    EXPECT_EQ(tests_, std::vector<int16_t>{0}); // one test per link and pass
    EXPECT_EQ(Compte("Err: Timer_02: AbandonSurConnexion Set to True |NoTandrel: 0"), 1);
    // Once for the three rows, at the end of the pass.
    EXPECT_EQ(Compte("Err: Timer_02: AbandonSurConnexion = True |NoTandrel: 0 |Changes waiting: 3"), 1);
    EXPECT_EQ(Compte("Err: Timer_02: AbandonSurConnexion = True"), 1);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Statut(i), "05");
}

// A target stopped with 115 changes waiting for it: the pass says so once with
// their count, then once a minute, and does not run again every second;
// once the target answers, every change goes, each once.
TEST_F(DispatchPassTest, UnLienCoupeSeDitUneFoisParMinuteEtToutPartASonRetour)
{
    repond_ = false;
    state::FrmSetup.CheckReseauOutConnected[0].SetValue(0);
    std::vector<std::string> guids;
    for (int i = 0; i < 115; ++i) {
        char guid[40];
        std::snprintf(guid, sizeof guid, "%08d-1111-1111-1111-111111111111", i);
        guids.push_back(guid);
        // A hundred a second: the queue's key holds the second and NN.
        const std::string data = "<OP:3><Context:Library><SubContext:SongId><SongId:" + std::to_string(1000 + i) + ">";
        const std::string due = i < 100 ? "20261214085958" : "20261214085959";
        char nn[4];
        std::snprintf(nn, sizeof nn, "%02d", i % 100);
        Entete("45", due, guid, data, nn);
        Detail("05", due, 0, 1, 2, guid, data, nn);
        Historique(guid, "000001");
    }
    PbBLaunchTimer_02_Source_TraiterGLIMx66 = true;
    const int passes = Secondes(180);
    EXPECT_TRUE(script.appels.empty());
    for (size_t i = 0; i < Details().size(); ++i)
        ASSERT_EQ(Statut(i), "05") << i;
    const std::string ligne = "Err: Timer_02: AbandonSurConnexion = True |NoTandrel: 0";
    EXPECT_EQ(Compte(ligne), 3); // at 0, 60 and 120 s
    EXPECT_EQ(Compte(ligne + " |Changes waiting: 115"), 3);
    EXPECT_EQ(Compte(" |Repeats: "), 2 * 2); // and "Set to True"
    // A row that only waits says nothing; the one that has the link tested
    // is named before the test, once a minute.
    EXPECT_EQ(Compte("Timer_02: CleGUID:"), 3);
    EXPECT_EQ(Compte("Timer_02: CleGUID: " + guids[0]), 3);
    // Four lines a minute: that row and its action taken as "Tandrel", the
    // link given up, the changes waiting.
    EXPECT_EQ(NbLignes(), 3 * 4);
    EXPECT_LE(passes, 180 / 5 + 1);

    repond_ = true;
    script.crochets = 0;
    Secondes(20);
    ASSERT_EQ(script.appels.size(), 115u);
    std::vector<std::string> envoyes;
    for (const AppelContexte &a : script.appels)
        envoyes.push_back(a.GUID.substr(0, 36));
    std::sort(envoyes.begin(), envoyes.end());
    EXPECT_EQ(envoyes, guids);
    for (size_t i = 0; i < Details().size(); ++i)
        EXPECT_EQ(Statut(i), "80") << i;
}

// A pass whose rows all wait on a link found down reads none of them again:
// it costs the same with 5 or 150 rows waiting, a row this program never
// sends among them. A change queued meanwhile joins them; once the link
// answers, every row goes, each once, one object's changes in the order
// they were queued.
TEST_F(DispatchPassTest, UnePasseNeRelitPasLesLignesDUnLienCoupe)
{
    std::vector<size_t> appelsDeLaPasse;
    for (const int nombre : {5, 150}) {
        SCOPED_TRACE(nombre);
        Vider();
        state::FrmSetup.CheckReseauOut[1].SetValue(0);
        state::FrmSetup.CheckReseauOutConnected[0].SetValue(0);
        // Two changes of each object, the second queued after the first.
        std::vector<std::string> guids;
        for (int i = 0; i < nombre; ++i) {
            char guid[40];
            std::snprintf(guid, sizeof guid, "%08d-1111-1111-1111-111111111111", i);
            guids.push_back(guid);
            const std::string data =
                "<OP:3><Context:Library><SubContext:SongId><SongId:" + std::to_string(1000 + i / 2) + ">";
            char nn[4];
            std::snprintf(nn, sizeof nn, "%02d", i % 100);
            const std::string due = i < 100 ? "20261214085958" : "20261214085959";
            Entete("45", due, guid, data, nn);
            Detail("05", due, 0, 1, 2, guid, data, nn);
        }
        Changement(G2, kSong + "<Do:Autre>", {0}, "20261214085957");
        PasseDispatch();
        ASSERT_EQ(Compte("|NoTandrel: 0 |Changes waiting: " + std::to_string(nombre)), 1);
        clock_.advance(5000);
        const size_t avant = store_.calls.size();
        const ResultatDispatchPasse r = PasseDispatch();
        appelsDeLaPasse.push_back(store_.calls.size() - avant);
        EXPECT_TRUE(r.LignesEnAttente);
        EXPECT_EQ(r.ProchaineReprise, TickCountMilliSec() + 5000);
        EXPECT_EQ(tests_, (std::vector<int16_t>{0, 0})); // one test of the link a pass

        // A change queued meanwhile, expanded: the next pass counts it.
        Entete("05", "20261214090004", G1, kSong + "<Stations:1>");
        PasseExpansion();
        clock_.advance(60000);
        PasseDispatch();
        EXPECT_EQ(Compte("|NoTandrel: 0 |Changes waiting: " + std::to_string(nombre + 1)), 1);

        state::FrmSetup.CheckReseauOutConnected[0].SetValue(1);
        script.crochets = 0;
        PasseDispatch();
        ASSERT_EQ(script.appels.size(), static_cast<size_t>(nombre + 1));
        std::vector<std::string> envoyes;
        for (const AppelContexte &a : script.appels)
            envoyes.push_back(a.GUID.substr(0, 36));
        for (int i = 0; i + 1 < nombre; i += 2) {
            const auto premier = std::find(envoyes.begin(), envoyes.end(), guids[static_cast<size_t>(i)]);
            const auto second = std::find(envoyes.begin(), envoyes.end(), guids[static_cast<size_t>(i) + 1]);
            EXPECT_LT(premier, second) << i;
        }
        std::sort(envoyes.begin(), envoyes.end());
        guids.push_back(G1);
        std::sort(guids.begin(), guids.end());
        EXPECT_EQ(envoyes, guids);
        EXPECT_EQ(Statut(static_cast<size_t>(nombre)), "05"); // the row never sent stays
        tests_.clear();
    }
    EXPECT_EQ(appelsDeLaPasse[0], appelsDeLaPasse[1]);
}

// The handbook's site, its traces on, whose target stopped once a change had
// gone to it unanswered: once that change too waits on the link down, a pass
// comes every 5 s, with one test of the link each.
TEST_F(DispatchPassTest, UnChangementEssayeAvantLaCoupureNeRelancePasLaPasseChaqueSeconde)
{
    PbBTracesSupplementaires = PbBTracerDonneesRecues = PbBTracerDonneesEnvoyees = true;
    Changement(G1, kSong);
    PbBLaunchTimer_02_Source_TraiterGLIMx66 = true;
    Secondes(1);
    ASSERT_EQ(script.appels.size(), 1u); // its answer never comes
    repond_ = false;
    state::FrmSetup.CheckReseauOutConnected[0].SetValue(0);
    Secondes(60); // its try expires, its wait to go again passes
    tests_.clear();
    const int passes = Secondes(60);
    EXPECT_LE(passes, 60 / 5 + 1);
    // Each pass's, and the scheduler's every 15 s.
    EXPECT_LE(std::count(tests_.begin(), tests_.end(), 0), passes + 60 / 15 + 1);
    EXPECT_EQ(script.appels.size(), 1u);
    EXPECT_EQ(Statut(0), "05");
}

// A row this program never sends is said when a pass meets it; it does not
// bring a pass every second.
TEST_F(DispatchPassTest, UneActionInconnueNeRelancePasLaPasse)
{
    Changement(G1, kSong + "<Do:tandrel>");
    PbBLaunchTimer_02_Source_TraiterGLIMx66 = true;
    EXPECT_EQ(Secondes(150), 1);
    EXPECT_EQ(Statut(0), "05");
    EXPECT_EQ(Compte("Timer_02: Action Unknow: 'tandrel'"), 1);
    EXPECT_TRUE(script.appels.empty());
}

// A fault of a row that does not change is said once, then once a minute.
TEST_F(DispatchPassTest, UneFauteDeLigneQuiDureSeDitUneFoisParMinute)
{
    const std::string ligne = "Err: Timer_02: NoTandrel out of bounds: 16";
    Changement(G1, kSong, {16});
    PbBLaunchTimer_02_Source_TraiterGLIMx66 = true;
    Secondes(150);
    EXPECT_TRUE(script.appels.empty());
    EXPECT_EQ(Statut(0), "05");
    EXPECT_EQ(Compte(ligne), 3); // at 0, 60 and 120 s
    EXPECT_EQ(Compte(ligne + " |Repeats: 59"), 2);
    EXPECT_EQ(Compte("Timer_02: CleGUID: " + G1), 3); // the row it names, before it
}

TEST_F(DispatchPassTest, SansAdresseDeReponseRienNePartEtUneLigneErrParPeerEtParJour)
{
    RaccordsSourceMoteur().AdresseReponse = [](std::string &) { return false; };
    Changement(G1, kSong, {0, 1});
    Changement(G2, "<OP:3><Context:Library><SubContext:SongId><SongId:346>", {0}, "20261214085958");
    const std::string ligne = "Err: Timer_02: Unable to find a ResponseAddress, no local listener is active: the "
                              "changes to this peer wait |NoTandrel: ";
    for (int i = 0; i < 3; ++i) {
        PasseDispatch();
        clock_.advance(60000);
    }
    EXPECT_TRUE(script.appels.empty()); // no context ran, no datagram left
    EXPECT_TRUE(tests_.empty());
    for (size_t i = 0; i < Details().size(); ++i)
        EXPECT_EQ(Statut(i), "05") << i;
    EXPECT_EQ(Compte(ligne + "0"), 1);
    EXPECT_EQ(Compte(ligne + "1"), 1);
    EXPECT_EQ(Compte("Err:"), 2);
    // The next day says it again, once.
    At(QDateTime(QDate(2026, 12, 15), QTime(0, 0, 1)));
    PasseDispatch();
    PasseDispatch();
    EXPECT_EQ(Compte(ligne + "0"), 2);
    // A listener set: the rows go.
    RaccordsSourceMoteur().AdresseReponse = [](std::string &a) {
        a = "10.0.0.1:196";
        return true;
    };
    script.crochets = 0;
    PasseDispatch();
    EXPECT_EQ(script.appels.size(), 3u);
}

TEST_F(DispatchPassTest, UneLigneVersLaStation00AttendAvecUneLigneErrParJour)
{
    // Queued by an older copy for a pair to "00": the target refuses it for ever.
    Entete("45", "20261214085959", G1, kSong);
    Detail("05", "20261214085959", 0, 1, 0, G1, kSong);
    Detail("05", "20261214085959", 1, 1, 2, G1, kSong);
    const std::string ligne = "Err: Timer_02: Target station 00 is no station, the row waits (a pair to 00 is no "
                              "pair) |CleGUID: " + G1 + " |NoTandrel: 0";
    PasseDispatch();
    ASSERT_EQ(script.appels.size(), 1u); // the row to station 02 only
    EXPECT_EQ(script.appels[0].NoTandrel, 1);
    EXPECT_TRUE(AcquittementSource(G1, 1, Refs()[0]));
    for (int i = 0; i < 2; ++i) {
        clock_.advance(60000);
        PasseDispatch();
    }
    EXPECT_EQ(script.appels.size(), 1u);
    EXPECT_EQ(Statut(0), "05");
    EXPECT_EQ(StatutEntete(), "45"); // the change stays open: nothing is lost
    EXPECT_EQ(Compte(ligne), 1);
    EXPECT_EQ(Compte("Err:"), 1);
    At(QDateTime(QDate(2026, 12, 15), QTime(0, 0, 1)));
    PasseDispatch();
    EXPECT_EQ(Compte(ligne), 2);
    EXPECT_EQ(script.appels.size(), 1u);
}

TEST_F(DispatchPassTest, ActionInconnueResteEnAttente)
{
    Changement(G1, kSong + "<Do:tandrel>");
    PasseDispatch();
    EXPECT_TRUE(script.appels.empty());
    EXPECT_EQ(Statut(0), "05");
    EXPECT_EQ(Compte("Timer_02: Action Unknow: 'tandrel'"), 1);
}

TEST_F(DispatchPassTest, IdentifiantVideSupprimeLaLigneSansTesterLeLien)
{
    state::FrmSetup.CheckReseauOutConnected[0].SetValue(0);
    Changement(G1, "<Context:Library><SubContext:SongId><SongId: >");
    PasseDispatch();
    EXPECT_TRUE(Details().empty());
    EXPECT_TRUE(tests_.empty());
    EXPECT_EQ(StatutEntete(), "80");
}

TEST_F(DispatchPassTest, UneLigneVideQuiNePeutEtreSupprimeeEstPriseUneFoisParPasse)
{
    const struct {
        const char *nom;
        bool pretend; // the delete answers 0 and leaves the row
    } cas[] = {{"suppression refusee", false}, {"supprimee pour rien", true}};
    const auto collisions = store_.failWith;
    for (const auto &c : cas) {
        store_.Rows(65, 1).clear();
        store_.Rows(66, 1).clear();
        LivraisonsMoteur().ToutOublier();
        script = Script{};
        Changement(G1, "<Context:Library><SubContext:SongId><SongId: >", {0}, "20261214085900");
        Changement(G2, kSong, {0});
        // Every delete of the empty row fails; past 50 tries the test gives in.
        int essais = 0;
        const auto echoue = [&](const testing_codec::FakeCall &call) {
            return call.op == btrop::Supprimer && call.noFic == 66 && ++essais <= 50;
        };
        store_.failWith = [&](const testing_codec::FakeCall &call) -> int16_t {
            return !c.pretend && echoue(call) ? 80 : collisions(call);
        };
        store_.pretendWith = [&](const testing_codec::FakeCall &call) { return c.pretend && echoue(call); };
        PasseDispatch();
        store_.failWith = collisions;
        store_.pretendWith = nullptr;
        EXPECT_EQ(essais, 1) << c.nom;
        EXPECT_EQ(Statut(0), "05") << c.nom; // left for the next pass
        // The row after it went.
        ASSERT_EQ(script.appels.size(), 1u) << c.nom;
        EXPECT_EQ(script.appels[0].GUID.substr(0, 36), G2) << c.nom;
    }
}

// A change due later, and the pass's first read of the queue answers 85 (a
// program holds the file): the row the pass could not judge still wakes a
// pass at its due time.
TEST_F(DispatchPassTest, UneLigneQueLaPasseNAPasPuJugerLaReveilleASonEcheance)
{
    Changement(G1, kSong, {0}, "20261214090100");
    const auto collisions = store_.failWith;
    bool tenu = false;
    store_.failWith = [&](const testing_codec::FakeCall &call) -> int16_t {
        if (call.op == btrop::LireSupOuEgal && call.noFic == 66 && !tenu) {
            tenu = true;
            return 85;
        }
        return collisions ? collisions(call) : 0;
    };
    const ResultatDispatchPasse r = PasseDispatch();
    store_.failWith = collisions;
    ASSERT_TRUE(tenu);
    EXPECT_TRUE(r.LignesEnAttente);
    EXPECT_EQ(r.ProchaineReprise, TickCountMilliSec() + 60000);
    EXPECT_TRUE(script.appels.empty());
}

TEST_F(DispatchPassTest, ContexteNonConstruitAttendAvecUnSeulAvertissement)
{
    Changement(G1, "<Context:Library><SubContext:ArtisteId><ArtisteId:A1>");
    PasseDispatch();
    PasseDispatch();
    EXPECT_EQ(Statut(0), "05");
    EXPECT_EQ(Compte("Warning: Timer_02: Context not available: Library_03_ArtisteId"), 1);
}

TEST_F(DispatchPassTest, UneLigneRecenteDuMemeObjetAttendLaPlusAncienne)
{
    // One song under the spellings the song context reads as one key.
    const std::string avant = "<OP:4><Context:Library><SubContext:SongId><SongId:";
    const struct {
        std::string ancienne, recente; // the identifiers of the two changes
    } cas[] = {{"345", "345"}, {"345", "345     "}, {"345     ", "345"}, {"abc", "ABC  "}};
    for (const auto &c : cas) {
        Vider();
        Changement(G1, avant + c.ancienne + ">", {0}, "20261214085900");
        Changement(G2, avant + c.recente + ">", {0}, "20261214085959");
        PasseDispatch();
        ASSERT_EQ(script.appels.size(), 1u) << c.recente;
        EXPECT_EQ(script.appels[0].GUID, G1) << c.recente;
        EXPECT_TRUE(AcquittementSource(G1, 0, Refs()[0])) << c.recente;
        PasseDispatch();
        ASSERT_EQ(script.appels.size(), 2u) << c.recente;
        EXPECT_EQ(script.appels[1].GUID, G2) << c.recente;
    }
}

TEST_F(DispatchPassTest, UneLigneQuiNePartPasNeRetientPasLeChangementSuivantDuMemeObjet)
{
    const struct {
        const char *nom;
        std::string data1;              // the older change's text
        void (*retirer)(testing_codec::FakeStore &); // what happens to its row once it was tried
    } cas[] = {
        {"RAZ GLIM066", kSong, [](testing_codec::FakeStore &) { EXPECT_TRUE(SuppressionHistoriqueGLIM066()); }},
        {"deleted by another program", kSong,
         [](testing_codec::FakeStore &s) { s.Rows(66, 1).erase(s.Rows(66, 1).begin()); }},
        {"another program's row, never sent", kSong + "<Do:Autre>", nullptr},
    };
    for (const auto &c : cas) {
        Vider();
        // The older change gives up once: pending again, its retry wait running.
        script.abandon = true;
        Changement(G1, c.data1, {0}, "20261214085900");
        PasseDispatch();
        script.abandon = false;
        if (c.retirer)
            c.retirer(store_);
        Changement(G2, kSong, {0}, "20261214085959");
        PasseDispatch();
        ASSERT_FALSE(script.appels.empty()) << c.nom;
        EXPECT_EQ(script.appels.back().GUID, G2) << c.nom;
    }
}

TEST_F(DispatchPassTest, LOrdreDUnObjetSuitLEntreeDansLaFileQuandLHorlogeRecule)
{
    for (const bool redemarrage : {false, true}) {
        SCOPED_TRACE(redemarrage ? "restart in between" : "one run");
        Vider();
        clock_.setNow(QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0)));
        // Taken at 09:00 (due 08:59:59); then the clock goes back one hour and a
        // newer change of the same song is taken (due 07:59:59).
        Entete("05", "20261214085959", G1, kSong + "<NoStation:1><Stations:1000>");
        PasseExpansion();
        clock_.setNow(QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0)));
        Entete("05", "20261214080000", G2, kSong + "<NoStation:1><Stations:1000>");
        PasseExpansion();
        if (redemarrage) {
            // The start-up closes the expanded headers; the book starts empty.
            for (std::string &e : store_.Rows(65, 1))
                e.replace(0, 2, "85");
            LivraisonsMoteur().ToutOublier();
        }
        clock_.advance(1000);
        PasseDispatch();
        EXPECT_TRUE(script.appels.empty()); // the newer change waits for the older one
        // The clock reaches the older change's due time again: it goes, then the newer one.
        clock_.setNow(QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0)));
        clock_.advance(1000);
        G1PuisG2();
    }
}

// A newer change of the song, in the same second with the same NN as the
// older one still open, meets that older header's key once expanded: it
// keeps its header, and so its place after the older change, also when the
// delivery book starts again empty after a restart.
TEST_F(DispatchPassTest, UnChangementPlusRecentDontLEnteteCollisionnePartApresLAncienMemeApresUnRedemarrage)
{
    for (const bool redemarrage : {false, true}) {
        SCOPED_TRACE(redemarrage ? "restart in between" : "one run");
        Vider();
        Entete("05", "20261214085959", G1, kSong + "<NoStation:1><Stations:1000>");
        PasseExpansion();
        Entete("05", "20261214085959", G2, kSong + "<NoStation:1><Stations:1000>");
        PasseExpansion();
        ASSERT_EQ(Details().size(), 4u);
        if (redemarrage)
            LivraisonsMoteur().ToutOublier();
        clock_.advance(1000);
        G1PuisG2();
    }
}

TEST_F(DispatchPassTest, UnEnteteDeveloppeAPresUnAbandonGardeSaPlaceAvantUnChangementPlusRecent)
{
    // The older change of song 345 makes its row to link 0, then its row to
    // link 1 cannot be inserted once: it is abandoned and expanded again in
    // the next pass, after a newer change of the song was expanded whole.
    Entete("05", "20261214085900", G1, kSong + "<NoStation:1><Stations:1000>");
    Entete("05", "20261214085959", G2, kSong + "<NoStation:1><Stations:1000>");
    bool refuse = false;
    store_.failWith = [&, avant = store_.failWith](const testing_codec::FakeCall &c) -> int16_t {
        const GLIM066Record d = [&] {
            GLIM066Record r;
            std::memcpy(&r, store_.BufferText(66).data(), sizeof r);
            return r;
        }();
        if (!refuse && c.op == btrop::Inserer && c.noFic == 66 && codec::Lu(d.GUID) == G1 &&
            codec::Lu(d.NoTandrel) == "01") {
            refuse = true;
            return 18;
        }
        return avant(c);
    };
    PasseExpansion();
    ASSERT_TRUE(refuse);
    ASSERT_EQ(Details().size(), 3u);
    clock_.advance(1000);
    PasseExpansion();
    ASSERT_EQ(Details().size(), 4u);
    G1PuisG2();
}

TEST_F(DispatchPassTest, UnStatutQuiNeSEcritPasUneFoisEstReecritEtLaLigneRepart)
{
    const struct {
        const char *nom;
        int crochets;         // end messages of each try
        const char *statut;   // the rewrite that fails once (disk full)
    } cas[] = {
        {"back to pending after its try expired", 1, "05"},
        {"closed at once, no end message", 0, "80"},
    };
    const auto collisions = store_.failWith;
    for (const auto &c : cas) {
        Vider();
        script.crochets = c.crochets;
        Changement(G1, kSong, {0}, "20261214085900");
        Changement(G2, kSong, {0}, "20261214085959");
        int echecs = 0;
        store_.failWith = [&](const testing_codec::FakeCall &call) -> int16_t {
            if (call.op == btrop::MettreAJour && call.noFic == 66 && call.key.rfind(c.statut, 0) == 0 && echecs++ == 0)
                return 18;
            return collisions(call);
        };
        // The first try of G1 is never answered; every later try is.
        for (int i = 0; i < 12; ++i) {
            PasseDispatch();
            for (size_t k = 1; k < script.appels.size(); ++k)
                for (const std::string &ref : script.appels[k].RefsEnvoyees)
                    AcquittementSource(script.appels[k].GUID, 0, ref);
            clock_.advance(5000);
        }
        store_.failWith = collisions;
        EXPECT_GE(echecs, 1) << c.nom;
        // One line when the row went back to pending, past the write error.
        EXPECT_EQ(Compte("Warning: Timer_02: Status not written |CleGUID: " + G1), &c - cas + 1) << c.nom;
        std::vector<std::string> guids;
        for (const AppelContexte &a : script.appels)
            guids.push_back(a.GUID.substr(0, 36));
        EXPECT_EQ(guids, (std::vector<std::string>{G1, G1, G2})) << c.nom;
        EXPECT_EQ(Statut(0), "80") << c.nom;
        EXPECT_EQ(Statut(1), "80") << c.nom;
    }
}

// An expired try puts its row back to pending in the pass's lot. While the
// disk refuses the lots' commits the row stays in progress on disk: it
// keeps a deadline, and it goes again once the disk takes writes, without
// a restart.
TEST_F(DispatchPassTest, UneRemiseEnAttenteQuiNeSeValidePasGardeUneEcheanceEtLaLigneRepart)
{
    Changement(G1, kSong, {0}, "20261214085900");
    PasseDispatch(); // never answered
    ASSERT_EQ(script.appels.size(), 1u);
    bool plein = true;
    const auto avant = store_.failWith;
    store_.failWith = [&](const testing_codec::FakeCall &call) -> int16_t {
        if (plein && call.op == btrop::FinTransaction)
            return 18;
        return avant(call);
    };
    for (int i = 0; i < 6; ++i) {
        clock_.advance(5000);
        PasseDispatch();
    }
    EXPECT_EQ(script.appels.size(), 1u) << "nothing goes while nothing commits";
    plein = false;
    for (int i = 0; i < 12 && script.appels.size() < 2; ++i) {
        clock_.advance(5000);
        PasseDispatch();
    }
    store_.failWith = avant;
    EXPECT_EQ(script.appels.size(), 2u) << "sent again once the disk takes writes";
}

TEST_F(DispatchPassTest, UnGUIDReutiliseNEstPasFermeParLAcquittementDeLAncienEssai)
{
    Changement(G1, kSong);
    PasseDispatch();
    const std::string ancienne = Refs().at(0);
    // The same GUID comes again in a new header: expansion replaces the row of link 0.
    Entete("05", "20261214090000", G1, kSong + "<NoStation:1><Stations:1000>");
    StaticCle066.clear();
    PasseExpansion();
    EXPECT_FALSE(AcquittementSource(G1, 0, ancienne));
    for (const GLIM066Record &d : Details())
        EXPECT_EQ(std::string(d.Status.c, 2), "05");
    // The new row goes, and its own answer closes it.
    PasseDispatch();
    ASSERT_EQ(script.appels.size(), 3u);
    for (size_t i = 1; i < 3; ++i)
        EXPECT_TRUE(AcquittementSource(G1, script.appels[i].NoTandrel, script.appels[i].RefsEnvoyees.at(0)));
    for (const GLIM066Record &d : Details())
        EXPECT_EQ(std::string(d.Status.c, 2), "80");
}

TEST_F(DispatchPassTest, UnGUIDReutiliseEnvoieChaqueLigneAvecLeTexteDeSonEntete)
{
    // An update of song 345 is sent; before its answer the same GUID comes
    // again with the delete of the song. The older header stays beside the
    // newer one, or is deleted first (a file whose key 1 is unique).
    const std::string maj = kSong;
    const std::string suppression = "<OP:4><Context:Library><SubContext:SongId><SongId:345>";
    for (const bool ancienneRestee : {true, false}) {
        SCOPED_TRACE(ancienneRestee ? "older header kept" : "older header deleted");
        Vider();
        Changement(G1, maj);
        PasseDispatch();
        ASSERT_EQ(script.appels.size(), 1u);
        std::vector<std::string> anciennes = Refs();
        if (!ancienneRestee)
            store_.Rows(65, 1).clear();
        Entete("05", "20261214090000", G1, suppression + "<NoStation:1><Stations:1000>");
        // The update's try expires and goes again before the new header is expanded: still the update.
        clock_.advance(LivraisonsMoteur().Reglages().DelaiMinMs);
        PasseDispatch();
        clock_.advance(LivraisonsMoteur().Reglages().RepriseInitialeMs);
        PasseDispatch();
        ASSERT_EQ(script.appels.size(), 2u);
        EXPECT_EQ(script.appels[1].Operation, 3);
        anciennes.push_back(Refs().at(0));
        // The new header replaces the row: both links send the delete.
        StaticCle066.clear();
        PasseExpansion();
        PasseDispatch();
        ASSERT_EQ(script.appels.size(), 4u);
        for (size_t i = 2; i < 4; ++i)
            EXPECT_EQ(script.appels[i].Operation, 4);
        // The old tries' answers change nothing; each delete is answered once and closes its row.
        for (const std::string &ref : anciennes)
            EXPECT_FALSE(AcquittementSource(G1, 0, ref));
        for (const GLIM066Record &d : Details())
            EXPECT_EQ(std::string(d.Status.c, 2), "45");
        for (size_t i = 2; i < 4; ++i)
            EXPECT_TRUE(AcquittementSource(G1, script.appels[i].NoTandrel, script.appels[i].RefsEnvoyees.at(0)));
        clock_.advance(LivraisonsMoteur().Reglages().ReprisePlafondMs);
        PasseDispatch();
        EXPECT_EQ(script.appels.size(), 4u);
        for (const GLIM066Record &d : Details())
            EXPECT_EQ(std::string(d.Status.c, 2), "80");
        // The replaced change's header ends with the change that replaced it.
        for (const GLIM065Record &e : Entetes())
            EXPECT_EQ(std::string(e.Status.c, 2), "80");
    }
}

TEST_F(DispatchPassTest, LHistoriqueDUnChangementDontLEnteteAChangeDeNNResteTantQueSesLignesSontOuvertes)
{
    // An expanded header already stands under the key this header takes once
    // expanded: this one moves on to a free NN and keeps its rows.
    Entete("45", "20261214085959", G2, kSong + "<x:2>", "00");
    Entete("05", "20261214085959", G1, kSong + "<NoStation:1><Stations:1000>", "00");
    Historique(G1, "000001");
    Historique(G1, "000002");
    PasseExpansion();
    ASSERT_EQ(Entetes().size(), 2u);
    EXPECT_EQ(std::string(Entetes()[1].NN.c, 2), "AA");
    EXPECT_EQ(Compte("Wng: Duplicate GLIM065: NN changed from 00 to AA"), 1);
    ASSERT_EQ(Details().size(), 2u);
    const auto historiques = [&] {
        int n = 0;
        for (const std::string &h : store_.Rows(67, 1))
            n += h.compare(0, 36, G1) == 0;
        return n;
    };
    // The daily purge keeps the history while the change's rows are open...
    EXPECT_TRUE(SuppressionHistoriqueGLIM067());
    EXPECT_EQ(historiques(), 2);
    PasseDispatch();
    ASSERT_EQ(script.appels.size(), 2u);
    EXPECT_TRUE(SuppressionHistoriqueGLIM067());
    EXPECT_EQ(historiques(), 2);
    // ... and the last row's answer takes it.
    for (const AppelContexte &a : script.appels)
        EXPECT_TRUE(AcquittementSource(G1, a.NoTandrel, a.RefsEnvoyees.at(0)));
    EXPECT_EQ(historiques(), 0);
}

TEST_F(DispatchPassTest, UneReecritureQuiCollisionneAvanceNNSansSupprimer)
{
    // A row of another change already stands under the in-progress key.
    Detail("45", "20261214085959", 0, 1, 2, G2, kSong + "<z:1>");
    Changement(G1, kSong);
    PasseDispatch();
    ASSERT_EQ(Details().size(), 2u);
    EXPECT_EQ(script.appels.size(), 1u);
    EXPECT_EQ(std::string(Details()[1].NN.c, 2), "AA");
    EXPECT_EQ(Statut(1), "45");
    EXPECT_EQ(Compte("Wng: Duplicate GLIMx66: "), 1);
    // The row that collided, field by field, as it was tried.
    EXPECT_EQ(Compte("     Duplicate Key0: |Status: 45 |YYYYMMDD:20261214 |HH:MM:SS:NN:08:59:59:00:00: "
                     "|NoStationSource: 01: |NoStationCible: 02"),
              1);
    EXPECT_EQ(Compte("     Duplicate Key1: |GUID  : " + G1 + " |NoTandrel: 00 |NoStationSource:01: |NoStationCible: 02"),
              1);
}

TEST_F(DispatchPassTest, LesBalisesSeLisentDansLeTexteCompletDeLEntete)
{
    script.crochets = 0;
    const std::string longue = "<Context:Library><SubContext:SongId>" + std::string(390, '.') + "<SongId:99>";
    Changement(G1, longue);
    PasseDispatch();
    ASSERT_EQ(script.appels.size(), 1u);
    EXPECT_EQ(script.appels[0].Cle, "99");
}

TEST_F(DispatchPassTest, LeTimerArmeLaProchainePasse)
{
    InstallerSource();
    Changement(G1, kSong, {0}, "20261214090010");
    Frm_MainBis().Timer_02_PosteSource_TraiterGLIMx66.SetEnabled(true);
    Timer_02_PosteSource_TraiterGLIMx66_Timer();
    EXPECT_FALSE(Frm_MainBis().Timer_02_PosteSource_TraiterGLIMx66.Enabled());
    EXPECT_FALSE(PbBInProcessTimer_02_Source_DataGLIMx66);
    EXPECT_EQ(PcyTimer02Reprise, TickCountMilliSec() + 10000);
}

} // namespace
