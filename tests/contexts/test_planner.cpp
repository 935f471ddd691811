// The ad-plan context: golden sequences of a day's hours with and without
// the campaigns, its deletion, failures; the day and hours that both day
// contexts refuse.
#include "Sequences.h"

#include "contexts/Lib_Contexte.h"
#include "foundation/FormState.h"

#include <gtest/gtest.h>

using namespace testing_contexts;
using namespace contexts;

namespace {


// The plan of 2026-12-14, hours 06 to 08: every data row goes as an insert.
const std::vector<std::string> kPlan = {
    Plage("017", "2026121406", "2026121408"),
    Plage("017", "2026121424", "2026121499"),
    "02 017 20261214060001",
    "02 017 20261214070001",
    "02 017 20261214250001",
    Plage("027", "2026121406", "2026121408"),
    "02 027 20261214060000PUB00001",
    "02 027 20261214070000MOR00001",
    "02 027 20261214080000PUB00001",
};

// Plan rows naming the campaign CAMP01 with spot 001 twice and spot 002
// once, a running order naming an advertising sound twice and a song.
class Planner : public SequencesTest {
protected:
    std::vector<int16_t> Fichiers() const override
    {
        // Adds the files of the plan and the campaigns to the base list. GLIM007 receives no row
        // in these tests, so it is present but empty.
        std::vector<int16_t> f = SequencesTest::Fichiers();
        f.insert(f.end(), {5, 6, 7, 17});
        return f;
    }
    void SetUp() override
    {
        SequencesTest::SetUp();
        // Off by default, so that a test sees the plain plan unless it turns the campaigns on
        // itself.
        PbBPlannerCampagnes = false;
        // Characters 189-197 of a plan row as sent lie at 177-185 of the stored row.
        const struct {
            // The nine characters are a six-character campaign and a three-digit spot. CAMP09
            // stands on the rows outside the hours, so its appearance would show a walk gone too
            // far. Hour 25 is after midnight and belongs to the second range, 24 to 99. The
            // lower-case camp01001 must count as the same spot as CAMP01001.
            const char *cle, *campagne;
        } plans[] = {{"20261214050001", "CAMP09001"}, {"20261214060001", "CAMP01001"}, {"20261214070001", "camp01001"},
                     {"20261214090001", "CAMP09001"}, {"20261214250001", "CAMP01002"}, {"20261215060001", "CAMP09001"}};
        for (const auto &p : plans)
            Inserer(17, Ligne(17, {{1, p.cle}, {177, p.campagne}}));
        // Hours 05 and 09 name PUB00009 and MOR00009, which occur nowhere else, so a sound taken
        // from outside the range would be noticed. PUB00001 stands twice inside it.
        for (const char *c : {"20261214050000PUB00009", "20261214060000PUB00001", "20261214070000MOR00001",
                              "20261214080000PUB00001", "20261214090000MOR00009"})
            Inserer(27, Ligne(27, {{1, c}}));
        // The campaign named by the plan is at characters 11 to 16 of this row, behind ten others,
        // so the row's key does not begin with it.
        Inserer(5, Ligne(5, {{1, "AA00000000CAMP01"}}));
        // A message has two digits where the plan's spot has three: spot 001 leads to CAMP0101 and
        // spot 002 to CAMP0102.
        for (const char *m : {"CAMP0101", "CAMP0102"})
            Inserer(6, Ligne(6, {{1, m}}));
        // PUB00002 is not in the running order, so its row must stay behind when the rows of
        // PUB00001 are sent.
        for (const char *s : {"PUB00001S1", "PUB00001S2", "PUB00002S1"})
            Inserer(26, Ligne(26, {{1, s}}));
        Inserer(22, Ligne(22, {{1, "MOR00001"}}));
        for (const char *p : {"MOR00001001", "PUB00001001"})
            Inserer(31, Ligne(31, {{1, p}}));
    }
    void TearDown() override
    {
        PbBPlannerCampagnes = false;
        SequencesTest::TearDown();
    }
    engine::AppelContexte Jour(int16_t op)
    {
        // Empties what the last run left, since several tests run the day more than once. The date
        // and hours are fixed and the operation alone varies.
        envoi.envois.clear();
        ViderLog();
        engine::AppelContexte appel = Appel(op, "");
        appel.Date = "20261214";
        appel.HeureInf = "06";
        appel.HeureSup = "08";
        Planner_01_Planner(appel);
        return appel;
    }
};

} // namespace

TEST_F(Planner, TheDayReplacesThePlanOfItsHoursAndOfTheHoursAfterMidnight)
{
    // Operations 2 and 3 give the same sequence, with the rows as 02 in both. The end counts nine:
    // three range orders, three plan rows and three running-order rows.
    for (int16_t op : {2, 3}) {
        const engine::AppelContexte appel = Jour(op);
        EXPECT_EQ(envoi.Resumes(), Avec(Avec({kBegin}, kPlan), {Fin(9)})) << op;
        EXPECT_FALSE(appel.Abandon);
        for (const Datagramme &d : envoi.envois)
            EXPECT_EQ(d.NoTab + d.NoSheet + d.NoStation, "030103");
        // The journal's tab is 1 where the datagrams carry 03; the two numberings are separate and
        // are checked separately.
        EXPECT_EQ(journal.lignes.front().NoTab, 1);
        // Index 3 is the first plan row, after the begin and the two range orders of GLIM017.
        EXPECT_EQ(envoi.envois[3].Appelant, "Lib_Contexte:Planner_01_Planner:F");
    }
}

TEST_F(Planner, ADeletionSendsTheThreeRangeOrdersOnly)
{
    const engine::AppelContexte appel = Jour(4);
    // Entries 0, 1 and 5 of kPlan are its range orders: the plan's hours, its hours after midnight
    // and the running order. The other entries are rows, which a deletion does not send.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, kPlan[0], kPlan[1], kPlan[5], Fin(3)}));
    EXPECT_FALSE(appel.Abandon);
}

TEST_F(Planner, WithTheCampaignsEachCampaignSpotAndSoundNamedGoesOnce)
{
    PbBPlannerCampagnes = true;
    const engine::AppelContexte appel = Jour(3);
    // The plan's end counts eleven: the nine of kPlan and the two GLIM026 rows, which travel
    // directly in its bracket. Seven nested brackets end before it, so its reference is the
    // eighth. The campaign row is sent again for each spot, whereas a spot or a sound named twice
    // goes once.
    EXPECT_EQ(envoi.Resumes(),
              Avec(Avec({kBegin}, kPlan),
                   {
                       // CAMP01 spot 001 (named twice), then spot 002: the campaign with each message.
                       kBegin, "02 005 AA00000000CAMP01", Fin(1, 1), kBegin, "02 006 CAMP0101", Fin(1, 2),
                       kBegin, "02 005 AA00000000CAMP01", Fin(1, 3), kBegin, "02 006 CAMP0102", Fin(1, 4),
                       // The advertising sound's rows in the plan's bracket, then its pointers.
                       "02 026 PUB00001S1", "02 026 PUB00001S2", kBegin, "03 031 PUB00001001", Fin(1, 5),
                       // The song, then its pointers.
                       kBegin, "02 022 MOR00001", Ordre("023", "MOR00001"), Ordre("029", "MOR00001", 2),
                       Ordre("031", "MOR00001"), "02 031 MOR00001001", Ordre("032", "MOR00001"), Fin(6, 6),
                       kBegin, "03 031 MOR00001001", Fin(1, 7),
                       // The plan's own end comes last.
                       Fin(11, 8),
                   }));
    EXPECT_FALSE(appel.Abandon);
    // The indexes follow from the sequence: 0 is the begin, 1 to 9 the plan, 10 the first nested
    // begin and 11 its row. A nested context sends under its own tab and sheet, while the sound
    // rows at 22 and 23 keep those of the plan.
    EXPECT_EQ(envoi.envois[11].NoTab + envoi.envois[11].NoSheet, "0302"); // the campaign
    EXPECT_EQ(envoi.envois[14].NoTab + envoi.envois[14].NoSheet, "0303"); // the message
    EXPECT_EQ(envoi.envois[22].NoTab + envoi.envois[22].NoSheet, "0301"); // a sound row of the plan
    EXPECT_EQ(envoi.envois[25].NoTab + envoi.envois[25].NoSheet, "0202"); // the pointers

    // The lists belong to one run.
    PbBPlannerCampagnes = false;
    Jour(3);
    EXPECT_EQ(envoi.Resumes(), Avec(Avec({kBegin}, kPlan), {Fin(9)}));
}

TEST_F(Planner, ANestedContextThatFailsEndsTheNestedSendsAndFailsThePlan)
{
    PbBPlannerCampagnes = true;
    // The first campaign's row fails.
    envoi.echecs = {12};
    const engine::AppelContexte appel = Jour(2);
    // The twelfth datagram comes after the plan's begin, its nine messages and the nested begin.
    // The failed row is recorded, and neither bracket is ended.
    EXPECT_EQ(envoi.Resumes(), Avec(Avec({kBegin}, kPlan), {kBegin, "02 005 AA00000000CAMP01"}));
    EXPECT_TRUE(appel.Abandon);
    // Empty because a reference is noted when a bracket ends, and the failure came before the
    // first end.
    EXPECT_TRUE(appel.RefsEnvoyees.empty());
    EXPECT_TRUE(LogContient("Planner_01_Planner: Abandon = True"));
    EXPECT_EQ(TransactionEnCours[1], "");
}

TEST_F(Planner, AFailedPlanRowEndsTheWalkAndNothingNestedStarts)
{
    PbBPlannerCampagnes = true;
    envoi.echecs = {4};
    const engine::AppelContexte appel = Jour(2);
    // The fourth datagram is the first plan row, behind the begin and two orders. Since the walk
    // stops there, even the range order of the running order is not sent.
    EXPECT_EQ(envoi.Resumes(), Avec({kBegin}, std::vector<std::string>(kPlan.begin(), kPlan.begin() + 3)));
    EXPECT_TRUE(appel.Abandon);
}

TEST(DayContexts, ADayOrHoursThatAreNotValidAreRefusedAndNothingIsSent)
{
    // Accepted are a real leap day, the widest hours 00 to 99 and equal bounds. Refused are dates
    // that are not eight digits or not in the calendar, such as 29 February 2025, hours that are
    // not two digits, and a lower hour above the upper one. "2026-12-" has the right length but
    // not the digits.
    const struct {
        const char *date, *inf, *sup;
        bool valide;
    } cas[] = {
        {"20261214", "06", "08", true},  {"20240229", "00", "99", true}, {"20261214", "07", "07", true},
        {"", "06", "08", false},         {"2026121", "06", "08", false}, {"202612140", "06", "08", false},
        {"2026121a", "06", "08", false}, {"20261332", "06", "08", false}, {"20250229", "06", "08", false},
        {"20261200", "06", "08", false}, {"20261214", "6", "08", false}, {"20261214", "06", "", false},
        {"20261214", "08", "06", false}, {"20261214", "0a", "08", false}, {"2026-12-", "06", "08", false},
    };
    const std::pair<std::string, engine::ContexteEnvoi> contextes[] = {
        {"Planner_01_Planner", Planner_01_Planner}, {"Scheduler_01_Scheduler", Scheduler_01_Scheduler}};
    for (const auto &[nom, contexte] : contextes)
        for (const auto &c : cas) {
            // A new recorder for each case, so that datagrams of an earlier one cannot make a
            // refused day look sent.
            EnvoiEnregistre envoi;
            ViderLog();
            engine::AppelContexte appel;
            appel.NoTandrel = 1;
            appel.Operation = 4;
            appel.GUID = "GUID-0001";
            appel.AdresseCible = "127.0.0.3";
            appel.Date = c.date;
            appel.HeureInf = c.inf;
            appel.HeureSup = c.sup;
            // A valid day without data files: the orders still go.
            contexte(appel);
            EXPECT_EQ(envoi.envois.empty(), !c.valide) << nom << " " << c.date << " " << c.inf << "-" << c.sup;
            EXPECT_EQ(LogContient("Err: " + nom + ": date or hours not valid, change not sent |Date: " +
                                  c.date + " |HeureInf: " + c.inf + " |HeureSup: " + c.sup),
                      !c.valide)
                << nom << " " << c.date;
            // A refusal is not a failure: the call comes back with Abandon false, just as for a
            // valid day.
            EXPECT_FALSE(appel.Abandon) << nom << " " << c.date;
        }
    // This test has no fixture to tidy up after it, so it empties the table of transactions itself
    // before other tests use it.
    contexts::TransactionEnCours = {};
}

TEST(InstallerContextes, RegistersTheSongListFtpPlanAndMusicLogContextsByTheirSenderNames)
{
    InstallerContextes();
    const std::pair<const char *, engine::ContexteEnvoi> contextes[] = {
        {"Library_04_01_Categorie_Stack", Library_04_01_Categorie_Stack},
        {"Library_04_02_Categorie_Delete", Library_04_02_Categorie_Delete},
        {"Library_04_03_Categorie_ChangeFolder", Library_04_03_Categorie_ChangeFolder},
        {"ToolsFTP_22_SongId", ToolsFTP_22_SongId},
        {"ToolsFTP_38_FTPId", ToolsFTP_38_FTPId},
        {"Planner_01_Planner", Planner_01_Planner},
        {"Scheduler_01_Scheduler", Scheduler_01_Scheduler},
    };
    // Compares the function found under each name with the one expected, so a misspelt name and
    // two exchanged contexts both show up.
    for (const auto &[nom, contexte] : contextes)
        EXPECT_EQ(engine::ContexteNomme(nom), contexte) << nom;
}
