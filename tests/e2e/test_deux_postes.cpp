// One change on its whole road between two real program instances: written
// into A's queue, woken, expanded, sent, applied on B, acknowledged, closed.
#include "Arret.h"
#include "Lignes.h"
#include "Poste.h"

#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

using namespace e2e;

namespace {

class DeuxPostes : public ::testing::Test {
protected:
    // Each test its own ports: A on BASE, B on BASE + 10, C on BASE + 20.
    // AVANT_A: done once the sites are laid out, before A starts.
    void Monter(int base, bool avecC = false, const std::function<void()> &avantA = {})
    {
        ASSERT_TRUE(dir_.isValid());
        a_ = std::make_unique<Poste>("A", "127.0.0.2", base);
        b_ = std::make_unique<Poste>("B", "127.0.0.3", base + 10);
        std::vector<Pair> pairs = {{"127.0.0.3", base + 10}};
        if (avecC) {
            c_ = std::make_unique<Poste>("C", "127.0.0.4", base + 20);
            pairs.push_back({"127.0.0.4", base + 20});
        }
        a_->Creer(racine(), pairs, "");
        b_->Creer(racine(), {}, "127.0.0.2");
        if (c_)
            c_->Creer(racine(), {}, "127.0.0.2");
        // The targets first: A's start-up link test must find them listening.
        for (Poste *p : {b_.get(), c_.get()})
            if (p)
                ASSERT_TRUE(p->DemarrerEtAttendre(kDelaiS)) << p->nom;
        if (avantA)
            avantA();
        a_->Demarrer();
    }
    void TearDown() override
    {
        for (Poste *p : {a_.get(), b_.get(), c_.get()})
            if (p && p->EnMarche())
                EXPECT_EQ(p->Arreter(), 0) << p->nom << " did not end cleanly";
    }
    std::string racine() const { return dir_.path().toStdString(); }

    // Writes the change's header and wakes A until its queue is done.
    bool Envoyer(const std::string &tags)
    {
        Inserer(a_->Fichier("GLIM065.bt6"), {Entete(NouveauGUID(), tags)});
        return Attendre([&] { return QueueTerminee(*a_); }, kDelaiS, [&] { a_->Reveiller(); });
    }

    QTemporaryDir dir_;
    std::unique_ptr<Poste> a_, b_, c_;
};

TEST_F(DeuxPostes, UnArtisteArriveSurBOctetPourOctetEtLaQueueDeAFerme)
{
    Monter(23000);
    Inserer(a_->Fichier("GLIMA20.bt6"), {Artiste("ART01", "Les Exemples"), Artiste("ART02", "Voisins")});
    Inserer(a_->Fichier("GLIMA32.bt6"), {"ARTART01 Groupe de Lyon", "ARTART01 Depuis 1999", "ARTART02 Autre"});
    // B holds an older extra row of ART01 that the change's order removes.
    Inserer(b_->Fichier("GLIMA32.bt6"), {"ARTART01 Ancien texte"});

    ASSERT_TRUE(Envoyer("<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART01>"))
        << a_->Journal();

    const std::vector<std::string> artistesB = Lister(b_->Fichier("GLIMA20.bt6"));
    ASSERT_EQ(artistesB.size(), 1u);
    EXPECT_EQ(artistesB[0], Lister(a_->Fichier("GLIMA20.bt6"))[0]);
    EXPECT_EQ(Lister(b_->Fichier("GLIMA32.bt6")),
              (std::vector<std::string>{"ARTART01 Depuis 1999", "ARTART01 Groupe de Lyon"}));
    // Acknowledged with the reference of its try; the log says so on both sides.
    EXPECT_TRUE(Attendre([&] { return a_->Journal().find("|Chaine: Traitement termin\xC3\xA9<CleGUID:") != std::string::npos; },
                         kDelaiS))
        << a_->Journal();
    EXPECT_NE(b_->Journal().find("UDP: Data Sent: Traitement termin\xC3\xA9<CleGUID:"), std::string::npos);
    EXPECT_EQ(b_->Journal().find("Err:"), std::string::npos) << b_->Journal();
    EXPECT_EQ(a_->Journal().find("Err:"), std::string::npos) << a_->Journal();
    ArreterJournauxVides({a_.get(), b_.get(), c_.get()});
}

TEST_F(DeuxPostes, UnMorceauArriveAvecSesArtistesCategorieSonsEtLignes)
{
    Monter(23030);
    // The song SONG0001 with two artists, its category and a subject.
    const std::string song = "SONG0001";
    Inserer(a_->Fichier("GLIMA22.bt6"),
            {Enregistrement(22, {{0, song}, {8, "ART01ART02"}, {23, "Le titre du morceau"}, {68, "CAT01"},
                                 {103, "0312"}, {113, "SUJ01"}}),
             Enregistrement(22, {{0, "SONG0002"}, {8, "ART01"}, {68, "CAT01"}})});
    Inserer(a_->Fichier("GLIMA20.bt6"), {Artiste("ART01", "Les Exemples"), Artiste("ART02", "Voisins"),
                                         Artiste("ART03", "Pas dans le morceau")});
    Inserer(a_->Fichier("GLIMA21.bt6"),
            {Enregistrement(21, {{0, "CATEGCAT01 Rock"}}), Enregistrement(21, {{0, "THEMESUJ01 Mer"}})});
    Inserer(a_->Fichier("GLIMA26.bt6"), {Enregistrement(26, {{0, song + "01 intro.wav"}}),
                                         Enregistrement(26, {{0, song + "02 fin.wav"}}),
                                         Enregistrement(26, {{0, "SONG0002" + std::string("01 autre.wav")}})});
    Inserer(a_->Fichier("GLIMA32.bt6"), {song + " Enregistre en 1999"});
    // B has an old extra row of the song that the change's order removes.
    Inserer(b_->Fichier("GLIMA32.bt6"), {song + " Ancien texte"});

    ASSERT_TRUE(Envoyer("<NoStation:1><OP:2><Context:Library><SubContext:SongId><SongId:" + song + ">"))
        << a_->Journal();

    const auto seulement = [](std::vector<std::string> lignes, const std::string &debut) {
        std::erase_if(lignes, [&](const std::string &l) { return l.rfind(debut, 0) != 0; });
        return lignes;
    };
    EXPECT_EQ(Lister(b_->Fichier("GLIMA22.bt6")), seulement(Lister(a_->Fichier("GLIMA22.bt6")), song));
    const std::vector<std::string> artistes = Lister(a_->Fichier("GLIMA20.bt6"));
    EXPECT_EQ(Lister(b_->Fichier("GLIMA20.bt6")), (std::vector<std::string>{artistes[0], artistes[1]}));
    EXPECT_EQ(Lister(b_->Fichier("GLIMA21.bt6")), Lister(a_->Fichier("GLIMA21.bt6")));
    EXPECT_EQ(Lister(b_->Fichier("GLIMA26.bt6")), seulement(Lister(a_->Fichier("GLIMA26.bt6")), song));
    EXPECT_EQ(Lister(b_->Fichier("GLIMA32.bt6")), Lister(a_->Fichier("GLIMA32.bt6")));
    EXPECT_EQ(b_->Journal().find("Err:"), std::string::npos) << b_->Journal();
    ArreterJournauxVides({a_.get(), b_.get(), c_.get()});
}

TEST_F(DeuxPostes, UnChangementPourDeuxPairsArriveSurBEtSurC)
{
    Monter(23060, true);
    Inserer(a_->Fichier("GLIMA20.bt6"), {Artiste("ART07", "Pour deux")});
    Inserer(a_->Fichier("GLIMA32.bt6"), {"ARTART07 Sur B et C"});
    ASSERT_TRUE(Envoyer("<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART07>"))
        << a_->Journal();
    // One detail row per peer, both closed.
    EXPECT_EQ(Lister(a_->Fichier("GLIM066.bt6")).size(), 2u);
    for (const Poste *p : {b_.get(), c_.get()}) {
        EXPECT_EQ(Lister(p->Fichier("GLIMA20.bt6")), Lister(a_->Fichier("GLIMA20.bt6"))) << p->nom;
        EXPECT_EQ(Lister(p->Fichier("GLIMA32.bt6")), Lister(a_->Fichier("GLIMA32.bt6"))) << p->nom;
    }
    ArreterJournauxVides({a_.get(), b_.get(), c_.get()});
}

// B's GLIMA32 is of the former format, held open by a program of the older
// version: it waits for its carry-over. The change that needs it is rolled
// back and left unacknowledged with one line naming the file, while B goes
// on with other changes and answers the link tests; once the file is let
// go, the change arrives whole.
TEST_F(DeuxPostes, UnFichierQuiAttendSaConversionNeRetientQueSesChangements)
{
    Monter(24100);
    const std::string a32 = b_->Fichier("GLIMA32.bt6");
    sqlite3 *ancien = nullptr;
    ASSERT_EQ(sqlite3_open(a32.c_str(), &ancien), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(ancien, "UPDATE btr_file SET format = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(ancien, "SELECT format FROM btr_file", nullptr, nullptr, nullptr), SQLITE_OK);

    Inserer(a_->Fichier("GLIMA20.bt6"), {Artiste("ART01", "Attend sa conversion")});
    Inserer(a_->Fichier("GLIMA32.bt6"), {"ARTART01 Ligne en plus"});
    Inserer(a_->Fichier("GLIMA21.bt6"), {Enregistrement(21, {{0, "VOIX 7    Voix sept"}})});
    Inserer(a_->Fichier("GLIM065.bt6"),
            {Entete(NouveauGUID(), "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART01>", 0)});
    ASSERT_TRUE(Attendre([&] { return b_->Journal().find("GLIMA32.bt6 waits for its format carry-over") != std::string::npos; },
                         kDelaiS, [&] { a_->Reveiller(); }))
        << b_->Journal();
    Inserer(a_->Fichier("GLIM065.bt6"),
            {Entete(NouveauGUID(), "<NoStation:1><OP:2><Context:Library><SubContext:VoixId><VoixId:7>", 1)});
    EXPECT_TRUE(Attendre([&] { return Lister(b_->Fichier("GLIMA21.bt6")).size() == 1; }, kDelaiS,
                         [&] { a_->Reveiller(); }))
        << "another change goes on\n" << b_->Journal();
    EXPECT_EQ(Lister(b_->Fichier("GLIMA20.bt6")), std::vector<std::string>{}) << "nothing of the held change";
    EXPECT_FALSE(QueueTerminee(*a_)) << "the held change is not acknowledged";

    sqlite3_close(ancien);
    EXPECT_TRUE(Attendre([&] { return QueueTerminee(*a_); }, kDelaiS, [&] { a_->Reveiller(); })) << a_->Journal();
    EXPECT_EQ(Lister(b_->Fichier("GLIMA20.bt6")), Lister(a_->Fichier("GLIMA20.bt6")));
    EXPECT_EQ(Lister(b_->Fichier("GLIMA32.bt6")), Lister(a_->Fichier("GLIMA32.bt6")));
    const std::string journalB = b_->Journal();
    size_t lignes = 0;
    for (size_t p = journalB.find("waits for its format carry-over"); p != std::string::npos;
         p = journalB.find("waits for its format carry-over", p + 1))
        ++lignes;
    EXPECT_EQ(lignes, 1u) << journalB;
    EXPECT_EQ(a_->Journal().find("Connexion perdue"), std::string::npos) << "B answered its link tests\n"
                                                                          << a_->Journal();
    ArreterJournauxVides({a_.get(), b_.get()});
}

TEST_F(DeuxPostes, UnIdentifiantCourtDeLigneDeLibelleArriveEtSeSupprimeExactementSurB)
{
    Monter(23820);
    // The dispatch makes "VOIX 7" of the VoixId 7; stored keys are blank-padded.
    Inserer(a_->Fichier("GLIMA21.bt6"), {Enregistrement(21, {{0, "VOIX 7    Voix sept"}}),
                                         Enregistrement(21, {{0, "VOIX 77   Autre voix"}})});
    ASSERT_TRUE(Envoyer("<NoStation:1><OP:2><Context:Library><SubContext:VoixId><VoixId:7>")) << a_->Journal();
    const std::vector<std::string> lignesA = Lister(a_->Fichier("GLIMA21.bt6"));
    ASSERT_EQ(lignesA.size(), 2u);
    EXPECT_EQ(Lister(b_->Fichier("GLIMA21.bt6")), std::vector<std::string>{lignesA[0]});

    // Its deletion spares the neighbour whose identifier begins alike.
    Inserer(b_->Fichier("GLIMA21.bt6"), {Enregistrement(21, {{0, "VOIX 77   Autre voix"}})});
    ASSERT_TRUE(Envoyer("<NoStation:1><OP:4><Context:Library><SubContext:VoixId><VoixId:7>")) << a_->Journal();
    EXPECT_EQ(Lister(b_->Fichier("GLIMA21.bt6")), std::vector<std::string>{lignesA[1]});
    EXPECT_EQ(a_->Journal().find("Err:"), std::string::npos) << a_->Journal();
    EXPECT_EQ(b_->Journal().find("Err:"), std::string::npos) << b_->Journal();
    ArreterJournauxVides({a_.get(), b_.get(), c_.get()});
}

TEST_F(DeuxPostes, UneCampagneImporteeContenantUnChevronLaisseLesAutresCampagnesDeBIntactes)
{
    Monter(23790);
    // An imported message row naming the campaign "CA>P01", flagged to go.
    Inserer(a_->Fichier("GLIM014.bt6"),
            {Enregistrement(14, {{0, "001000000000000700"}, {19, "CA>P01"}, {218, "O"}})});
    const std::vector<std::string> messagesB = {Enregistrement(6, {{0, "CA000101Autre campagne"}}),
                                                Enregistrement(6, {{0, "CAMP0101Encore une"}})};
    Inserer(b_->Fichier("GLIMA06.bt6"), messagesB);
    const std::vector<std::string> avant = Lister(b_->Fichier("GLIMA06.bt6"));
    ASSERT_EQ(avant.size(), 2u);
    Inserer(a_->Fichier("GLIM065.bt6"),
            {Entete(NouveauGUID(), "<NoStation:1><OP:2><Context:ToolsGIE><SubContext:CheckImportGIE><CheckImportGIE:1>")});
    // The change fails and is tried again, with its "Err:" line each time, and never reaches B.
    const std::string refus = "delete order on GLIM006 not sent: its bound holds";
    ASSERT_TRUE(Attendre(
        [&] {
            const std::string j = a_->Journal();
            const size_t premier = j.find(refus);
            return premier != std::string::npos && j.find(refus, premier + 1) != std::string::npos;
        },
        kDelaiS, [&] { a_->Reveiller(); }))
        << a_->Journal();
    EXPECT_EQ(Lister(b_->Fichier("GLIMA06.bt6")), avant);
    EXPECT_FALSE(QueueTerminee(*a_));
}

// The handbook's recipe "Send a change again", its lines pasted as
// written, from a folder whose name holds a blank where "site" is A's site
// and "build" the build: A's queue holds the change done a while ago, B
// lacks its rows. The change goes to B again, woken by the recipe itself:
// A, idle since its start's look at the queue, is woken by nothing else.
TEST_F(DeuxPostes, LaRecetteDuManuelRenvoieUnChangementJusquASurB)
{
    Monter(24700, false, [&] {
        Inserer(a_->Fichier("GLIMA20.bt6"), {Artiste("ART01", "Les Exemples")});
        std::string fait = Entete(NouveauGUID(), "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART01>");
        fait.replace(0, 2, "80");
        Inserer(a_->Fichier("GLIM065.bt6"), {fait});
    });
    // A's start looked at its queue and found nothing to send.
    ASSERT_TRUE(Attendre(
        [&] { return a_->Journal().find("Timer_01: PbBLaunchTimer_02_Source_TraiterGLIMx66 set to True") != std::string::npos; },
        kDelaiS))
        << a_->Journal();
    ASSERT_TRUE(Lister(b_->Fichier("GLIMA20.bt6")).empty());

    const std::string manuel = Lire(std::string(TANDREL_SOURCE_DIR) + "/docs/operating.md");
    const size_t debut = manuel.find("## Send a change again");
    ASSERT_NE(debut, std::string::npos);
    const QStringList morceaux =
        QString::fromStdString(manuel.substr(debut, manuel.find("\n## ", debut) - debut)).split('`');
    QStringList lignes; // the commands on the site's files (not a path alone), in their order
    for (qsizetype i = 1; i < morceaux.size(); i += 2)
        if (morceaux[i].contains("site/") && morceaux[i].contains(' '))
            lignes << morceaux[i];
    ASSERT_FALSE(lignes.isEmpty());

    const std::string ici = racine() + "/mon poste";
    std::filesystem::create_directories(ici);
    std::filesystem::create_symlink(a_->dossier, ici + "/site");
    std::filesystem::create_symlink(std::filesystem::path(TANDREL_PROGRAMME).parent_path().parent_path(), ici + "/build");
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(ici));
    p.start("/bin/sh", {"-c", "set -e\n" + lignes.join("\n")});
    ASSERT_TRUE(p.waitForFinished(kDelaiS * 1000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.readAllStandardOutput().toStdString(), "1 row inserted\n");
    EXPECT_TRUE(Attendre([&] { return Lister(b_->Fichier("GLIMA20.bt6")).size() == 1; }, kDelaiS)) << a_->Journal();
    EXPECT_TRUE(Attendre([&] { return QueueTerminee(*a_); }, kDelaiS)) << a_->Journal();
    ArreterJournauxVides({a_.get(), b_.get()});
}

} // namespace
