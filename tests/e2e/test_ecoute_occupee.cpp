// A's remote listener port is held by another program (here a socket of the
// test): the answers to A's link tests cannot reach A. A's line names its own
// listener, its port and why; no peer is called lost for it; a change still
// reaches B, whose acknowledgement comes back on A's local listener.
#include "Arret.h"
#include "Lignes.h"
#include "Poste.h"

#include "tests/common/PortTenu.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace e2e;

namespace {

TEST(EcouteOccupee, LePortDistantTenuAilleursEstDitSurAEtLeChangementArriveSurB)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 24766), b("B", "127.0.0.3", 24776);
    a.Creer(dir.path().toStdString(), {{"127.0.0.3", 24776}}, "");
    b.Creer(dir.path().toStdString(), {}, "127.0.0.2");
    Inserer(a.Fichier("GLIMA20.bt6"), {Artiste("ART01", "Port tenu")});
    ASSERT_TRUE(b.DemarrerEtAttendre(kDelaiS)) << b.Journal();
    const tests::PortTenu tenu(a.adresse.c_str(), static_cast<uint16_t>(a.portDistant));
    ASSERT_TRUE(tenu.lie());
    ASSERT_TRUE(a.DemarrerEtAttendre(kDelaiS)) << a.Journal();

    Inserer(a.Fichier("GLIM065.bt6"),
            {Entete(NouveauGUID(), "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART01>")});
    EXPECT_TRUE(Attendre([&] { return QueueTerminee(a); }, 60, [&] { a.Reveiller(); })) << a.Journal();
    EXPECT_EQ(Lister(b.Fichier("GLIMA20.bt6")), Lister(a.Fichier("GLIMA20.bt6")));

    const std::string journal = a.Journal();
    const std::string ligne = "Err: TesterLaConnexion: This computer's remote listener does not listen (127.0.0.2:" +
                              std::to_string(a.portDistant) + ": 10048: Address already in use)";
    EXPECT_EQ(Compter(journal, ligne), 1u) << "said once, with its port and why\n" << journal;
    EXPECT_EQ(Compter(journal, "Connexion perdue"), 0u) << "B is not to blame\n" << journal;
    EXPECT_EQ(Compter(b.Journal(), "Err:"), 0u) << b.Journal();
    ArreterJournauxVides({&a, &b});
}

} // namespace
