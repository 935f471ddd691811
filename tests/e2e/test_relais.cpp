// Changes between A and B through the relay on 127.0.0.5: lost, delayed,
// duplicated and reordered datagrams. A's peer address is the relay, B admits
// the relay through its accepted sources, the answers come back through it.
#include "Lignes.h"
#include "Arret.h"
#include "Poste.h"
#include "Relais.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace e2e;

namespace {

std::string Id(int n)
{
    char b[8];
    std::snprintf(b, sizeof b, "AR%03d", n);
    return b;
}

class ParLeRelais : public ::testing::Test {
protected:
    // A on BASE (remote) and BASE + 1 (local), B on BASE + 10; the relay
    // forwards its ports BASE + 10 to B, BASE and BASE + 1 to A.
    void Monter(int base, uint32_t seed)
    {
        ASSERT_TRUE(dir_.isValid());
        base_ = base;
        a_ = std::make_unique<Poste>("A", "127.0.0.2", base);
        b_ = std::make_unique<Poste>("B", "127.0.0.3", base + 10);
        relais_ = std::make_unique<Relais>("127.0.0.5", seed);
        relais_->Route(base + 10, "127.0.0.3", base + 10);
        relais_->Route(base, "127.0.0.2", base);
        relais_->Route(base + 1, "127.0.0.2", base + 1);
        relais_->Demarrer();
        a_->Creer(dir_.path().toStdString(), {{"127.0.0.5", base + 10}}, "");
        b_->Creer(dir_.path().toStdString(), {}, "127.0.0.5");
        b_->Demarrer();
        a_->Demarrer();
    }
    void TearDown() override
    {
        for (Poste *p : {a_.get(), b_.get()})
            if (p && p->EnMarche())
                EXPECT_EQ(p->Arreter(), 0) << p->nom << " did not end cleanly";
        if (relais_)
            relais_->Arreter();
    }

    // N artist changes, each with one extra row, written into A's queue.
    void Changements(int n)
    {
        std::vector<std::string> artistes, extras, entetes;
        for (int i = 1; i <= n; ++i) {
            artistes.push_back(Artiste(Id(i), "Artiste " + std::to_string(i)));
            extras.push_back("ART" + Id(i) + " Ligne de " + Id(i));
            entetes.push_back(Entete(NouveauGUID(),
                                     "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:" + Id(i) + ">",
                                     i % 100));
        }
        Inserer(a_->Fichier("GLIMA20.bt6"), artistes);
        Inserer(a_->Fichier("GLIMA32.bt6"), extras);
        Inserer(a_->Fichier("GLIM065.bt6"), entetes);
    }
    // A try of the change G went out and failed (no answer to the link test or to the change).
    bool EssaiSansReponse(const std::string &g)
    {
        return Attendre(
            [&] {
                const std::string j = a_->Journal();
                const size_t essai = j.find("Timer_02: CleGUID: " + g);
                return essai != std::string::npos && (j.find("No acknowledgement in time", essai) != std::string::npos ||
                                                      j.find("Err:", essai) != std::string::npos);
            },
            kDelaiS, [&] { a_->Reveiller(); });
    }
    bool Termine(int secondes) { return Attendre([&] { return QueueTerminee(*a_); }, secondes, [&] { a_->Reveiller(); }); }
    void BEgalA()
    {
        EXPECT_EQ(Lister(b_->Fichier("GLIMA20.bt6")), Lister(a_->Fichier("GLIMA20.bt6")));
        EXPECT_EQ(Lister(b_->Fichier("GLIMA32.bt6")), Lister(a_->Fichier("GLIMA32.bt6")));
    }
    // Every datagram to B left A's address; every answer to A left B's.
    void SourcesAttendues()
    {
        const auto sources = relais_->Sources();
        for (const auto &[port, adresses] : sources)
            for (const std::string &a : adresses)
                EXPECT_EQ(a, port == base_ + 10 ? "127.0.0.2" : "127.0.0.3") << "port " << port;
        EXPECT_FALSE(sources.count(base_ + 10) == 0 || sources.at(base_ + 10).empty());
        EXPECT_FALSE(sources.count(base_ + 1) == 0 || sources.at(base_ + 1).empty());
    }

    QTemporaryDir dir_;
    int base_ = 0;
    std::unique_ptr<Poste> a_, b_;
    std::unique_ptr<Relais> relais_;
};

class PerteDixPourCent : public ParLeRelais, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PerteDixPourCent, CinquanteChangementsArriventTousEtSontAcquittes)
{
    const uint32_t seed = GetParam();
    Monter(23100 + 30 * static_cast<int>(seed), seed);
    relais_->DefinirRegle({.perte = 0.10});
    Changements(50);
    ASSERT_TRUE(Termine(300)) << "lost " << relais_->Perdus() << "\n" << a_->Journal();
    EXPECT_GT(relais_->Perdus(), 0);
    BEgalA();
    SourcesAttendues();
    // Lost, repeated or reordered datagrams leave no row behind in either journal.
    ArreterJournauxVides({a_.get(), b_.get()});
}

INSTANTIATE_TEST_SUITE_P(TroisGraines, PerteDixPourCent, ::testing::Values(1u, 2u, 3u));

TEST_F(ParLeRelais, ToutPerduVersBLesLignesRestentOuvertesPuisArriventQuandLeRelaisLaissePasser)
{
    Monter(23250, 7);
    relais_->DefinirRegle({.perte = 1.0}, 23260);
    Changements(3);
    // A tries, gets no acknowledgement, logs why and keeps the rows open.
    ASSERT_TRUE(Attendre([&] { return a_->Journal().find("No acknowledgement in time") != std::string::npos ||
                                      a_->Journal().find("Err:") != std::string::npos; },
                         kDelaiS, [&] { a_->Reveiller(); }))
        << a_->Journal();
    EXPECT_FALSE(QueueTerminee(*a_));
    EXPECT_TRUE(Lister(b_->Fichier("GLIMA20.bt6")).empty());

    relais_->DefinirRegle({}, 23260);
    ASSERT_TRUE(Termine(kDelaiS)) << a_->Journal();
    BEgalA();
    // Lost, repeated or reordered datagrams leave no row behind in either journal.
    ArreterJournauxVides({a_.get(), b_.get()});
}

TEST_F(ParLeRelais, DoublonsEtDesordreNeChangentRienAuxDonneesDeB)
{
    Monter(23280, 11);
    relais_->DefinirRegle({.doublon = 0.3, .permutation = 0.3, .retardMaxMs = 20});
    Changements(10);
    ASSERT_TRUE(Termine(kDelaiS * 2)) << a_->Journal();
    BEgalA();
    SourcesAttendues();
    // Lost, repeated or reordered datagrams leave no row behind in either journal.
    ArreterJournauxVides({a_.get(), b_.get()});
}

TEST_F(ParLeRelais, UnMorceauPerduLaPremiereFoisEtSonChangementPlusRecentArriventDansLOrdre)
{
    Monter(23310, 13);
    relais_->DefinirRegle({.perte = 1.0}, 23320);
    const std::string tags = "<NoStation:1><OP:3><Context:Library><SubContext:SongId><SongId:SONG0007>";
    const std::string g1 = NouveauGUID(), g2 = NouveauGUID();
    Inserer(a_->Fichier("GLIMA22.bt6"), {Enregistrement(22, {{0, "SONG0007"}, {23, "Version 1"}})});
    Inserer(a_->Fichier("GLIM065.bt6"), {Entete(g1, tags)});
    // The first try went out and failed (no answer to the link test or to the change).
    ASSERT_TRUE(EssaiSansReponse(g1)) << a_->Journal();

    // A newer change of the same song while the first waits for its retry.
    Inserer(a_->Fichier("GLIM065.bt6"), {Entete(g2, tags, 1)});
    a_->Reveiller();
    relais_->DefinirRegle({}, 23320);
    ASSERT_TRUE(Termine(kDelaiS)) << a_->Journal();
    EXPECT_EQ(Lister(b_->Fichier("GLIMA22.bt6")), Lister(a_->Fichier("GLIMA22.bt6")));
    // B applied the first change before it began the second.
    const std::string journal = b_->Journal();
    const size_t fin1 = journal.rfind("Traitement termin\xC3\xA9<CleGUID:" + g1);
    const size_t debut2 = journal.find("Traitement commenc\xC3\xA9<CleGUID:" + g2);
    ASSERT_NE(fin1, std::string::npos) << journal;
    ASSERT_NE(debut2, std::string::npos) << journal;
    EXPECT_LT(fin1, debut2);
    // Lost, repeated or reordered datagrams leave no row behind in either journal.
    ArreterJournauxVides({a_.get(), b_.get()});
}

TEST_F(ParLeRelais, UnMorceauModifiePuisSupprimeSousUnMemeGUIDFinitSupprimeSurB)
{
    Monter(23340, 17);
    relais_->DefinirRegle({.perte = 1.0}, 23350);
    const std::string tags = "<NoStation:1><Context:Library><SubContext:SongId><SongId:SONG0009>";
    const std::string g = NouveauGUID();
    Inserer(b_->Fichier("GLIMA22.bt6"), {Enregistrement(22, {{0, "SONG0009"}, {23, "Version 0"}})});
    Inserer(a_->Fichier("GLIMA22.bt6"), {Enregistrement(22, {{0, "SONG0009"}, {23, "Version 1"}})});
    Inserer(a_->Fichier("GLIM065.bt6"), {Entete(g, "<OP:3>" + tags)});
    // The update went out and got no answer.
    ASSERT_TRUE(EssaiSansReponse(g)) << a_->Journal();

    // The song is deleted on A, and the delete is announced under the same
    // GUID: the update's header makes way for it.
    Supprimer(a_->Fichier("GLIMA22.bt6"), 0, "SONG0009");
    Supprimer(a_->Fichier("GLIM065.bt6"), 1, g);
    Inserer(a_->Fichier("GLIM065.bt6"), {Entete(g, "<OP:4>" + tags, 1)});
    a_->Reveiller();
    relais_->DefinirRegle({}, 23350);
    ASSERT_TRUE(Termine(kDelaiS)) << a_->Journal();
    EXPECT_TRUE(Lister(b_->Fichier("GLIMA22.bt6")).empty()) << b_->Journal();
    EXPECT_NE(b_->Journal().find("Traitement termin\xC3\xA9<CleGUID:" + g), std::string::npos) << b_->Journal();
    ArreterJournauxVides({a_.get(), b_.get()});
}

} // namespace
