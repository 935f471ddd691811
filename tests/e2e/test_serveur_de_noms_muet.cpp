// A name server that never answers (the fault shim holds every lookup of a
// name ending in ".muet.test" for ever), on the target of a running site:
// link-test questions that name such a host as their reply address, one of
// them an accepted source of the target, come to it twice a second, and a
// change still goes across and is acknowledged.
#include "Lignes.h"
#include "Poste.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace e2e;

TEST(ServeurDeNomsMuet, DesQuestionsQuiNommentUnHoteNeRetiennentPasLaCible)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 25040), b("B", "127.0.0.3", 25050);
    a.Creer(dir.path().toStdString(), {{"127.0.0.3", 25050}}, "");
    b.Creer(dir.path().toStdString(), {}, "127.0.0.2; poste-a.muet.test");
    b.environnement = {"LD_PRELOAD=" TANDREL_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                       "TANDREL_TEST_SILENT_NAMES=.muet.test"};
    ASSERT_TRUE(b.DemarrerEtAttendre(120));
    ASSERT_TRUE(a.DemarrerEtAttendre(120));

    std::atomic<bool> fini{false};
    std::thread questions([&] {
        for (int i = 0; !fini; ++i) {
            const std::string hote = i % 2 == 0 ? "poste-a.muet.test" : "inconnu-" + std::to_string(i) + ".muet.test";
            Envoyer(a.adresse, b.adresse, b.portDistant,
                    {"ETL<NoTandrel:0><Response:" + hote + ":" + std::to_string(a.portDistant) + ">"});
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Inserer(a.Fichier("GLIMA20.bt6"), {Artiste("ART02", "Malgre tout")});
    Inserer(a.Fichier("GLIM065.bt6"),
            {Entete(NouveauGUID(), "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART02>")});
    a.Reveiller();
    // A limit for a hang: the change takes seconds.
    const bool acquitte = Attendre([&] { return QueueTerminee(a); }, 180);
    fini = true;
    questions.join();
    EXPECT_TRUE(acquitte) << b.Journal();
    EXPECT_NE(Lire(b.dossier + "/sortie.txt").find("TANDREL_TEST_SILENT_NAMES met"), std::string::npos)
        << "the accepted source's lookup met the silent name server";
    EXPECT_TRUE(b.EnMarche());
    EXPECT_EQ(b.Arreter(), 0);
    a.Arreter();
}
