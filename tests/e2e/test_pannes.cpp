// Crashes in the middle of a change: the change arrives whole all the same
// and no data file is left damaged.
#include "Lignes.h"
#include "Arret.h"
#include "Poste.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <filesystem>
#include <thread>

using namespace e2e;

namespace {

class Pannes : public ::testing::Test {
protected:
    void Monter(int base)
    {
        ASSERT_TRUE(dir_.isValid());
        a_ = std::make_unique<Poste>("A", "127.0.0.2", base);
        b_ = std::make_unique<Poste>("B", "127.0.0.3", base + 10);
        a_->Creer(dir_.path().toStdString(), {{"127.0.0.3", base + 10}}, "");
        b_->Creer(dir_.path().toStdString(), {}, "127.0.0.2");
        // An artist with 200 extra rows: 202 datagrams, some seconds of sending.
        std::vector<std::string> extras;
        // Key 0 of the extra rows is their first 10 characters.
        const std::string chiffres = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        for (size_t i = 0; i < 200; ++i)
            extras.push_back("ARTART01" + std::string(1, chiffres[i / 36]) + chiffres[i % 36] + " Ligne");
        Inserer(a_->Fichier("GLIMA20.bt6"), {Artiste("ART01", "Deux cents lignes")});
        Inserer(a_->Fichier("GLIMA32.bt6"), extras);
        Inserer(a_->Fichier("GLIM065.bt6"),
                {Entete(NouveauGUID(), "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART01>")});
        b_->Demarrer();
        a_->Demarrer();
    }
    void TearDown() override
    {
        for (Poste *p : {a_.get(), b_.get()})
            if (p && p->EnMarche())
                EXPECT_EQ(p->Arreter(), 0) << p->nom << " did not end cleanly";
    }
    // Waits until A has begun sending the change, then lets it run a while.
    void PendantLEnvoi()
    {
        ASSERT_TRUE(Attendre([&] { return a_->Journal().find("Timer_02: CleGUID:") != std::string::npos; }, 90,
                             [&] { a_->Reveiller(); }))
            << a_->Journal();
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    void ArriveeEntiere()
    {
        ASSERT_TRUE(Attendre([&] { return QueueTerminee(*a_); }, 120, [&] { a_->Reveiller(); })) << a_->Journal();
        EXPECT_EQ(Lister(b_->Fichier("GLIMA20.bt6")), Lister(a_->Fichier("GLIMA20.bt6")));
        EXPECT_EQ(Lister(b_->Fichier("GLIMA32.bt6")), Lister(a_->Fichier("GLIMA32.bt6")));
        for (const Poste *p : {a_.get(), b_.get()})
            FichiersSains(*p);
        // Rows of the try cut short leave the journals with the try that arrived.
        ArreterJournauxVides({a_.get(), b_.get()});
    }

    QTemporaryDir dir_;
    std::unique_ptr<Poste> a_, b_;
};

TEST_F(Pannes, BTueAuMilieuDUnChangementDe200LignesLeRecoitEntierApresLeRenvoi)
{
    Monter(23500);
    PendantLEnvoi();
    b_->Tuer();
    b_->Demarrer();
    ArriveeEntiere();
}

TEST_F(Pannes, ATueAuMilieuDUnEnvoiLeRenvoieApresSonRedemarrage)
{
    Monter(23530);
    PendantLEnvoi();
    a_->Tuer();
    a_->Demarrer();
    ArriveeEntiere();
}

// The source killed (SIGKILL) at moments drawn at random while it expands
// and sends a few hundred changes, restarted each time: every change reaches
// the target, the whole queue closes and every file is sound.
TEST(PannesRepetees, LaSourceTueeAuHasardPendantDesCentainesDeChangementsLesLivreTous)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 24080), b("B", "127.0.0.3", 24090);
    a.Creer(dir.path().toStdString(), {{"127.0.0.3", 24090}}, "");
    b.Creer(dir.path().toStdString(), {}, "127.0.0.2");
    constexpr int kChangements = 300;
    const auto id = [](int i) {
        char t[6];
        std::snprintf(t, sizeof t, "A%04d", i);
        return std::string(t);
    };
    std::vector<std::string> artistes, extras;
    for (int i = 0; i < kChangements; ++i) {
        artistes.push_back(Artiste(id(i), "Artiste " + std::to_string(i)));
        if (i % 3 == 0)
            extras.push_back("ART" + id(i) + " Ligne de " + id(i));
    }
    Inserer(a.Fichier("GLIMA20.bt6"), artistes);
    Inserer(a.Fichier("GLIMA32.bt6"), extras);
    ASSERT_TRUE(b.DemarrerEtAttendre(90));
    a.Demarrer();
    const unsigned graine = static_cast<unsigned>(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(graine));
    std::mt19937 hasard(graine);
    // The queue fills while A runs, as the site's programs write it: at most
    // a hundred headers a second, each second's numbered 00 to 99.
    for (int debut = 0; debut < kChangements; debut += 60) {
        std::vector<std::string> entetes;
        for (int i = debut; i < std::min(debut + 60, kChangements); ++i)
            entetes.push_back(Entete(
                NouveauGUID(), "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:" + id(i) + ">",
                i - debut));
        Inserer(a.Fichier("GLIM065.bt6"), entetes);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    for (int coup = 0; coup < 8; ++coup) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 3000)(hasard)));
        a.Tuer();
        a.Demarrer();
    }
    EXPECT_TRUE(Attendre([&] { return QueueTerminee(a); }, 300, [&] { a.Reveiller(); })) << a.Journal();
    EXPECT_EQ(Lister(b.Fichier("GLIMA20.bt6")), Lister(a.Fichier("GLIMA20.bt6")));
    EXPECT_EQ(Lister(b.Fichier("GLIMA32.bt6")), Lister(a.Fichier("GLIMA32.bt6")));
    EXPECT_EQ(Lister(a.Fichier("GLIM066.bt6")).size(), static_cast<size_t>(kChangements)) << "one row a change";
    for (const Poste *p : {&a, &b})
        FichiersSains(*p);
    for (Poste *p : {&a, &b})
        EXPECT_EQ(p->Arreter(), 0) << p->nom;
}

} // namespace
