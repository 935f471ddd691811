/*
 * Runs the opening and closing of the data-file set against a fake record manager that logs each
 * call, so no database engine is needed. The fixture puts small files in a temporary folder,
 * points Data_Folder at it and makes each successful open stamp its position block with the path
 * it was given. A test then calls the open, close or retry functions and compares four things: the
 * logged calls, the open flags, the path and position tables, and the program's journal. These
 * tables, flags and the fake are globals shared by the whole test program, so the fixture prepares
 * them before each test.
 */
#include "FauxBtrieve.h"

#include "codec/RecordStore.h"
#include "foundation/ErrorGuard.h"
#include "sitedata/BuffersBTR.h"
#include "sitedata/Lib_Data_BTRieve.h"
#include "sitedata/OuvertureFichiersBTR.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Stations are numbered from 1 in calls and flags, but NomFichierBTR counts them from 0: 0, 1 and
// 2 give the letters A, B and C in per-station names such as GLIMC22.bt6.
constexpr int NbStations = 3;

class Ouverture : public ::testing::Test {
protected:
    void SetUp() override
    {
        faux::RemiseAZero();
        PbBFichiersOuverts = false;
        ASSERT_TRUE(dossier.isValid());
        // Names are appended to Data_Folder directly, so it must end with a separator. The
        // backslash is the form the program works with and reports; Natif builds the same place
        // with a slash for Qt.
        Data_Folder = dossier.path().toStdString() + "\\";
        // Every file of the set for three stations, but GLIMB22 missing and
        // GLIMC05 empty.
        for (int16_t n : FichiersOuvertsBTR)
            for (int16_t s = 0; s < NbStations; ++s)
                if (n != 8)
                    Ecrire(NomFichierBTR(n, s), "x");
        QFile::remove(Natif("GLIMB22.bt6"));
        Ecrire("GLIMC05.bt6", "");
        // Each open hands back a block naming its path.
        f().effet = [](int op, char *bloc, uint8_t *, uint32_t *, char *cle) {
            if (op == 0) {
                // Zeroing the block first leaves a final NUL whatever the path length, because the
                // copy stops one byte short of the block. The tests rely on it when they build a
                // std::string from the block.
                std::memset(bloc, 0, LngBlocPositionBTR);
                std::strncpy(bloc, cle, LngBlocPositionBTR - 1);
            }
        };
    }
    void TearDown() override
    {
        // The folder is deleted along with the fixture, so neither the hooks nor Data_Folder may
        // carry over into the next test.
        btrseam::Defaut();
        Data_Folder.clear();
    }

    QString Natif(const std::string &nom) const { return dossier.path() + "/" + QString::fromStdString(nom); }
    void Ecrire(const std::string &nom, const char *contenu) const
    {
        // Truncation makes this usable both to create a file and to empty an existing one: with ""
        // as content the file stays at zero bytes. The data is flushed when the QFile goes out of
        // scope.
        QFile fichier(Natif(nom));
        ASSERT_TRUE(fichier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        fichier.write(contenu);
    }
    std::string Chemin(const std::string &nom) const { return Data_Folder + nom; }
    // Takes a station from 1 and a file number from 0; only the station is shifted to index the
    // table. Station 2, file 22 reads PbBBtrOuvert[1][22].
    static bool Ouvert(int station, int fic)
    {
        return PbBBtrOuvert[static_cast<size_t>(station - 1)][static_cast<size_t>(fic)];
    }
    // The file whose record buffer a call used.
    static int FichierDe(const faux::Appel &a)
    {
        // A logged call carries no file number, so the file is recognised by the address of the
        // record buffer passed to it. Files without a buffer are skipped, and -1 means that no
        // buffer matched.
        for (int n = 0; n < NbFichiersBTR; ++n)
            if (!BufferBTR(n).empty() && BufferBTR(n).data() == a.adresse)
                return n;
        return -1;
    }
    faux::Btrieve &f() { return faux::courant(); }

    QTemporaryDir dossier;
};

TEST_F(Ouverture, WholeSetForThreeStations)
{
    PervasiveOuvertureFichiers(1, NbStations, -1);
    EXPECT_TRUE(PbBFichiersOuverts);
    int attendus = 0;
    for (int16_t n : FichiersOuvertsBTR)
        for (int s = 1; s <= NbStations; ++s) {
            // The pairs that SetUp spoiled: station 2 owns the missing GLIMB22 and station 3 the
            // empty GLIMC05. Every other pair must open, except those of slot 8.
            const bool present = n != 8 && !(n == 22 && s == 2) && !(n == 5 && s == 3);
            EXPECT_EQ(Ouvert(s, n), present) << n << "/" << s;
            attendus += present ? 1 : 0;
        }
    EXPECT_EQ(f().compte(0), attendus);
    for (const faux::Appel &a : f().appels) {
        EXPECT_EQ(a.noCle, 0);
        // The block must arrive as 128 spaces, which shows that no earlier position was left in it
        // before the open.
        EXPECT_EQ(a.bloc, std::string(128, ' '));
        EXPECT_EQ(a.lng, static_cast<uint32_t>(LngEnregistrementBTR(FichierDe(a))));
    }
    // A per-station file carries the station letter; a per-base file is
    // opened once per station under one path, each with its own block.
    EXPECT_EQ(PbSBtrChemin[22][2], Chemin("GLIMC22.bt6"));
    EXPECT_EQ(std::string(BlocPositionBTR[2][22].data()), Chemin("GLIMC22.bt6"));
    for (int s = 0; s < NbStations; ++s) {
        EXPECT_EQ(PbSBtrChemin[65][static_cast<size_t>(s)], Chemin("GLIM065.bt6"));
        EXPECT_EQ(std::string(BlocPositionBTR[static_cast<size_t>(s)][65].data()), Chemin("GLIM065.bt6"));
    }
    // The cache holds one entry per station even when the path is the same, so the shared file
    // appears three times, while the missing file must not appear at all.
    EXPECT_EQ(faux::CompteDans(CacheCheminsExistantsBTR(), Chemin("GLIM065.bt6") + "::"), 3);
    EXPECT_EQ(faux::CompteDans(CacheCheminsExistantsBTR(), Chemin("GLIMB22.bt6")), 0);
    // File 0 is opened like the others.
    EXPECT_TRUE(Ouvert(1, 0));
    EXPECT_EQ(std::string(BlocPositionBTR[0][0].data()), Chemin("GLIM000.bt6"));
    EXPECT_EQ(PbIBtrLongueur[0], 1000);
    EXPECT_EQ(PbIBtrLongueur[22], 900);
    // Missing and empty files are named with their reason, and count: a
    // per-base file once; the unused slot 8 names no file.
    std::set<std::string> tous;
    // The set merges equal names: GLIM065.bt6 comes up for all three stations but is inserted
    // once, whereas file 22 adds three names. Both totals in the journal line count files in this
    // way, not station and file pairs.
    for (int16_t n : FichiersOuvertsBTR)
        for (int16_t s = 0; s < NbStations; ++s)
            if (n != 8)
                tous.insert(NomFichierBTR(n, s));
    const std::set<std::string> fermes{"GLIMB22.bt6", "GLIMC05.bt6"};
    const std::string j = faux::Journal();
    EXPECT_THAT(j, HasSubstr("Pervasive Files: Opened: " + std::to_string(tous.size() - fermes.size()) + " of " +
                             std::to_string(tous.size()) + "\n"));
    EXPECT_EQ(faux::CompteDans(j, "Err: Pervasive Files: Not opened: " + Chemin("GLIMB22.bt6") + ": not found\n"), 1);
    EXPECT_EQ(faux::CompteDans(j, "Err: Pervasive Files: Not opened: " + Chemin("GLIMC05.bt6") + ": empty\n"), 1);
    EXPECT_EQ(faux::CompteDans(j, "Err:"), 2);
}

// A file of the base that the stations share, found empty: one line names
// it, and the calls of every station on it, as the program's store makes
// them and reports their failure, add nothing.
TEST_F(Ouverture, AnEmptySharedFileIsNamedOnceAndItsCallsAddNoReport)
{
    // Replaces the one-byte file made by SetUp with an empty one, before anything is opened.
    Ecrire("GLIM066.bt6", "");
    PervasiveOuvertureFichiers(1, NbStations, -1);
    for (int16_t station = 1; station <= NbStations; ++station)
        for (int i = 0; i < 3; ++i) {
            std::string cle = "40";
            // Nine calls in all, three for each station, each followed by the store's own error
            // report when it fails. That repeats what a caller does and gives the journal every
            // chance to fill up.
            if (codec::Store().Call(btrop::LireSupOuEgal, cle, 0, 66, station, "Test") != 0)
                codec::Store().Erreur(66, cle, "Test");
        }
    const std::string j = faux::Journal();
    EXPECT_EQ(faux::CompteDans(j, "Err: Pervasive Files: Not opened: " + Chemin("GLIM066.bt6") + ": empty\n"), 1);
    EXPECT_EQ(faux::CompteDans(j, "Err: 20"), 0) << j;
}

TEST_F(Ouverture, AFolderInPlaceOfADataFileIsNamedAndNotCounted)
{
    // The file has to go first, since a folder cannot be created while a file holds the same name.
    ASSERT_TRUE(QFile::remove(Natif("GLIMA31.bt6")));
    ASSERT_TRUE(QDir(dossier.path()).mkdir("GLIMA31.bt6"));
    PervasiveOuvertureFichiers(1, NbStations, -1);
    EXPECT_FALSE(Ouvert(1, 31));
    EXPECT_TRUE(Ouvert(2, 31));
    const std::string j = faux::Journal();
    EXPECT_EQ(faux::CompteDans(j, "Err: Pervasive Files: Not opened: " + Chemin("GLIMA31.bt6") +
                                      ": a folder stands in its place\n"),
              1);
    EXPECT_EQ(faux::CompteDans(j, "Err:"), 3) << j; // with the missing and the empty file
}

// A file the record manager refused at start-up (a full disk, say) is tried
// again, quietly, until it opens, with one line then; files passed over as
// missing are not, nor anything once the set is closed.
TEST_F(Ouverture, RefusedFileIsTriedAgainUntilItOpens)
{
    const std::string chemin = Chemin("GLIMA22.bt6");
    bool plein = true;
    // The variable plein is captured by reference, so changing it further down switches the
    // refusal on or off without installing another function. Only opens of this one path get
    // status 18; other calls succeed.
    f().statutDe = [&](const faux::Appel &a) -> int16_t { return a.op == 0 && a.cle == chemin && plein ? 18 : 0; };
    PervasiveOuvertureFichiers(1, NbStations, -1);
    EXPECT_FALSE(Ouvert(1, 22));
    EXPECT_EQ(faux::CompteDans(faux::Journal(), "Err: 18: Unable to open: " + chemin), 1);
    state::Frm_MainBis.ListeLogTemp.Clear();
    const int ouvertures = f().compte(0);

    EXPECT_EQ(RouvrirFichiersEnEchecBTR(), 0);
    // One more open, not three: the retry covers the refused file and leaves out GLIMB22 and
    // GLIMC05, which were never handed to the record manager.
    EXPECT_EQ(f().compte(0), ouvertures + 1);
    EXPECT_EQ(faux::Journal(), "");
    plein = false;
    EXPECT_EQ(RouvrirFichiersEnEchecBTR(), 1);
    EXPECT_TRUE(Ouvert(1, 22));
    EXPECT_EQ(std::string(BlocPositionBTR[0][22].data()), chemin);
    EXPECT_EQ(faux::CompteDans(faux::Journal(), "Pervasive File: Opened after a failure: " + chemin + " Station:1"), 1);
    EXPECT_EQ(RouvrirFichiersEnEchecBTR(), 0);
    // Two opens since the start-up count: the failed retry and the one that worked. The third
    // retry found nothing left to do and made no call.
    EXPECT_EQ(f().compte(0), ouvertures + 2);

    // The file is refused again, then the set is closed. The close must empty the list of files to
    // retry, or a later retry would open a file in a closed set.
    plein = true;
    PervasiveOuvertureFichiers(1, NbStations, -1);
    PervasiveFermetureFichiers(1, NbStations, -1);
    const int avant = f().compte(0);
    EXPECT_EQ(RouvrirFichiersEnEchecBTR(), 0);
    EXPECT_EQ(f().compte(0), avant);
}

TEST_F(Ouverture, WholeSetClosesInReverseOrder)
{
    PervasiveOuvertureFichiers(1, NbStations, -1);
    // The log keeps growing across open and close, so this size is the index of the first call
    // made by the close.
    const size_t ouvertures = f().appels.size();
    PervasiveFermetureFichiers(1, NbStations, -1);
    std::vector<int> fermes;
    for (size_t i = ouvertures; i < f().appels.size(); ++i) {
        const faux::Appel &a = f().appels[i];
        EXPECT_EQ(a.op, 25);
        // The description last prepared (GLIM067's 200 bytes), never more
        // than the buffer handed with it.
        EXPECT_EQ(a.lng, static_cast<uint32_t>(std::min(200, LngEnregistrementBTR(FichierDe(a)))));
        // Consecutive calls on one file collapse into one entry: three closes of file 67 followed
        // by three of file 66 give 67, 66. A file whose stations were not closed together would
        // appear twice and break the comparison.
        if (fermes.empty() || fermes.back() != FichierDe(a))
            fermes.push_back(FichierDe(a));
    }
    std::vector<int> attendu;
    for (auto n = FichiersOuvertsBTR.rbegin(); n != FichiersOuvertsBTR.rend(); ++n)
        if (*n != 8)
            attendu.push_back(*n);
    EXPECT_EQ(fermes, attendu);
    EXPECT_EQ(f().compte(25), f().compte(0)); // only the pairs flagged open
    for (int s = 1; s <= NbStations; ++s)
        for (int16_t n : FichiersOuvertsBTR) {
            EXPECT_FALSE(Ouvert(s, n));
            EXPECT_EQ(BlocPositionBTR[static_cast<size_t>(s - 1)][static_cast<size_t>(n)], BlocPositionVide());
        }
    EXPECT_FALSE(PbBFichiersOuverts);
    EXPECT_THAT(faux::Journal(), HasSubstr("Pervasive Files: Closed"));
}

TEST_F(Ouverture, SecondOpenClosesFirstAndKeepsTheCatalogue)
{
    PbBAffichageInit = true;
    PervasiveOuvertureFichiers(1, NbStations, -1);
    const std::string premier = faux::Journal();
    EXPECT_THAT(premier, HasSubstr("----- Tandrel: Open DataBase: GLIMx00 -----"));
    EXPECT_THAT(premier, HasSubstr("----- Tandrel: Open DataBase: GLIMx67 -----"));
    EXPECT_THAT(premier, Not(HasSubstr("GLIMx09")));
    // Zero is accepted as well as one, because the catalogue may already be loaded when this test
    // starts. What matters is that the second open does not load it again.
    EXPECT_LE(faux::CompteDans(premier, "----- Tandrel: Open DataBase: InitGeneralData -----"), 1);
    state::Frm_MainBis.ListeLogTemp.Clear();
    const int ouvertures = f().compte(0);
    PervasiveOuvertureFichiers(1, NbStations, -1);
    const std::string second = faux::Journal();
    EXPECT_THAT(second, Not(HasSubstr("InitGeneralData")));
    EXPECT_THAT(second, HasSubstr("----- Tandrel: Open DataBase: PervasiveFermetureFichiers -----"));
    EXPECT_EQ(f().compte(25), ouvertures);
    // The fake counts from the start of the test, so two full openings give twice the first
    // number, with one full closing in between.
    EXPECT_EQ(f().compte(0), 2 * ouvertures);
    EXPECT_TRUE(Ouvert(2, 21));
}

// The path was found by the first open, and the second one still tries it. The journal therefore
// shows status 12 from the open itself, not the "Not opened: ... not found" line given to a file
// missing from the outset.
TEST_F(Ouverture, FileGoneSinceItWasOpened)
{
    PervasiveOuvertureFichiers(1, NbStations, -1);
    QFile::remove(Natif("GLIMA22.bt6"));
    state::Frm_MainBis.ListeLogTemp.Clear();
    PervasiveOuvertureFichiers(1, NbStations, -1);
    const std::string chemin = Chemin("GLIMA22.bt6");
    const std::string j = faux::Journal();
    EXPECT_THAT(j, HasSubstr("File_Exist: File not found: " + chemin));
    EXPECT_THAT(j, HasSubstr("Err: 12: The MicroKernel cannot find the specified file (" + chemin + ")"));
    EXPECT_THAT(j, HasSubstr(" 0>S:00012 File:22 |" + chemin + " Station:1 OP:00 K:00 [" + chemin + "]"));
    EXPECT_THAT(j, HasSubstr("Err: 12: Unable to open: " + chemin));
    EXPECT_FALSE(Ouvert(1, 22));
    EXPECT_TRUE(Ouvert(2, 22) || Ouvert(3, 22));
}

TEST_F(Ouverture, OpenRefusedByTheRecordManager)
{
    const std::string chemin = Chemin("GLIMB22.bt6");
    // Restores the file that SetUp removed, so that the open reaches the record manager and is
    // refused there with status 30.
    Ecrire("GLIMB22.bt6", "x");
    f().statutDe = [chemin](const faux::Appel &a) -> int16_t { return a.op == 0 && a.cle == chemin ? 30 : 0; };
    PervasiveOuvertureFichiers(1, NbStations, -1);
    const std::string j = faux::Journal();
    EXPECT_THAT(j, HasSubstr(" 0>S:00030 File:22 Station:2 OP:00 K:00 [" + chemin + "]"));
    EXPECT_THAT(j, HasSubstr("Err: 30: Unable to open: " + chemin));
    EXPECT_THAT(j, HasSubstr("Fa\xEEtes une restauration de ce fichier"));
    EXPECT_FALSE(Ouvert(2, 22));
    EXPECT_TRUE(Ouvert(3, 22));
    // The path stays recorded although the open failed. This table is indexed by file and then
    // station, the reverse of BlocPositionBTR and PbBBtrOuvert.
    EXPECT_EQ(PbSBtrChemin[22][1], chemin);
}

// A refused close leaves its pair flagged open, since the record manager may still hold it, and
// does not stop the loop: file 65 is closed although 66 was refused.
TEST_F(Ouverture, CloseRefusedKeepsTheFlag)
{
    PervasiveOuvertureFichiers(1, 1, -1);
    f().statutDe = [](const faux::Appel &a) -> int16_t { return a.op == 25 && FichierDe(a) == 66 ? 3 : 0; };
    PervasiveFermetureFichiers(1, 1, -1);
    EXPECT_TRUE(Ouvert(1, 66));
    EXPECT_FALSE(Ouvert(1, 65));
    EXPECT_THAT(faux::Journal(), HasSubstr("Unable to close: " + Chemin("GLIM066.bt6")));
    EXPECT_THAT(faux::Journal(), HasSubstr("Err: 3: The file is not open"));
}

TEST_F(Ouverture, NothingWhileClosing)
{
    // Either flag alone must block the opening before any call or journal line. Each is lowered
    // again at once because they are globals that later tests read.
    for (bool *drapeau : {&PbBQuitterApplication, &PbBFermetureApplication}) {
        *drapeau = true;
        PervasiveOuvertureFichiers(1, NbStations, -1);
        *drapeau = false;
    }
    EXPECT_TRUE(f().appels.empty());
    EXPECT_FALSE(PbBFichiersOuverts);
    EXPECT_EQ(faux::Journal(), "");
}

// From station 2 to station 1 there is nothing to open, yet the set still counts as open and the
// closing line of the journal is written.
TEST_F(Ouverture, EmptyStationRange)
{
    PervasiveOuvertureFichiers(2, 1, -1);
    EXPECT_TRUE(f().appels.empty());
    EXPECT_TRUE(PbBFichiersOuverts);
    EXPECT_THAT(faux::Journal(), HasSubstr("Pervasive Files: Opened"));
}

// A file number in place of -1 opens that file alone, once per station. PbBFichiersOuverts
// describes the whole set, so it stays false.
TEST_F(Ouverture, SingleFile)
{
    PervasiveOuvertureFichiers(1, NbStations, 65);
    EXPECT_THAT(faux::Journal(), HasSubstr("Pervasive File: 65: Opened"));
    EXPECT_EQ(f().compte(0), NbStations);
    EXPECT_FALSE(PbBFichiersOuverts);
}

// The stop ends the whole session: after a single-file close no other pair
// may still be flagged open.
TEST_F(Ouverture, SingleFileCloseEndsTheSession)
{
    PervasiveOuvertureFichiers(1, NbStations, -1);
    PervasiveFermetureFichiers(1, NbStations, 22);
    EXPECT_THAT(faux::Journal(), HasSubstr("Pervasive File: 22: Closed"));
    for (int s = 1; s <= NbStations; ++s)
        for (int16_t n : FichiersOuvertsBTR)
            EXPECT_FALSE(Ouvert(s, n)) << n << "/" << s;
    EXPECT_FALSE(PbBFichiersOuverts);
}

TEST_F(Ouverture, StationsOutsideTheBaseAreRefused)
{
    // Clears any error left by an earlier test, so that the number checked below can only come
    // from this call.
    PbTErreur = {};
    FichierPervasiveOuvrir(20, 21, 22, 0);
    EXPECT_EQ(PbTErreur.Numero, vberr::SubscriptOutOfRange);
    EXPECT_EQ(f().compte(0), 0); // GLIMT22 does not exist; 21 never indexes a table
    FichierPervasiveOuvrir(0, 0, 22, 0);
    EXPECT_EQ(f().compte(0), 0);
}

} // namespace
