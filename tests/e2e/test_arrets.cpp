// Stops that arrive while a worker waits with events processed: the send
// pause, the link test to a silent peer, the target apply of a large
// change, the header expansion of a full queue. Each ends with the whole
// unload in order, no worker line after its end, and sound data files. An
// orderly stop is no incident: it writes no "Err:" line. A newcomer stopped
// while the older copy ends says so in the day log.
#include "Arret.h"
#include "Lignes.h"
#include "Poste.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace e2e;

namespace {

std::vector<std::string> LignesDe(const std::string &texte)
{
    std::vector<std::string> lignes;
    std::istringstream in(texte);
    for (std::string l; std::getline(in, l);)
        lignes.push_back(l);
    return lignes;
}

// The day log of a stopped program: the unload's steps in order, and after
// its end only the program's own last line.
void UnloadPropre(const Poste &p)
{
    const std::vector<std::string> lignes = LignesDe(p.Journal());
    size_t suivante = 0;
    for (const char *e : {"Start", "A", "B", "C", "D", "E", "F", "G", "H", "End"}) {
        const std::string attendue = std::string("---------- Frm_Main: Form_Unload: ") + e;
        size_t i = suivante;
        while (i < lignes.size() && lignes[i].find(attendue) == std::string::npos)
            ++i;
        ASSERT_LT(i, lignes.size()) << p.nom << ": " << attendue << "\n" << p.Journal();
        suivante = i + 1;
    }
    for (size_t i = suivante; i < lignes.size(); ++i)
        EXPECT_NE(lignes[i].find("Fin de VN3_Tools_Tandrel"), std::string::npos)
            << p.nom << ": a line after the unload's end: " << lignes[i];
    FichiersSains(p);
}

bool Contient(const Poste &p, const std::string &texte) { return p.Journal().find(texte) != std::string::npos; }

// The lines of a log that hold the text.
std::string LignesAvec(const std::string &journal, const std::string &texte)
{
    std::string trouvees;
    for (const std::string &l : LignesDe(journal))
        if (l.find(texte) != std::string::npos)
            trouvees += l + "\n";
    return trouvees;
}

// Whether process PID has a lock file of the instance rule open.
// Whether process PID takes SIGNAL (SIGTERM by default) as a stop: from
// then on a stop reaches its instance rule as a noted one.
bool PrendSigterm(pid_t pid, int signal = SIGTERM)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(f, l);)
        if (l.rfind("SigCgt:", 0) == 0)
            return (std::stoull(l.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

class ArretPendantUneAttente : public ::testing::Test {
protected:
    // A (BASE) sends to B (BASE + 10); a silent B is never started.
    void Monter(int base)
    {
        ASSERT_TRUE(dir_.isValid());
        a_ = std::make_unique<Poste>("A", "127.0.0.2", base);
        b_ = std::make_unique<Poste>("B", "127.0.0.3", base + 10);
        a_->Creer(dir_.path().toStdString(), {{"127.0.0.3", base + 10}}, "");
        b_->Creer(dir_.path().toStdString(), {}, "127.0.0.2");
    }
    // An artist with 200 extra rows: 202 datagrams, some seconds of sending
    // with its pauses, and as long a transaction to apply on B.
    void GrandChangement()
    {
        std::vector<std::string> extras;
        const std::string chiffres = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        for (size_t i = 0; i < 200; ++i)
            extras.push_back("ARTART01" + std::string(1, chiffres[i / 36]) + chiffres[i % 36] + " Ligne");
        Inserer(a_->Fichier("GLIMA20.bt6"), {Artiste("ART01", "Deux cents lignes")});
        Inserer(a_->Fichier("GLIMA32.bt6"), extras);
        Inserer(a_->Fichier("GLIM065.bt6"),
                {Entete(NouveauGUID(), "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART01>")});
    }
    void Arreter(Poste &p)
    {
        EXPECT_EQ(p.Arreter(), 0) << p.nom << " did not end cleanly\n" << p.Journal();
        UnloadPropre(p);
    }
    void TearDown() override
    {
        for (Poste *p : {a_.get(), b_.get()})
            if (p && p->EnMarche())
                p->Tuer();
    }

    QTemporaryDir dir_;
    std::unique_ptr<Poste> a_, b_;
};

// The stop cuts the change: a line without "Err:" (nothing for the
// Incidents page), and the next start sends the change again.
TEST_F(ArretPendantUneAttente, PendantLaPauseDEnvoi)
{
    Monter(23700);
    GrandChangement();
    ASSERT_TRUE(b_->DemarrerEtAttendre(kDelaiS));
    a_->Demarrer();
    // Datagrams of the change leave A: it is inside its sends and pauses.
    ASSERT_TRUE(Attendre([&] { return Contient(*b_, "Timer_03: Start"); }, kDelaiS, [&] { a_->Reveiller(); }))
        << a_->Journal();
    Arreter(*a_);
    const std::string journal = a_->Journal();
    EXPECT_EQ(LignesAvec(journal, "Err:"), "");
    EXPECT_NE(LignesAvec(journal, "Timer_02: Change cut by the stop, sent again at the next start |CleGUID: "), "")
        << journal;
    // The next start takes the change again (its delivery is the other tests' matter).
    const size_t prises = LignesDe(LignesAvec(journal, "Timer_02: CleGUID: ")).size();
    ASSERT_TRUE(a_->DemarrerEtAttendre(kDelaiS));
    EXPECT_TRUE(Attendre([&] { return LignesDe(LignesAvec(a_->Journal(), "Timer_02: CleGUID: ")).size() > prises; },
                         kDelaiS, [&] { a_->Reveiller(); }))
        << a_->Journal();
    EXPECT_EQ(a_->Arreter(), 0);
    Arreter(*b_);
}

TEST_F(ArretPendantUneAttente, PendantLeTestDeLiaisonVersUnPairMuet)
{
    Monter(23720);
    GrandChangement();
    a_->Demarrer();
    // B never answers: A's dispatch waits on its link test.
    ASSERT_TRUE(Attendre([&] { return Contient(*a_, "Timer_02: CleGUID:"); }, kDelaiS, [&] { a_->Reveiller(); }))
        << a_->Journal();
    Arreter(*a_);
}

TEST_F(ArretPendantUneAttente, PendantLApplicationDUnGrandChangement)
{
    Monter(23740);
    GrandChangement();
    ASSERT_TRUE(b_->DemarrerEtAttendre(kDelaiS));
    a_->Demarrer();
    ASSERT_TRUE(Attendre([&] { return Contient(*b_, "Timer_03: Start"); }, kDelaiS, [&] { a_->Reveiller(); }))
        << b_->Journal();
    Arreter(*b_);
    Arreter(*a_);
}

TEST_F(ArretPendantUneAttente, PendantLExpansionDesEntetes)
{
    Monter(23760);
    std::vector<std::string> entetes;
    // Headers of one moment differ by their NN.
    for (int i = 0; i < 99; ++i)
        entetes.push_back(Entete(NouveauGUID(),
                                 "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:A" +
                                     std::to_string(10000 + i).substr(1) + ">",
                                 i));
    Inserer(a_->Fichier("GLIM065.bt6"), entetes);
    a_->Demarrer();
    // The first detail row made: the other headers wait their turn.
    ASSERT_TRUE(Attendre([&] { return Contient(*a_, "Timer_01: CreateRecord GLIMx66"); }, kDelaiS,
                         [&] { a_->Reveiller(); }))
        << a_->Journal();
    Arreter(*a_);
}

// A newcomer (a second copy of the site, no "/Batch=") stopped while it waits
// for the older copy says why in the site's day log, where the operator reads
// the older copy's lines, and leaves the older copy running when the stop
// came before it asked it to quit.
TEST(ArretDUnNouveauVenu, DitDansLeJournalDuJourQuIlSArreteEtPourquoi)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste ancien("A", "127.0.0.2", 23860);
    ancien.Creer(dir.path().toStdString(), {}, "");
    ancien.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Contient(ancien, "----- Init: Duration"); }, kDelaiS)) << ancien.Journal();
    // The older copy, held, cannot take a request while the newcomer waits.
    ::kill(ancien.Pid(), SIGSTOP);
    Poste nouveau("A", "127.0.0.2", 23860);
    nouveau.dossier = ancien.dossier;
    nouveau.Demarrer({});
    // Stopped before it asks: whether in its 5 s wait or before, it says so.
    ASSERT_TRUE(Attendre([&] { return PrendSigterm(nouveau.Pid()); }, kDelaiS));
    EXPECT_EQ(nouveau.Arreter(), 0);
    EXPECT_NE(LignesAvec(ancien.Journal(), "Application closed by a signal (SIGTERM or SIGINT) before its start, "
                                           "while the older copy (pid " +
                                               std::to_string(ancien.Pid()) + ") runs: it goes on"),
              "")
        << ancien.Journal();
    ::kill(ancien.Pid(), SIGCONT);
    EXPECT_EQ(ancien.Arreter(), 0);
    // Ended by this stop, never by the newcomer's request.
    EXPECT_EQ(LignesAvec(ancien.Journal(), "Application closed by a newer copy"), "");
    EXPECT_NE(LignesAvec(ancien.Journal(), "Application closed by a signal (SIGTERM or SIGINT)\r"), "");
}

// Closing the terminal window that runs the copy hangs its terminal up: the
// copy stops as a SIGTERM stops it, its start's lines kept, its pid file
// removed, whether the start is over or not; a copy started under nohup
// runs on.
TEST(ArretParLeTerminal, FermerLeTerminalArreteLaCopieDansLOrdre)
{
    const struct {
        const char *quand;
        int port;
        bool demarree; // the start is over when the terminal closes
        bool nohup;
    } cas[] = {
        {"once started", 24900, true, false},
        {"during its start", 24910, false, false},
        {"under nohup", 24920, true, true},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.quand);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Poste a("A", "127.0.0.2", c.port);
        a.Creer(dir.path().toStdString(), {}, "");
        a.terminal = true;
        a.nohup = c.nohup;
        a.Demarrer({});
        const std::string pid = a.dossier + "/Settings/VN3_Tools_Tandrel/Instance/" + IdentiteDuPoste() +
                                "/VN3_Tools_Tandrel.pid";
        if (c.demarree) {
            ASSERT_TRUE(Attendre([&] { return Contient(a, "----- Init: Duration"); }, kDelaiS)) << a.Journal();
            ASSERT_TRUE(std::filesystem::exists(pid));
        } else {
            ASSERT_TRUE(Attendre([&] { return PrendSigterm(a.Pid(), SIGHUP); }, kDelaiS));
        }
        a.FermerTerminal();
        if (c.nohup) {
            // Its stop's lines would come within the hang-up's moment.
            ::usleep(2000 * 1000);
            EXPECT_TRUE(a.EnMarche());
            EXPECT_FALSE(Contient(a, "Application closed by"));
            EXPECT_EQ(a.Arreter(), 0);
            EXPECT_NE(LignesAvec(a.Journal(), "Application closed by a signal (SIGTERM or SIGINT)"), "");
            continue;
        }
        ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << a.Journal();
        EXPECT_EQ(a.StatutDeFin(), 0) << a.Journal();
        const std::string journal = a.Journal();
        EXPECT_NE(journal.find("marrage de VN3_Tools_Tandrel -----"), std::string::npos) << journal;
        EXPECT_NE(LignesAvec(journal, "Application closed by a hang-up of its terminal (SIGHUP)"), "") << journal;
        EXPECT_NE(journal.find("----- Fin de VN3_Tools_Tandrel -----"), std::string::npos) << journal;
        if (c.demarree)
            UnloadPropre(a);
        EXPECT_FALSE(std::filesystem::exists(pid));
    }
}

} // namespace
