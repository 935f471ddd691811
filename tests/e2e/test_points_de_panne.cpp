// Every crash point of a small queue's road. The source (or the target)
// ends at its Nth commit point (a sync of a data file's WAL inside a
// transaction over several files, its undo included), or that sync fails
// (the commit's outcome left open), or it and every later one fail for a
// few seconds (the undo too, until a later pass), for every N until a run
// meets no more points; restarted where it ended, the two bring every
// change to the target once and in order, close the whole queue and leave
// every data file sound. The faults come from a preloaded shim of the
// tests (shim/FaultShim.cpp), never from the program.
//
// The queue, written before the source starts: in one second the change of
// a station with no pair (it goes whole, in GLIM065, GLIM066 and GLIM067)
// and an artist with rows in two files; then, in one second, the delete of
// another artist and its re-creation, which only arrives right in that
// order.
#include "Arret.h"
#include "Lignes.h"
#include "Poste.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace e2e;

namespace {

enum class Cote { Source, Cible };

class PointsDePanne : public ::testing::Test {
protected:
    // The two program folders every run starts from, A's queue written.
    void Gabarits(int base)
    {
        ASSERT_TRUE(dir_.isValid());
        Poste a("A", "127.0.0.2", base), b("B", "127.0.0.3", base + 10);
        a.Creer(gabarits(), {{"127.0.0.3", base + 10}}, "");
        b.Creer(gabarits(), {}, "127.0.0.2");
        Inserer(a.Fichier("GLIMA20.bt6"), {Artiste("ART01", "Deux fichiers"), Artiste("ART02", "Recree")});
        Inserer(a.Fichier("GLIMA32.bt6"), {"ARTART01 Premiere ligne", "ARTART01 Seconde ligne"});
        Inserer(b.Fichier("GLIMA20.bt6"), {Artiste("ART02", "Ancien")});
        const std::string artiste = "<OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:";
        std::vector<std::string> guids, historiques;
        for (int i = 0; i < 4; ++i) {
            guids.push_back(NouveauGUID());
            // Each change with its history, which goes once the change is closed.
            historiques.push_back(guids.back() + "000001");
        }
        Inserer(a.Fichier("GLIM067.bt6"), historiques);
        Inserer(a.Fichier("GLIM065.bt6"), {Entete(guids[0], "<NoStation:2>" + artiste + "ART01>", 0),
                                          Entete(guids[1], "<NoStation:1>" + artiste + "ART01>", 1)});
        Inserer(a.Fichier("GLIM065.bt6"),
                {Entete(guids[2], "<NoStation:1><OP:4><Context:Library><SubContext:ArtisteId><ArtisteId:ART02>", 2),
                 Entete(guids[3], "<NoStation:1>" + artiste + "ART02>", 3)});
        a_ = std::make_unique<Poste>("A", "127.0.0.2", base);
        b_ = std::make_unique<Poste>("B", "127.0.0.3", base + 10);
    }
    void TearDown() override { Arreter(); }
    void Arreter()
    {
        for (Poste *p : {a_.get(), b_.get()})
            if (p && p->EnMarche())
                EXPECT_EQ(p->Arreter(), 0) << p->nom << " did not end cleanly";
    }
    std::string gabarits() const { return dir_.path().toStdString() + "/gabarits"; }

    // One run with the fault at commit N of one side; answers whether the
    // run met it (the side's output says so when it does).
    bool Run(Cote cote, int n, const std::string &faute)
    {
        const std::string racine = dir_.path().toStdString() + "/" + std::to_string(n);
        for (Poste *p : {a_.get(), b_.get()}) {
            p->dossier = racine + "/" + p->nom;
            std::filesystem::create_directories(racine);
            std::filesystem::copy(gabarits() + "/" + p->nom, p->dossier, std::filesystem::copy_options::recursive);
            // Drive C: of the copy is its own.
            std::ofstream(p->dossier + "/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini", std::ios::binary)
                << "[Lecteurs]\r\nC=" << p->dossier << "/C\r\n";
            p->environnement.clear();
        }
        Poste &fautif = cote == Cote::Source ? *a_ : *b_;
        fautif.environnement = {"LD_PRELOAD=" TANDREL_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                                "TANDREL_TEST_FAULT=" + std::to_string(n) + faute};
        EXPECT_TRUE(b_->DemarrerEtAttendre(kDelaiS));
        a_->Demarrer();
        // Until the queue is done or the side ended at its fault.
        const bool fini = Attendre([&] { return !fautif.EnMarche() || QueueTerminee(*a_); }, kDelaiS,
                                   [&] { a_->Reveiller(); });
        EXPECT_TRUE(fini) << a_->Journal();
        const bool rencontree = Lire(fautif.dossier + "/sortie.txt").find("TANDREL_TEST_FAULT met") != std::string::npos;
        if (!fautif.EnMarche()) {
            EXPECT_EQ(fautif.StatutDeFin(), 70) << fautif.nom << " ended otherwise than at its fault";
            fautif.environnement.clear();
            if (&fautif == b_.get())
                EXPECT_TRUE(b_->DemarrerEtAttendre(kDelaiS));
            else
                a_->Demarrer();
        }
        EXPECT_TRUE(Attendre([&] { return QueueTerminee(*a_); }, kDelaiS, [&] { a_->Reveiller(); }))
            << "fault at commit " << n << "\n"
            << a_->Journal();
        Verifier(n);
        Arreter();
        return rencontree;
    }

    void Verifier(int n)
    {
        SCOPED_TRACE("fault at commit " + std::to_string(n));
        for (const char *f : {"GLIMA20.bt6", "GLIMA32.bt6"})
            EXPECT_EQ(Lister(b_->Fichier(f)), Lister(a_->Fichier(f))) << f;
        // Every change closed: its history went with its header.
        EXPECT_EQ(Lister(a_->Fichier("GLIM067.bt6")), std::vector<std::string>{});
        for (const Poste *p : {a_.get(), b_.get()})
            FichiersSains(*p);
    }

    // The commit points FROM to TO of the side (TO 0: on until a run meets
    // none), one run each.
    void ChaquePoint(Cote cote, const std::string &faute, int de, int a)
    {
        int n = de;
        while ((a == 0 || n <= a) && Run(cote, n, faute) && !HasFailure())
            ++n;
        if (de == 1)
            EXPECT_GT(n, 1) << "no run met a commit";
        std::cout << "commit points " << de << " to " << n - 1 << " covered\n";
    }

    QTemporaryDir dir_;
    std::unique_ptr<Poste> a_, b_;
};

// Each side and fault over a range of its commit points, so that the runs
// of one side go side by side (a run lasts the designed waits of a change,
// some seconds).
struct Cas {
    const char *nom;
    Cote cote;
    const char *faute; // after the point's number
    int base;          // ports
    int de, a;         // commit points, a = 0: up to the last
};

void PrintTo(const Cas &c, std::ostream *os) { *os << c.nom; }

class ChaqueValidation : public PointsDePanne, public ::testing::WithParamInterface<Cas> {};

TEST_P(ChaqueValidation, LaPaireLivreToutUneFoisDansLOrdre)
{
    Gabarits(GetParam().base);
    ChaquePoint(GetParam().cote, GetParam().faute, GetParam().de, GetParam().a);
}

INSTANTIATE_TEST_SUITE_P(
    PointsDePanne, ChaqueValidation,
    ::testing::Values(Cas{"SourceArreteeDe1A4", Cote::Source, ":exit", 24200, 1, 4},
                      Cas{"SourceArreteeDe5A8", Cote::Source, ":exit", 24220, 5, 8},
                      Cas{"SourceArreteeDe9AuDernier", Cote::Source, ":exit", 24240, 9, 0},
                      Cas{"SourceEnEchecDe1A4", Cote::Source, ":fail", 24260, 1, 4},
                      Cas{"SourceEnEchecDe5A8", Cote::Source, ":fail", 24280, 5, 8},
                      Cas{"SourceEnEchecDe9AuDernier", Cote::Source, ":fail", 24300, 9, 0},
                      Cas{"SourceEnEchecDurableDe1A4", Cote::Source, ":fail3", 24130, 1, 4},
                      Cas{"SourceEnEchecDurableDe5A8", Cote::Source, ":fail3", 24150, 5, 8},
                      Cas{"SourceEnEchecDurableDe9AuDernier", Cote::Source, ":fail3", 24400, 9, 0},
                      Cas{"CibleArreteeDe1A2", Cote::Cible, ":exit", 24320, 1, 2},
                      Cas{"CibleArreteeDe3AuDernier", Cote::Cible, ":exit", 24340, 3, 0},
                      Cas{"CibleEnEchecDe1A2", Cote::Cible, ":fail", 24360, 1, 2},
                      Cas{"CibleEnEchecDe3AuDernier", Cote::Cible, ":fail", 24380, 3, 0},
                      Cas{"CibleEnEchecDurable", Cote::Cible, ":fail3", 24170, 1, 0}),
    [](const ::testing::TestParamInfo<Cas> &i) { return std::string(i.param.nom); });

} // namespace
