// The queue files: layouts against the catalogue, status bands, tags and
// station masks, and the key ranges on the record manager itself.
#include "codec/QueueFiles.h"
#include "codec/RecordCodec.h"
#include "FakeStore.h"
#include "RealDataFiles.h"
#include "sitedata/CatalogueBTR.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace codec;

namespace {

// Starts a record as all blanks, so a field that a test does not set reads as empty and not as
// leftover bytes. It writes over the whole object, so R must be a plain record of character
// fields.
template <class R>
R Blanc()
{
    R r;
    std::memset(&r, ' ', sizeof r);
    return r;
}

// Builds a queue header row. The time is fixed at 10:20:30, so two rows differ only by what the
// test passes in. Status (2), date (8), time (6) and NN (2) add up to the 18 characters of the
// padded bounds checked in QueueRanges.
GLIM065Record Entete(const std::string &status, const std::string &date, const std::string &nn,
                     const std::string &guid)
{
    auto r = Blanc<GLIM065Record>();
    Poser(r.Status, status);
    Poser(r.YYYYMMDD, date);
    Poser(r.HH, "10");
    Poser(r.MM, "20");
    Poser(r.SS, "30");
    Poser(r.NN, nn);
    Poser(r.GUID, guid);
    Poser(r.Data, "<NoStation:1><OP:2>");
    return r;
}

// Builds a history row. Its key is the GUID filled to 36 characters followed by the 6 characters
// of the order number, 42 in all, so rows of one GUID sort by order number.
GLIM067Record Historique(const std::string &guid, const std::string &ordre)
{
    auto r = Blanc<GLIM067Record>();
    Poser(r.GUID, guid);
    Poser(r.NoOrdre, ordre);
    Poser(r.Data, "<NoFic:22><OP:3><Cle:SONG0001>");
    return r;
}

// Copies n raw bytes with an explicit length, so a zero byte does not end the string. The caller
// must keep n within the size of the record.
std::string Image(const void *r, size_t n) { return std::string(static_cast<const char *>(r), n); }

} // namespace

// Cuts each key out of the raw record at the place the catalogue gives and compares it with what
// Cle0 and Cle1 compute. A field moved or resized in a layout makes the two differ.
TEST(QueueFileLayouts, KeysAreTheCatalogueSegmentsOfTheRecord)
{
    // Each record filled with distinct bytes, so any shift shows.
    GLIM065Record e;
    GLIM066Record d;
    GLIM067Record h;
    // The bytes run from '!' (33) to 'z' (122) and then start again, so any 90 bytes in a row are
    // all different.
    for (size_t i = 0; i < sizeof e; ++i)
        reinterpret_cast<char *>(&e)[i] = static_cast<char>('!' + i % 90);
    // Each copy takes the size of its target, so the detail and history records must not be larger
    // than the header record they are copied from.
    std::memcpy(&d, &e, sizeof d);
    std::memcpy(&h, &e, sizeof h);
    const struct {
        int16_t fic;
        int cle;
        std::string image;
        std::string calculee;
    } cas[] = {
        {65, 0, Image(&e, 500), Cle0(e)}, {65, 1, Image(&e, 500), Cle1(e)},
        {66, 0, Image(&d, 500), Cle0(d)}, {66, 1, Image(&d, 500), Cle1(d)},
        {67, 0, Image(&h, 200), Cle0(h)},
    };
    for (const auto &c : cas) {
        const EntreeCatalogueBTR &ent = CatalogueIntegreBTR[static_cast<size_t>(c.fic)];
        const SegmentCleBTR &seg = ent.Segments[static_cast<size_t>(c.cle)];
        // Catalogue positions count from 1 and substr counts from 0, hence the minus one.
        EXPECT_EQ(c.calculee, c.image.substr(static_cast<size_t>(seg.Position - 1), static_cast<size_t>(seg.Longueur)))
            << c.fic << " key " << c.cle;
    }
    EXPECT_EQ(kGLIM065.StoredLength, CatalogueIntegreBTR[65].LngEnregistrement);
    EXPECT_EQ(kGLIM066.StoredLength, CatalogueIntegreBTR[66].LngEnregistrement);
    EXPECT_EQ(kGLIM067.StoredLength, CatalogueIntegreBTR[67].LngEnregistrement);
    // The text length computed from the fields must equal the image lengths used above, 500, 500
    // and 200: these records take as many characters in text as they do in storage.
    EXPECT_EQ(ComputedTextLength(kGLIM065), 500);
    EXPECT_EQ(ComputedTextLength(kGLIM066), 500);
    EXPECT_EQ(ComputedTextLength(kGLIM067), 200);
}

// Poser fills a field to its full width or cuts the text to fit, and Lu gives the text back
// without the blanks around it. Neither may touch the field that comes next.
TEST(QueueFileLayouts, FieldsAreBlankFilledOrCutAndReadTrimmed)
{
    auto d = Blanc<GLIM066Record>();
    Poser(d.Data, std::string(431, 'x'));
    EXPECT_EQ(Lu(d.Data), std::string(430, 'x')); // a header text of 431 reaches the row cut to 430
    Poser(d.GUID, "  abc");
    EXPECT_EQ(Lu(d.GUID), "abc");
    // The leading blanks are really stored: 5 characters plus 31 blanks make the 36 of the GUID.
    // Only Lu drops them, so a comparison on the raw field still sees them.
    EXPECT_EQ(d.GUID.texte(), "  abc" + std::string(31, ' '));
    EXPECT_EQ(d.NoTandrel.texte(), "  "); // the neighbour is untouched
}

// A status is two digits: 00 to 39 waits, 40 to 79 is in progress, 80 to 99 is finished. Moving
// between the first two bands adds or takes away 40, so "05" becomes "45" and comes back as "05".
// A status already in the band asked for, a finished one or an invalid one is returned unchanged.
TEST(QueueStatus, BandsAndTheMovesBetweenThem)
{
    const struct {
        const char *status;
        BandeStatut bande;
        const char *enCours;
        const char *enAttente;
    } cas[] = {
        {"00", BandeStatut::Attente, "40", "00"},  {"05", BandeStatut::Attente, "45", "05"},
        {"39", BandeStatut::Attente, "79", "39"},  {"40", BandeStatut::EnCours, "40", "00"},
        {"45", BandeStatut::EnCours, "45", "05"},  {"79", BandeStatut::EnCours, "79", "39"},
        {"80", BandeStatut::Termine, "80", "80"},  {"99", BandeStatut::Termine, "99", "99"},
        {"4", BandeStatut::Invalide, "4", "4"},    {"A0", BandeStatut::Invalide, "A0", "A0"},
        {" 5", BandeStatut::Invalide, " 5", " 5"}, {"", BandeStatut::Invalide, "", ""},
    };
    for (const auto &c : cas) {
        EXPECT_EQ(Bande(c.status), c.bande) << c.status;
        EXPECT_EQ(StatutEnCours(c.status), c.enCours) << c.status;
        EXPECT_EQ(StatutEnAttente(c.status), c.enAttente) << c.status;
    }
}

// The character at position n of the mask stands for station n, and a digit other than 0 marks it.
// The station of the change counts only when the mask is blank, and only from 1 to 20: with a
// blank mask, 0 and 21 give an empty list. Characters after the twentieth are ignored, so 24 ones
// give 20 stations.
TEST(QueueTags, StationMasks)
{
    const struct {
        const char *masque;
        int16_t noStation;
        std::vector<int16_t> stations;
    } cas[] = {
        {"10000000000000000000", 5, {1}},
        {"02000000000000000001", 1, {2, 20}}, // "2" marks as "1" does
        {"0A0b0x09", 1, {8}},                 // letters mark nothing
        {"", 3, {3}},                         // blank: the station of the change
        {"    ", 20, {20}},
        {"", 0, {}},
        {"", 21, {}},
        {"111111111111111111111111", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    };
    for (const auto &c : cas)
        EXPECT_EQ(StationsMarquees(c.masque, c.noStation), c.stations) << c.masque;
}

// A blank action counts as a send, just as the exact word does. The wake-up text is found inside a
// longer text and in lower case, but its number counts: 66 does not pass for 65. The identifier
// tag is only the opening part, with no closing bracket, so the value can follow it.
TEST(QueueTags, ActionWakeUpAndIdentifierTag)
{
    EXPECT_TRUE(ActionEnvoi(""));
    EXPECT_TRUE(ActionEnvoi("  "));
    EXPECT_TRUE(ActionEnvoi("Tandrel"));
    EXPECT_FALSE(ActionEnvoi("TANDREL")); // the action word is compared exactly
    EXPECT_FALSE(ActionEnvoi("Other"));
    EXPECT_TRUE(ContientReveil("xx check glimx65 yy"));
    EXPECT_FALSE(ContientReveil("Check GLIMx66"));
    EXPECT_EQ(BaliseIdentifiant("SongId"), "<SongId:");
}

// A range is built from a partial key by filling the lower bound with code 0 and the upper bound
// with code 255 up to the key's length: 2 + 16 characters for headers, 2 + 22 for details. Both
// bounds belong to the range.
TEST(QueueRanges, BoundsArePaddedWithCodeZeroAndCode255)
{
    const PlageCles p = PlageEntetesEnAttente();
    EXPECT_EQ(p.Inf, "00" + std::string(16, '\0'));
    EXPECT_EQ(p.Sup, "39" + std::string(16, '\xff'));
    EXPECT_TRUE(p.Contient("39" + std::string(16, '\xff')));
    // Code E9 must sort below FF as an unsigned byte. Compared as signed characters, accented
    // letters would fall on the wrong side of the digits.
    EXPECT_TRUE(p.Contient("39\xe9"));
    // This is the lowest key that status 40 can have, so the range ends exactly between the two
    // bands.
    EXPECT_FALSE(p.Contient("40" + std::string(16, '\0')));
    EXPECT_EQ(PlageDetailsDesStatuts("40", "79").Inf, "40" + std::string(22, '\0'));
    EXPECT_EQ(PlageDetailsDesStatuts("40", "79").Sup, "79" + std::string(22, '\xff'));

    // A GUID stands in the key blank-filled to 36: a shorter GUID does not
    // take in the GUIDs it begins.
    const PlageCles g = PlageHistoriquesDuGUID(" abc ");
    // The blanks around the GUID are dropped before it is filled: 3 characters and 33 blanks make
    // 36, and 6 zero codes stand for the lowest order number.
    EXPECT_EQ(g.Inf, "abc" + std::string(33, ' ') + std::string(6, '\0'));
    EXPECT_FALSE(g.Contient("abcd" + std::string(38, ' ')));
    EXPECT_TRUE(g.Contient("abc" + std::string(33, ' ') + "000001"));
    // A key buffer longer than the key does not push a key out of range.
    EXPECT_FALSE(p.Depasse("39" + std::string(16, '\xff') + "tail"));
}

namespace {

// Runs the same ranges on the real record manager, with files 65, 66 and 67 open. Rows pass
// through the shared record buffer: an insert takes what was last written there, and a walk leaves
// the current row there for its callback to read.
class QueueFilesOnRecordManager : public RealDataFilesTest {
protected:
    void SetUp() override { Ouvrir({65, 66, 67}, 1); }

    static void Inserer065(const GLIM065Record &r)
    {
        EcrireBuffer065(r);
        std::string cle(LngCle066_0, ' ');
        // A failed ASSERT leaves only this helper, not the test that called it. The test then goes
        // on with a row too few.
        ASSERT_EQ(Store().Call(btrop::Inserer, cle, 0, NoFicEntetes, 1, "Test"), 0);
    }
    static void Inserer067(const GLIM067Record &r)
    {
        EcrireBuffer067(r);
        std::string cle(LngCle067_0, ' ');
        ASSERT_EQ(Store().Call(btrop::Inserer, cle, 0, NoFicHistoriques, 1, "Test"), 0);
    }
    // Walks a range and returns one label for each row, in the order read: the GUID for headers,
    // the order number for histories. Any file other than the headers is read as file 67, so
    // detail rows need a walk of their own.
    static std::vector<std::string> Lire(int16_t fic, int16_t noCle, const PlageCles &p)
    {
        std::vector<std::string> cles;
        ParcourirPlage(fic, noCle, p, "Test", [&](const std::string &cle) {
            // The key handed over is the key of the row in the buffer.
            if (fic == NoFicEntetes) {
                cles.push_back(Lu(LireBuffer065().GUID));
                EXPECT_EQ(cle, noCle == 0 ? Cle0(LireBuffer065()) : Cle1(LireBuffer065()));
            } else {
                cles.push_back(Lu(LireBuffer067().NoOrdre));
                EXPECT_EQ(cle, Cle0(LireBuffer067()));
            }
            // Returning true asks for the next row; false would end the walk.
            return true;
        });
        return cles;
    }
};

} // namespace

// Surrounds the waiting band with rows that a wrong bound would let in or leave out. The rows must
// come back in key order, whatever the order of insertion.
TEST_F(QueueFilesOnRecordManager, PendingBandEndsAfterStatus39AndItsHighestKey)
{
    Inserer065(Entete("00", "20241213", "00", "g-00"));
    // Inserted before the E9 row but expected after it: its date of FF codes sorts after 20241213.
    // A bound padded with anything lower than 255 would lose it.
    Inserer065(Entete("39", "\xff\xff\xff\xff\xff\xff\xff\xff", "\xff\xff", "g-39-ff"));
    Inserer065(Entete("39", "20241213", "\xe9\xe9", "g-39-e"));
    // The date of eight zero codes puts this row at the very start of status 40, where a walk that
    // runs one row too far would meet it.
    Inserer065(Entete("40", std::string(8, '\0'), "00", "g-40"));
    Inserer065(Entete("80", "20241213", "00", "g-80"));
    EXPECT_EQ(Lire(NoFicEntetes, 0, PlageEntetesEnAttente()),
              (std::vector<std::string>{"g-00", "g-39-e", "g-39-ff"}));
    EXPECT_EQ(Lire(NoFicEntetes, 0, PlageEntetesDuStatut("39")), (std::vector<std::string>{"g-39-e", "g-39-ff"}));
    EXPECT_EQ(Lire(NoFicEntetes, 0, PlageEntetesDuStatut("40")), (std::vector<std::string>{"g-40"}));
    EXPECT_EQ(Lire(NoFicEntetes, 1, PlageEnteteDuGUID("g-39-e")), (std::vector<std::string>{"g-39-e"}));
}

// Keeps apart three GUIDs that are easy to mix up: one with an accented letter, a longer one that
// begins with it, and the same word without the accent. A comparison that folds accents or stops
// at the shorter text would mix their rows.
TEST_F(QueueFilesOnRecordManager, HistoryOfAGUIDHoldingAnAccentedLetter)
{
    const std::string guid = "caf\xe9-0001";   // "café-0001" in Windows-1252
    const std::string autre = "caf\xe9-00012"; // begins with it
    Inserer067(Historique(guid, "000002"));
    Inserer067(Historique(autre, "000001"));
    Inserer067(Historique(guid, "000001"));
    Inserer067(Historique("cafe-0001", "000003"));
    // The highest order number possible makes the key equal to the upper bound itself, so the walk
    // has to include that bound.
    Inserer067(Historique(guid, "\xff\xff\xff\xff\xff\xff"));
    EXPECT_EQ(Lire(NoFicHistoriques, 0, PlageHistoriquesDuGUID(guid)),
              (std::vector<std::string>{"000001", "000002", "\xff\xff\xff\xff\xff\xff"}));
    EXPECT_EQ(Lire(NoFicHistoriques, 0, PlageHistoriquesDuGUID(autre)), (std::vector<std::string>{"000001"}));
}

// Reads the same five rows by each key. On key 0 the band 40 to 79 leaves out the rows 05 and 80;
// on key 1 the rows of g1 come back from both the waiting and in-progress bands.
TEST_F(QueueFilesOnRecordManager, DetailRowsByStatusBandAndByGUID)
{
    const struct {
        const char *status, *lien, *guid;
    } lignes[] = {{"05", "00", "g1"}, {"40", "01", "g1"}, {"45", "00", "g2"}, {"79", "02", "g1"}, {"80", "00", "g3"}};
    for (const auto &l : lignes) {
        auto d = Blanc<GLIM066Record>();
        Poser(d.Status, l.status);
        Poser(d.YYYYMMDD, "20261214");
        Poser(d.NoTandrel, l.lien);
        Poser(d.NoTandrelCle1, l.lien);
        Poser(d.GUID, l.guid);
        EcrireBuffer066(d);
        std::string cle(LngCle066_0, ' ');
        ASSERT_EQ(Store().Call(btrop::Inserer, cle, 0, NoFicDetails, 1, "Test"), 0);
    }
    // Labels each row as status and GUID, and checks on the way that the key handed to the
    // callback is the one the row in the buffer gives for the key being walked.
    auto lire = [](int16_t noCle, const PlageCles &p) {
        std::vector<std::string> vus;
        ParcourirPlage(NoFicDetails, noCle, p, "Test", [&](const std::string &cle) {
            const GLIM066Record d = LireBuffer066();
            EXPECT_EQ(cle, noCle == 0 ? Cle0(d) : Cle1(d));
            vus.push_back(Lu(d.Status) + ":" + Lu(d.GUID));
            return true;
        });
        return vus;
    };
    EXPECT_EQ(lire(0, PlageDetailsDesStatuts("40", "79")), (std::vector<std::string>{"40:g1", "45:g2", "79:g1"}));
    EXPECT_EQ(lire(1, PlageDetailsDuGUID("g1")), (std::vector<std::string>{"05:g1", "40:g1", "79:g1"}));
}

// The site's other programs and glimdb write the queue while the program
// runs: what remembers a walk of it sees their commits as it sees its own
// writes, and nothing else.
TEST_F(QueueFilesOnRecordManager, AFilesVersionMovesWithEveryCommitOfAnotherProgram)
{
    // Returns the status of the insert and leaves the check to the test body, because ASSERT
    // cannot be used in a lambda that returns a value. The rows it makes differ only by lien.
    auto inserer = [](const char *lien) {
        auto d = Blanc<GLIM066Record>();
        Poser(d.Status, "05");
        Poser(d.YYYYMMDD, "20261218");
        Poser(d.NoTandrel, lien);
        Poser(d.NoTandrelCle1, lien);
        Poser(d.GUID, "g1");
        EcrireBuffer066(d);
        std::string cle(LngCle066_0, ' ');
        return Store().Call(btrop::Inserer, cle, 0, NoFicDetails, 1, "Test");
    };
    ASSERT_EQ(inserer("00"), 0);
    ASSERT_EQ(inserer("01"), 0);
    ParcourirPlage(NoFicDetails, 0, PlageDetailsDesStatuts("00", "99"), "Test", [](const std::string &) { return true; });
    // Read twice with nothing written in between: asking for the version must not move it, or a
    // remembered walk would be thrown away each time.
    const uint64_t avant = Store().Version(NoFicDetails);
    EXPECT_EQ(Store().Version(NoFicDetails), avant) << "nothing was written";

    const std::string fichier = dossier.path().toStdString() + "/" + NomFichierBTR(NoFicDetails, 0);
    // A real second process is needed to play the other program. The child opens its own
    // connection, since an SQLite connection must not be used across a fork.
    const pid_t autre = fork();
    ASSERT_GE(autre, 0);
    if (autre == 0) {
        sqlite3 *db = nullptr;
        // Outside a transaction the DELETE commits by itself. The count of changes must be 1,
        // because a delete that matched no row would return SQLITE_OK too and leave nothing for
        // the parent to notice.
        const bool ok = sqlite3_open(fichier.c_str(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, "DELETE FROM records WHERE rowid = (SELECT max(rowid) FROM records)", nullptr,
                                     nullptr, nullptr) == SQLITE_OK &&
                        sqlite3_changes(db) == 1;
        // _exit ends the child without running destructors or exit handlers, so the child neither
        // removes the temporary folder nor goes on with the remaining tests.
        _exit(ok ? 0 : 1);
    }
    int statut = -1;
    // The version may be read again only once the child has ended, when its commit is sure to be
    // in the file.
    ASSERT_EQ(waitpid(autre, &statut, 0), autre);
    ASSERT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0) << "the other program's delete";
    const uint64_t apres = Store().Version(NoFicDetails);
    EXPECT_NE(apres, avant) << "another program's commit went unseen";
    EXPECT_EQ(Store().Version(NoFicDetails), apres);

    ASSERT_EQ(inserer("02"), 0);
    // Compared with the version taken after the other program's delete, so the change seen here
    // comes from this insert alone.
    EXPECT_NE(Store().Version(NoFicDetails), apres) << "the program's own write";
}

// NumeroLigne gives the number of the row last read. It must stay with the row when a new status
// moves the row to another place in key 0, and a later insert gets a higher number.
TEST_F(QueueFilesOnRecordManager, ARowsNumberFollowsItsInsertAndSurvivesAStatusRewrite)
{
    // Inserted second, sorted first: the number follows the insert, not the key.
    Inserer065(Entete("05", "20261214", "00", "g-b"));
    Inserer065(Entete("05", "20261213", "00", "g-a"));
    std::string cle = Cle0(Entete("05", "20261214", "00", "g-b"));
    ASSERT_EQ(Store().Call(btrop::LireEgal, cle, 0, NoFicEntetes, 1, "Test"), 0);
    const uint32_t b = NumeroLigne(NoFicEntetes, "Test");
    // The record buffer and the file's record length are kept: the walk and the rewrite go on.
    EXPECT_EQ(Lu(LireBuffer065().GUID), "g-b");
    GLIM065Record e = LireBuffer065();
    // The status is part of key 0, so the update moves the row from 05 to 45 in key order while
    // its number must hold.
    Poser(e.Status, "45");
    EcrireBuffer065(e);
    ASSERT_EQ(Store().Call(btrop::MettreAJour, cle, 0, NoFicEntetes, 1, "Test"), 0);
    EXPECT_EQ(NumeroLigne(NoFicEntetes, "Test"), b);
    cle = Cle0(Entete("05", "20261213", "00", "g-a"));
    ASSERT_EQ(Store().Call(btrop::LireEgal, cle, 0, NoFicEntetes, 1, "Test"), 0);
    const uint32_t a = NumeroLigne(NoFicEntetes, "Test");
    // The next key after g-a is g-b, now under status 45. The walk therefore reaches the rewritten
    // row at its new place, with its old number.
    ASSERT_EQ(Store().Call(btrop::LireSuivant, cle, 0, NoFicEntetes, 1, "Test"), 0);
    EXPECT_EQ(Lu(LireBuffer065().GUID), "g-b");
    EXPECT_EQ(NumeroLigne(NoFicEntetes, "Test"), b);
    EXPECT_GT(b, 0u);
    EXPECT_GT(a, b);
}

// Uses the fake store to check what the walk counts and how it ends, on three histories of one
// GUID under a single key of 42 characters.
TEST(QueueRangeWalk, StopsWhenAskedAndAtAFailedRead)
{
    testing_codec::FakeStore store;
    store.DefineFile(67, 200, {{{1, 42, false}}});
    for (const char *o : {"000001", "000002", "000003"})
        store.Rows(67, 1).push_back(ImageDe(Historique("g", o), 200));

    int n = 0;
    // The callback refuses to go on at the second row. That row was handed over, so it counts and
    // the result is 2, not 1.
    EXPECT_EQ(ParcourirPlage(67, 0, PlageHistoriquesDuGUID("g"), "Test", [&](const std::string &) { return ++n < 2; }), 2);

    // Code 2 on the read of the next row ends the walk after the first one. The row already handed
    // over stays counted, so the result is 1.
    store.failWith = [](const testing_codec::FakeCall &c) -> int16_t { return c.op == btrop::LireSuivant ? 2 : 0; };
    EXPECT_EQ(ParcourirPlage(67, 0, PlageHistoriquesDuGUID("g"), "Test", [](const std::string &) { return true; }), 1);
    for (const testing_codec::FakeCall &c : store.calls)
        EXPECT_EQ(c.station, 1);
}
