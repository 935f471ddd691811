// The daily purges of the queue files (on data files of the record manager,
// under a clock set by the test) and of the journal grids.
#include "HousekeepingFiles.h"
#include "tests/codec/RealDataFiles.h"

#include "codec/QueueFiles.h"
#include "engine/CrochetsMoteur.h"
#include "engine/PurgesQuotidiennes.h"
#include "foundation/Clock.h"
#include "foundation/JournalGrids.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

using namespace housekeeping;

namespace {

constexpr int16_t kEntetes = 65, kDetails = 66, kHistoriques = 67;

// One letter repeated 36 times fills the whole GUID field, so a key cut at 37 characters holds the
// GUID and the first digit of the order number.
std::string Guid(char c) { return std::string(36, c); }

// The records are fixed-width text, so a field no helper sets must hold blanks and not stray
// memory. Filling the bytes directly is valid only for plain record structs.
template <class R>
R Blanc()
{
    R r;
    std::memset(&r, ' ', sizeof r);
    return r;
}

// Status and date head the row, so its first ten characters, such as "8020250228", are what the
// tests compare. The time is the same in every row, which leaves the GUID to tell apart rows of
// equal status and date.
std::string Entete(const std::string &statut, const std::string &date, char guid)
{
    auto r = Blanc<GLIM065Record>();
    codec::Poser(r.Status, statut);
    codec::Poser(r.YYYYMMDD, date);
    codec::Poser(r.HH, "12");
    codec::Poser(r.MM, "00");
    codec::Poser(r.SS, "00");
    codec::Poser(r.NN, "01");
    codec::Poser(r.GUID, Guid(guid));
    codec::Poser(r.Data, "<OP:2>");
    return codec::ImageDe(r, sizeof r);
}

std::string Detail(const std::string &statut, const std::string &date, char guid)
{
    auto r = Blanc<GLIM066Record>();
    codec::Poser(r.Status, statut);
    codec::Poser(r.YYYYMMDD, date);
    codec::Poser(r.HH, "12");
    codec::Poser(r.MM, "00");
    codec::Poser(r.SS, "00");
    codec::Poser(r.NN, "01");
    codec::Poser(r.NoTandrel, "00");
    codec::Poser(r.NoStationSource, "01");
    codec::Poser(r.NoStationCible, "02");
    codec::Poser(r.GUID, Guid(guid));
    codec::Poser(r.NoTandrelCle1, statut);
    return codec::ImageDe(r, sizeof r);
}

std::string Historique(char guid, int ordre)
{
    auto r = Blanc<GLIM067Record>();
    codec::Poser(r.GUID, Guid(guid));
    // Adding 100000 keeps the number at six digits, so order 1 becomes "100001" and text order
    // agrees with numeric order. It also makes the first digit 1 for the small numbers used here.
    codec::Poser(r.NoOrdre, std::to_string(100000 + ordre));
    codec::Poser(r.Data, "<NoFic:22>");
    return codec::ImageDe(r, sizeof r);
}

class PurgesQueue : public RealDataFilesTest {
protected:
    void SetUp() override
    {
        Ouvrir({kEntetes, kDetails, kHistoriques}, 1);
        ViderJournal();
    }
    // Returns void because ASSERT_EQ requires it. A failed insert therefore leaves this helper but
    // not the calling test, which goes on with the failure recorded.
    static void Remplir(int16_t fic, const std::vector<std::string> &images)
    {
        for (const std::string &i : images)
            ASSERT_EQ(Inserer(fic, 1, i), 0) << i.substr(0, 24);
    }
    // The manual clock must be declared before the scoped one that refers to it: members are
    // destroyed in reverse, so the reference ends before the clock does.
    foundation::ManualClock horloge{QDateTime(QDate(2025, 3, 31), QTime(10, 0, 0))};
    foundation::ScopedClock pose{horloge};
};

// The record manager's own entry, with one operation made to fail or to do
// nothing, as a locked row does.
int16_t (*const kReel)(uint16_t, void *, void *, uint32_t *, void *, uint8_t, int8_t) = BTRCALL;
// What SuppressionRefusee answers to a delete. It is a global because the seam takes a plain
// function pointer.
int16_t gStatutSuppression = 0;
int16_t SuppressionRefusee(uint16_t op, void *bloc, void *data, uint32_t *lng, void *cle, uint8_t lngCle, int8_t noCle)
{
    // Deletes never reach the record manager. With a status of 0 the caller is told the row is
    // gone while it is still there. Other operations go through unchanged, so the purges can still
    // read and position.
    if (op == B_DELETE)
        return gStatutSuppression;
    return kReel(op, bloc, data, lng, cle, lngCle, noCle);
}

// The order of the cells matters: the purge reports the GUID from the fourth cell and the timing
// from the fifth, and Restent reads the data from the sixth.
std::vector<std::string> LigneJournal(const std::string &timing, const std::string &data)
{
    return {"01", "022", "2", "G-" + data, timing, data};
}

class PurgeDesGrilles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Grid 0 gets a second sheet so that a purge looking only at the first sheet of each grid
        // would be caught.
        Formes({2, 1, 1, 1});
        ViderJournal();
    }
    // The grids are shared program state, so they go back to one blank sheet each for whatever
    // test runs next.
    void TearDown() override { Formes({1, 1, 1, 1}); }
    // Blank grids with that many sheets of six columns.
    static void Formes(const std::array<int, 4> &feuilles)
    {
        // Grids are counted from 0, but sheets, rows and columns from 1, hence the two different
        // loops here and in Restent.
        for (size_t g = 0; g < feuilles.size(); ++g) {
            state::fpSpreadMain[g].reset();
            state::fpSpreadMain[g].setSheetCount(feuilles[g]);
            for (int f = 1; f <= feuilles[g]; ++f)
                state::fpSpreadMain[g].sheet(f).setColumnCount(6);
        }
    }
    static platform::ui::SpreadSheet &Feuille(int g, int f) { return state::fpSpreadMain[g].sheet(f); }
    // The Data cells left in a sheet.
    static std::vector<std::string> Restent(int g, int f)
    {
        std::vector<std::string> r;
        for (int l = 1; l <= Feuille(g, f).rowCount(); ++l)
            r.push_back(Feuille(g, f).text(l, 6));
        return r;
    }
    // The evening hour leaves room for a stamp twelve hours back on the same day and one twelve
    // hours ahead on the next.
    foundation::ManualClock horloge{QDateTime(QDate(2025, 6, 10), QTime(20, 0, 0))};
    foundation::ScopedClock pose{horloge};
};

} // namespace

TEST_F(PurgeDesGrilles, RowsTwelveClockHoursAwayOrMoreGo)
{
    // The distance is the number of clock hours crossed, not the time elapsed. From 08:59:59 to
    // 20:00:00 is barely over eleven hours, but hour 8 to hour 20 is twelve, so the row goes;
    // 09:00:00 is eleven away and stays. The rule is the same for stamps in the future, and a
    // stamp that cannot be read is removed.
    const struct {
        const char *timing;
        bool reste;
    } cas[] = {
        {"20250610085959", false}, // 12 hour boundaries before 20:00:00
        {"20250610090000", true},
        {"20250610195959", true},
        {"20250611075959", true},  // 11 boundaries ahead
        {"20250611080000", false}, // 12 ahead
        {"", false},               // an empty stamp is long past
        {"pas une date", false},
        {"20250609235959", false},
    };
    // Alternately in sheet 2 of grid 0 and sheet 1 of grid 3.
    for (size_t i = 0; i < std::size(cas); ++i)
        Feuille(i % 2 ? 3 : 0, i % 2 ? 1 : 2).appendRow(LigneJournal(cas[i].timing, "D" + std::to_string(i)));
    // Even cases are in sheet 2 of grid 0 and odd ones in sheet 1 of grid 3. The log expected
    // below shows each sheet walked from the bottom: deleting a row moves the later ones up, so a
    // walk downwards would have to correct its index or skip a row.
    PurgeGrid();
    // Rows that stay keep their order, so the expected lists are D2 for grid 0, and D1 then D3 for
    // grid 3.
    std::vector<std::string> attendus0, attendus3;
    for (size_t i = 0; i < std::size(cas); ++i)
        if (cas[i].reste)
            (i % 2 ? attendus3 : attendus0).push_back("D" + std::to_string(i));
    EXPECT_EQ(Restent(0, 2), attendus0);
    EXPECT_EQ(Restent(3, 1), attendus3);
    // Grid by grid, each sheet from its last row up.
    EXPECT_EQ(LignesJournal("PurgeGrid: "),
              (std::vector<std::string>{"PurgeGrid: Start", "PurgeGrid: Delete: pas une date |GUID: G-D6 |Data: D6",
                                        "PurgeGrid: Delete: 20250611080000 |GUID: G-D4 |Data: D4",
                                        "PurgeGrid: Delete: 20250610085959 |GUID: G-D0 |Data: D0",
                                        "PurgeGrid: Delete: 20250609235959 |GUID: G-D7 |Data: D7",
                                        "PurgeGrid: Delete:  |GUID: G-D5 |Data: D5", "PurgeGrid: End"}));

    // An hour later the 09:00:00 row is 12 boundaries back as well.
    horloge.setNow(QDateTime(QDate(2025, 6, 10), QTime(21, 0, 0)));
    PurgeGrid();
    // D2, stamped 19:59:59, is only two boundaries back at 21:00 and stays.
    EXPECT_EQ(Restent(0, 2), (std::vector<std::string>{"D2"}));
}

TEST_F(PurgeDesGrilles, HourBoundariesAreCountedAcrossDaysMonthsAndYears)
{
    // The cases come in pairs on either side of the limit. From 17:00 on 28 February 2025 to 05:00
    // on 1 March is 7 + 5 = 12 hours, so the row goes; from 18:00 it is 11 and the row stays. In
    // 2024 the same count starts from 29 February. The last four cross the new year, two looking
    // back and two looking ahead.
    const struct {
        QDateTime maintenant;
        const char *timing;
        bool reste;
    } cas[] = {
        {QDateTime(QDate(2025, 3, 1), QTime(5, 0, 0)), "20250228170000", false},
        {QDateTime(QDate(2025, 3, 1), QTime(5, 0, 0)), "20250228180000", true},
        {QDateTime(QDate(2024, 3, 1), QTime(5, 0, 0)), "20240229170000", false}, // leap day
        {QDateTime(QDate(2024, 3, 1), QTime(5, 0, 0)), "20240229180000", true},
        {QDateTime(QDate(2025, 1, 1), QTime(3, 59, 59)), "20241231150000", false},
        {QDateTime(QDate(2025, 1, 1), QTime(3, 59, 59)), "20241231160000", true},
        {QDateTime(QDate(2024, 12, 31), QTime(16, 0, 0)), "20250101035959", true}, // ahead, over the year
        {QDateTime(QDate(2024, 12, 31), QTime(16, 0, 0)), "20250101040000", false},
    };
    for (const auto &c : cas) {
        horloge.setNow(c.maintenant);
        // Each case must be alone on the sheet, since only the row count is checked.
        Feuille(1, 1).clearRows();
        Feuille(1, 1).appendRow(LigneJournal(c.timing, "D"));
        PurgeGrid();
        EXPECT_EQ(Feuille(1, 1).rowCount(), c.reste ? 1 : 0) << c.timing;
    }
}

TEST_F(PurgeDesGrilles, EmptySheetsGiveOnlyTheFrame)
{
    PurgeGrid();
    EXPECT_EQ(LignesJournal("PurgeGrid: "), (std::vector<std::string>{"PurgeGrid: Start", "PurgeGrid: End"}));
}

TEST_F(PurgeDesGrilles, TheDailyJobsAreTheSchedulersOnceInstalled)
{
    // Starting from no hooks proves that the ones called below come from
    // InstallerTravauxQuotidiens.
    engine::ViderCrochets();
    engine::InstallerTravauxQuotidiens();
    // An empty stamp counts as long past, so this row goes whatever the clock says, and its
    // absence shows that the hook really runs the purge.
    Feuille(0, 1).appendRow(LigneJournal("", "X"));
    engine::Crochets().PurgeGrid();
    EXPECT_EQ(Feuille(0, 1).rowCount(), 0);
    // These jobs are only checked to be installed; running them would need the queue files, which
    // this fixture does not open.
    for (const auto &travail : {engine::Crochets().SuppressionHistoriqueGLIM065,
                                engine::Crochets().SuppressionHistoriqueGLIM067,
                                engine::Crochets().MAJDureesMoyennes})
        EXPECT_TRUE(static_cast<bool>(travail));
    // The hooks are global, so they are removed again before other tests run.
    engine::ViderCrochets();
}

TEST_F(PurgesQueue, DoneRowsUpToOneMonthBackGoLowerStatusesStay)
{
    // The limit is the same day one month earlier, brought back to the month's last day when that
    // day does not exist: 31 March gives 28 February in 2025 and 29 February in 2024. A row dated
    // on the limit itself is deleted.
    const struct {
        QDate jour;
        const char *dateMax;
    } cas[] = {
        {QDate(2025, 3, 31), "20250228"}, // February lacks the 31st: its last day
        {QDate(2024, 3, 31), "20240229"},
        {QDate(2025, 1, 15), "20241215"},
    };
    for (const auto &c : cas) {
        horloge.setNow(QDateTime(c.jour, QTime(23, 59, 0)));
        const std::string d = c.dateMax;
        // The first date that must survive. Going through QDate carries it over the month's end,
        // so 20250228 gives 20250301.
        const std::string lendemain = QDate::fromString(QString::fromStdString(d), "yyyyMMdd").addDays(1).toString("yyyyMMdd").toStdString();
        // Headers a, c and d have a status of 80 or more and a date up to the limit, so three go.
        // Header b is one day too recent, and e, f and g are old but below 80, with 79 just under
        // the edge. Among the details only a and h go, which gives the 3 and 2 in the log.
        Remplir(kEntetes, {Entete("80", d, 'a'), Entete("80", lendemain, 'b'), Entete("93", "20200101", 'c'),
                           Entete("99", d, 'd'), Entete("45", "20200101", 'e'), Entete("79", "20200101", 'f'),
                           Entete("00", "20200101", 'g')});
        Remplir(kDetails, {Detail("80", d, 'a'), Detail("80", lendemain, 'b'), Detail("45", "20200101", 'e'),
                           Detail("39", "20200101", 'g'), Detail("95", "20200101", 'h')});

        // One call purges both the header and the detail file, which is why its End line carries
        // two counts.
        SuppressionHistoriqueGLIM065();

        EXPECT_EQ(Cles(kEntetes, 1, 10),
                  (std::vector<std::string>{"0020200101", "4520200101", "7920200101", "80" + lendemain}))
            << d;
        EXPECT_EQ(Cles(kDetails, 1, 10), (std::vector<std::string>{"3920200101", "4520200101", "80" + lendemain})) << d;
        EXPECT_EQ(LignesJournal("SuppressionHistorique GLIM065: "),
                  (std::vector<std::string>{"SuppressionHistorique GLIM065: Start (Max Date: " + d + ")",
                                            "SuppressionHistorique GLIM065: End |NbRecord65: 3 |NbRecord66: 2"}))
            << d;
        for (int16_t f : {kEntetes, kDetails})
            for (const std::string &l : Lignes(f, 1)) {
                // The key's fields head the row, so the key can be cut straight from the row's
                // text. The read then makes that row current, and the delete acts on the current
                // row, so the two calls must stay in this order.
                std::string cle = l.substr(0, f == kEntetes ? codec::LngCle065_0 : codec::LngCle066_0);
                ASSERT_EQ(codec::Store().Call(btrop::LireEgal, cle, 0, f, 1, "Test"), 0);
                ASSERT_EQ(codec::Store().Call(btrop::Supprimer, cle, 0, f, 1, "Test"), 0);
            }
        ViderJournal();
    }
}

TEST_F(PurgesQueue, WaitingDetailRowsGoOthersStay)
{
    // The three share one date, so it is the status alone that decides here.
    Remplir(kDetails, {Detail("05", "20250101", 'a'), Detail("45", "20250101", 'b'), Detail("80", "20250101", 'c')});
    SuppressionHistoriqueGLIM066();
    EXPECT_EQ(Cles(kDetails, 1, 2), (std::vector<std::string>{"45", "80"}));
    EXPECT_EQ(LignesJournal("SuppressionHistorique GLIM066: "),
              (std::vector<std::string>{"SuppressionHistorique GLIM066: Start",
                                        "SuppressionHistorique GLIM066: End |NbRecord: 1"}));
}

TEST_F(PurgesQueue, HistoryOfChangesNotYetDoneIsKept)
{
    // First run on empty files: the Start and End lines are still written, with a count of 0.
    SuppressionHistoriqueGLIM067();
    EXPECT_EQ(LignesJournal("SuppressionHistoriqueGLIM067: "),
              (std::vector<std::string>{"SuppressionHistoriqueGLIM067: Start",
                                        "SuppressionHistoriqueGLIM067: End |NbRecord: 0"}));
    ViderJournal();

    // a: done; b: expanded; c: no header; d: waiting; e: done.
    Remplir(kEntetes, {Entete("85", "20250101", 'a'), Entete("45", "20250101", 'b'), Entete("05", "20250101", 'd'),
                       Entete("80", "20250101", 'e')});
    // The two rows of a, the one of e and the one of c, which has no header, are deleted: four in
    // all. The two of b and the one of d belong to changes still under way and stay.
    Remplir(kHistoriques, {Historique('a', 1), Historique('a', 2), Historique('b', 1), Historique('b', 2),
                           Historique('c', 1), Historique('d', 1), Historique('e', 1)});
    SuppressionHistoriqueGLIM067();
    EXPECT_EQ(Cles(kHistoriques, 1, 37), (std::vector<std::string>{Guid('b') + "1", Guid('b') + "1", Guid('d') + "1"}));
    EXPECT_EQ(LignesJournal("SuppressionHistoriqueGLIM067: End"),
              (std::vector<std::string>{"SuppressionHistoriqueGLIM067: End |NbRecord: 4"}));
}

TEST_F(PurgesQueue, ARangeWhoseDeleteFailsOrDoesNothingEnds)
{
    // 80: the wrapper tries ten times and hands the failure back. 0: a
    // delete that answers done and leaves its row.
    for (int16_t statut : {int16_t(80), int16_t(0)}) {
        // The data gives the waiting-detail, history and header purges two rows each that they
        // would delete, so a count of 1 shows that they stopped at the first and did not go on to
        // the next.
        Remplir(kDetails, {Detail("05", "20250101", 'a'), Detail("06", "20250101", 'b'), Detail("80", "20200101", 'c')});
        Remplir(kEntetes, {Entete("80", "20200101", 'c'), Entete("81", "20200101", 'd')});
        Remplir(kHistoriques, {Historique('x', 1), Historique('x', 2)});
        gStatutSuppression = statut;
        // Put in place only after the files are filled and taken out again before the clean-up,
        // whose own deletes would otherwise fail too.
        btrseam::Appel = SuppressionRefusee;

        // The order of these calls is the order of the three End lines expected below.
        SuppressionHistoriqueGLIM066();
        SuppressionHistoriqueGLIM067();
        SuppressionHistoriqueGLIM065();

        btrseam::Appel = kReel;
        // Each file's purge ends at its first failed delete; the count takes it in.
        EXPECT_EQ(LignesJournal("End |NbRecord"),
                  (std::vector<std::string>{"End |NbRecord: 1", "End |NbRecord: 1", "End |NbRecord65: 1 |NbRecord66: 1"}))
            << statut;
        EXPECT_EQ(Lignes(kDetails, 1).size(), 3u);
        EXPECT_EQ(Lignes(kEntetes, 1).size(), 2u);
        EXPECT_EQ(Lignes(kHistoriques, 1).size(), 2u);
        // One message for each file purged: one from GLIM066, one from GLIM067 and two from
        // GLIM065, which covers headers and details.
        if (statut == 0)
            EXPECT_EQ(LignesJournal("the row is still there after its delete").size(), 4u);
        for (int16_t f : {kEntetes, kDetails, kHistoriques})
            for (const std::string &l : Lignes(f, 1)) {
                // Each file has its own key length, and a key cut to another file's length would
                // not find its row.
                std::string cle = l.substr(0, f == kEntetes ? codec::LngCle065_0 : f == kDetails ? codec::LngCle066_0 : codec::LngCle067_0);
                ASSERT_EQ(codec::Store().Call(btrop::LireEgal, cle, 0, f, 1, "Test"), 0);
                ASSERT_EQ(codec::Store().Call(btrop::Supprimer, cle, 0, f, 1, "Test"), 0);
            }
        ViderJournal();
    }
}
