// Changes that used to be sent for ever between two real instances: a song
// that names one artist twice and a category whose song list repeats a song
// (one message twice in a bracket), and acknowledgements that come back from
// an accepted source of A rather than from its peer's address.
#include "Arret.h"
#include "Lignes.h"
#include "Poste.h"
#include "Relais.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace e2e;

namespace {

class Livraison : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (Poste *p : {a_.get(), b_.get()})
            if (p && p->EnMarche())
                EXPECT_EQ(p->Arreter(), 0) << p->nom << " did not end cleanly";
        for (Relais *r : {relais_.get(), retour_.get()})
            if (r)
                r->Arreter();
    }
    std::string racine() const { return dir_.path().toStdString(); }
    // Every detail row at "80", and B applied each change once.
    void TousFermes(int changements)
    {
        for (const std::string &r : Lister(a_->Fichier("GLIM066.bt6")))
            EXPECT_EQ(r.substr(0, 2), "80") << r;
        const std::string j = b_->Journal();
        size_t n = 0;
        for (size_t p = j.find("UDP: Data Sent: Traitement termin"); p != std::string::npos;
             p = j.find("UDP: Data Sent: Traitement termin", p + 1))
            ++n;
        EXPECT_EQ(n, static_cast<size_t>(changements)) << j;
        EXPECT_EQ(j.find("BTR_ENDTRANSACTION: NbMessages"), std::string::npos) << j;
    }

    QTemporaryDir dir_;
    std::unique_ptr<Poste> a_, b_;
    std::unique_ptr<Relais> relais_, retour_;
};

TEST_F(Livraison, UnMorceauQuiNommeDeuxFoisSonArtisteEtUnePileQuiRepeteUnMorceauArriventUneFois)
{
    ASSERT_TRUE(dir_.isValid());
    a_ = std::make_unique<Poste>("A", "127.0.0.2", 23600);
    b_ = std::make_unique<Poste>("B", "127.0.0.3", 23610);
    a_->Creer(racine(), {{"127.0.0.3", 23610}}, "");
    b_->Creer(racine(), {}, "127.0.0.2");
    ASSERT_TRUE(b_->DemarrerEtAttendre(kDelaiS));
    a_->Demarrer();

    // SONG0001 names ART01 twice and the subject SUJ01 twice.
    Inserer(a_->Fichier("GLIMA22.bt6"),
            {Enregistrement(22, {{0, "SONG0001"}, {8, "ART01ART01"}, {23, "Deux fois le meme"}, {68, "CAT01"},
                                 {113, "SUJ01SUJ01"}}),
             Enregistrement(22, {{0, "SONG0002"}, {8, "ART01"}, {68, "CAT01"}})});
    Inserer(a_->Fichier("GLIMA20.bt6"), {Artiste("ART01", "Les Exemples")});
    Inserer(a_->Fichier("GLIMA21.bt6"),
            {Enregistrement(21, {{0, "CATEGCAT01 Rock"}}), Enregistrement(21, {{0, "THEMESUJ01 Mer"}})});
    Inserer(a_->Fichier("GLIMA24.bt6"), {Enregistrement(24, {{0, "SONG0001C1"}})});
    Inserer(a_->Fichier("GLIMA26.bt6"), {Enregistrement(26, {{0, "SONG000101 intro.wav"}}),
                                         Enregistrement(26, {{0, "SONG000201 autre.wav"}})});
    // The song, then the category whose list names SONG0001 twice.
    Inserer(a_->Fichier("GLIM065.bt6"),
            {Entete(NouveauGUID(), "<NoStation:1><OP:2><Context:Library><SubContext:SongId><SongId:SONG0001>", 0),
             Entete(NouveauGUID(),
                    "<NoStation:1><OP:2><Context:Library><SubContext:CategorieStack><CategorieStack:CAT01>"
                    "<SongsId:SONG0001,SONG0002,SONG0001,>",
                    1)});
    ASSERT_TRUE(Attendre([&] { return QueueTerminee(*a_); }, kDelaiS, [&] { a_->Reveiller(); })) << a_->Journal();

    for (const char *f : {"GLIMA20.bt6", "GLIMA21.bt6", "GLIMA22.bt6", "GLIMA24.bt6", "GLIMA26.bt6"})
        EXPECT_EQ(Lister(b_->Fichier(f)), Lister(a_->Fichier(f))) << f;
    TousFermes(2);
    EXPECT_EQ(a_->Journal().find("No acknowledgement in time"), std::string::npos) << a_->Journal();
    EXPECT_EQ(b_->Journal().find("Err:"), std::string::npos) << b_->Journal();
    ArreterJournauxVides({a_.get(), b_.get()});
}

TEST_F(Livraison, UnAcquittementParUneSourceAccepteeFermeLaLigneDeA)
{
    ASSERT_TRUE(dir_.isValid());
    // A sends to B through the relay on 127.0.0.5, whose answers to A pass
    // through a second relay on 127.0.0.6: an address of no peer of A, one
    // of its accepted sources. Link-test answers come back from 127.0.0.5.
    a_ = std::make_unique<Poste>("A", "127.0.0.2", 23650);
    b_ = std::make_unique<Poste>("B", "127.0.0.3", 23660);
    relais_ = std::make_unique<Relais>("127.0.0.5", 1);
    retour_ = std::make_unique<Relais>("127.0.0.6", 2);
    relais_->Route(23660, "127.0.0.3", 23660);
    relais_->Route(23650, "127.0.0.2", 23650);
    relais_->Route(23651, "127.0.0.6", 23651);
    retour_->Route(23651, "127.0.0.2", 23651);
    relais_->Demarrer();
    retour_->Demarrer();
    a_->Creer(racine(), {{"127.0.0.5", 23660}}, "127.0.0.6");
    b_->Creer(racine(), {}, "127.0.0.5");
    ASSERT_TRUE(b_->DemarrerEtAttendre(kDelaiS));
    a_->Demarrer();

    Inserer(a_->Fichier("GLIMA20.bt6"), {Artiste("ART09", "Par un autre chemin")});
    Inserer(a_->Fichier("GLIM065.bt6"),
            {Entete(NouveauGUID(), "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART09>")});
    ASSERT_TRUE(Attendre([&] { return QueueTerminee(*a_); }, kDelaiS, [&] { a_->Reveiller(); })) << a_->Journal();

    EXPECT_EQ(Lister(b_->Fichier("GLIMA20.bt6")), Lister(a_->Fichier("GLIMA20.bt6")));
    TousFermes(1);
    // The acknowledgement did come from the accepted source.
    const auto sources = retour_->Sources();
    ASSERT_TRUE(sources.count(23651));
    EXPECT_FALSE(sources.at(23651).empty());
    EXPECT_EQ(a_->Journal().find("Acknowledgement from an address of no send peer ignored"), std::string::npos)
        << a_->Journal();
    ArreterJournauxVides({a_.get(), b_.get()});
}

} // namespace
