// The category and subject contexts: golden sequences, and sticky failure
// across the priority order and the walk that follows it.
#include "Sequences.h"

#include "contexts/Lib_Contexte.h"

using namespace testing_contexts;
using contexts::Library_04_00_CategorieId;
using contexts::Library_05_SujetId;

namespace {

// A whole category, one with two lookup rows, their neighbours; a subject
// without THE_2; priority rows of each and of the neighbours.
class CategoriesAndSubjects : public SequencesTest {
protected:
    // The lookup rows are in file 21 and the priority rows in file 25.
    std::vector<int16_t> Fichiers() const override { return {21, 25}; }
    void SetUp() override
    {
        SequencesTest::SetUp();
        // A lookup key is a five-character type code followed by the five-character identifier:
        // CATEGCAT01 is CATEG plus CAT01. CAT00 and CAT02 sit on either side of CAT01, so a read
        // that overruns its key shows up in the sequences.
        for (const char *r : {"CATEGCAT00", "CATEGCAT01", "CAT_2CAT01", "CAT_3CAT01", "CATEGCAT02", "CAT_2CAT02",
                              "THEMESUJ00", "THEMESUJ01", "THE_3SUJ01", "THE_2SUJ02"})
            Inserer(21, Ligne(21, {{1, r}}));
        // A priority key is PRIO or PRI2, the identifier, then one last character. The prefix
        // PRIOCAT01 therefore covers PRIOCAT011 and PRIOCAT012, but not PRIOCAT021.
        for (const char *p : {"PRIOCAT001", "PRIOCAT011", "PRIOCAT012", "PRIOCAT021", "PRI2SUJ001", "PRI2SUJ011",
                              "PRI2SUJ012", "PRI2SUJ021"})
            Inserer(25, Ligne(25, {{1, p}}));
    }
};

} // namespace

TEST_F(CategoriesAndSubjects, GoldenSequences)
{
    // The lists leave out the begin and end messages. On a change the priority order comes after
    // the lookup rows and before the priority rows. It goes even when the category has no row at
    // all, as with CAT09.
    Verifier({
        {"category, operation 2", Library_04_00_CategorieId, 2, "CAT01",
         {"02 021 CATEGCAT01", "02 021 CAT_2CAT01", "02 021 CAT_3CAT01", Ordre("025", "PRIOCAT01"),
          "02 025 PRIOCAT011", "02 025 PRIOCAT012"}},
        {"category with two rows, operation 3", Library_04_00_CategorieId, 3, "CAT02",
         {"03 021 CATEGCAT02", "03 021 CAT_2CAT02", Ordre("025", "PRIOCAT02"), "03 025 PRIOCAT021"}},
        {"category missing, operation 3", Library_04_00_CategorieId, 3, "CAT09", {Ordre("025", "PRIOCAT09")}},
        {"category, operation 4", Library_04_00_CategorieId, 4, "CAT01",
         {Ordre("025", "PRIOCAT01"), Ordre("021", "CATEGCAT01"), Ordre("021", "CAT_2CAT01"),
          Ordre("021", "CAT_3CAT01")}},
        {"category, other operation", Library_04_00_CategorieId, 1, "CAT01", {}},
        {"subject, operation 2", Library_05_SujetId, 2, "SUJ01",
         {"02 021 THEMESUJ01", "02 021 THE_3SUJ01", Ordre("025", "PRI2SUJ01"), "02 025 PRI2SUJ011",
          "02 025 PRI2SUJ012"}},
        {"subject with THE_2 only, operation 3", Library_05_SujetId, 3, "SUJ02",
         {"03 021 THE_2SUJ02", Ordre("025", "PRI2SUJ02"), "03 025 PRI2SUJ021"}},
        {"subject, operation 4", Library_05_SujetId, 4, "SUJ01", {Ordre("025", "PRI2SUJ01"), Ordre("021", "THEMESUJ01")}},
    });
}

TEST_F(CategoriesAndSubjects, EachStepCarriesItsOwnCallSite)
{
    Lancer(Library_04_00_CategorieId, 2, "CAT01");
    std::string sites;
    // The bounds leave out the begin and end messages. Writing i + 1 on the left keeps the test
    // false for an empty vector, where size() - 1 would wrap round.
    for (size_t i = 1; i + 1 < envoi.envois.size(); ++i)
        sites += envoi.envois[i].Appelant.substr(envoi.envois[i].Appelant.rfind(':') + 1);
    EXPECT_EQ(sites, "EFGHII");
    EXPECT_EQ(envoi.envois[1].NoSheet, "04");
    Lancer(Library_05_SujetId, 4, "SUJ01");
    EXPECT_EQ(envoi.envois[2].Appelant, "Lib_Contexte:Library_05_SujetId:K");
    EXPECT_EQ(envoi.envois[2].NoSheet, "05");
}

TEST_F(CategoriesAndSubjects, AFailedOrderStopsTheDeleteWithoutEnd)
{
    // Begin, PRIO order, CATEG order (fails).
    envoi.echecs = {3};
    const engine::AppelContexte appel = Lancer(Library_04_00_CategorieId, 4, "CAT01");
    // The failed send is itself recorded. The CAT_2 and CAT_3 orders that would follow it are
    // absent, and so is the end message.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Ordre("025", "PRIOCAT01"), Ordre("021", "CATEGCAT01")}));
    EXPECT_TRUE(appel.Abandon);
    EXPECT_TRUE(LogContient("Library_04_00_CategorieId: Abandon = True"));
}

TEST_F(CategoriesAndSubjects, AFailedPriorityOrderFailsTheChangeAlthoughTheWalkThatFollowsSucceeds)
{
    const struct {
        engine::ContexteEnvoi contexte;
        const char *cle;
        // Sends count from 1 with the begin message. The category has three lookup rows before its
        // order, so 1 + 3 + 1 = 5; the subject has two, so 4.
        size_t ordre; // the send of the priority order
        const char *abandon;
    } cas[] = {
        {Library_04_00_CategorieId, "CAT01", 5, "Library_04_00_CategorieId: Abandon = True"},
        {Library_05_SujetId, "SUJ01", 4, "Library_05_SujetId: Abandon = True"},
    };
    for (const auto &c : cas) {
        envoi.echecs = {c.ordre};
        ViderLog();
        const engine::AppelContexte appel = Lancer(c.contexte, 2, c.cle);
        const std::vector<std::string> r = envoi.Resumes();
        // The two priority rows still go; no end message.
        ASSERT_EQ(r.size(), c.ordre + 2) << c.cle;
        EXPECT_EQ(r.back().substr(0, 6), "02 025") << c.cle;
        // The successful rows after the order must not reset the failure.
        EXPECT_TRUE(appel.Abandon) << c.cle;
        EXPECT_TRUE(appel.RefsEnvoyees.empty()) << c.cle;
        EXPECT_TRUE(LogContient(c.abandon)) << c.cle;
    }
}
