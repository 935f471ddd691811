// The clock, skeleton and week contexts: golden sequences, the week's delete
// order and the identifiers it refuses, and sticky failure across the
// skeleton order and its walk.
#include "Sequences.h"

#include "contexts/Lib_Contexte.h"

using namespace testing_contexts;
using contexts::Library_06_HorlogeId;
using contexts::Library_07_SqueletteId;
using contexts::Library_08_SemaineId;

namespace {

// Clocks with their neighbours, a clock without its HORLO row, skeletons,
// and the lookup rows of three weeks.
class ClocksAndWeeks : public SequencesTest {
protected:
    // The clock and week rows are in file 21, the skeleton rows of clocks and skeletons in file
    // 30.
    std::vector<int16_t> Fichiers() const override { return {21, 30}; }
    void SetUp() override
    {
        SequencesTest::SetUp();
        // A clock row starts with the type code HORLO, while a week row starts with the week
        // itself: SEM01LUNDI is SEM01 plus the day. Weeks and type codes thus share the first five
        // characters of the key.
        for (const char *r : {"HORLOHOR00", "HORLOHOR01", "HORLOHOR02", "SEM00LUNDI", "SEM01LUNDI", "SEM01MARDI",
                              "SEM02LUNDI"})
            Inserer(21, Ligne(21, {{1, r}}));
        // Field 9 is given as two zero bytes through the count constructor, since a "\0" literal
        // would make an empty string. HOR03 has a skeleton row here but no HORLO row above.
        for (const char *r : {"HOR00009", "HOR01001", "HOR01002", "HOR02001", "HOR03001", "SQU00009", "SQU01001",
                              "SQU01002", "SQU02001"})
            Inserer(30, Ligne(30, {{1, r}, {9, std::string(2, '\0')}}));
    }
};

// A skeleton row as sent: its key, then its first number (0 in these rows).
std::string Squelette(const char *operation, const char *cle)
{
    // For "02" and "HOR01001" this gives "02 030 HOR0100100000".
    return std::string(operation) + " 030 " + cle + "00000";
}

} // namespace

TEST_F(ClocksAndWeeks, GoldenSequences)
{
    // A clock change sends the skeleton order between the HORLO row and the skeleton rows, and
    // sends it even when one or the other is missing. A week change sends only its rows, with no
    // order before them. A week called HORLO matches the clock rows by prefix and sends them on a
    // change; only the delete looks at type codes.
    Verifier({
        {"clock, operation 2", Library_06_HorlogeId, 2, "HOR01",
         {"02 021 HORLOHOR01", Ordre("030", "HOR01"), Squelette("02", "HOR01001"), Squelette("02", "HOR01002")}},
        {"clock without its row, operation 3", Library_06_HorlogeId, 3, "HOR03",
         {Ordre("030", "HOR03"), Squelette("03", "HOR03001")}},
        {"clock without skeleton rows, operation 2", Library_06_HorlogeId, 2, "HOR09", {Ordre("030", "HOR09")}},
        {"clock, operation 4", Library_06_HorlogeId, 4, "HOR01", {Ordre("030", "HOR01"), Ordre("021", "HORLOHOR01")}},
        {"skeleton, operation 2", Library_07_SqueletteId, 2, "SQU01",
         {Ordre("030", "SQU01"), Squelette("02", "SQU01001"), Squelette("02", "SQU01002")}},
        {"skeleton, operation 4", Library_07_SqueletteId, 4, "SQU01", {Ordre("030", "SQU01")}},
        {"week, operation 2", Library_08_SemaineId, 2, "SEM01", {"02 021 SEM01LUNDI", "02 021 SEM01MARDI"}},
        {"week without rows, operation 2", Library_08_SemaineId, 2, "SEM09", {}},
        {"week equal to a type code, operation 3", Library_08_SemaineId, 3, "HORLO",
         {"03 021 HORLOHOR00", "03 021 HORLOHOR01", "03 021 HORLOHOR02"}},
        {"week, operation 4", Library_08_SemaineId, 4, "SEM01", {Ordre("021", "SEM01")}},
        {"week, other operation", Library_08_SemaineId, 6, "SEM01", {}},
    });
}

TEST_F(ClocksAndWeeks, AWeekDeleteOrderNeverNamesATypeCodeAndAShortIdentifierIsPadded)
{
    for (const char *cle : {"HORLO", "CATEG", "SPONS", "VOIX ", "VOIX", "BANKS"}) {
        ViderLog();
        const engine::AppelContexte appel = Lancer(Library_08_SemaineId, 4, cle);
        // An order on the prefix HORLO would name the rows of every clock. The refusal leaves an
        // empty bracket and is not a failure.
        EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Fin(0)})) << cle;
        EXPECT_FALSE(appel.Abandon) << cle;
        // The log quotes the padded key, so "VOIX" and "VOIX " give the same text. The keys listed
        // here must not exceed five characters, because the unsigned subtraction would wrap.
        EXPECT_TRUE(LogContient("Err: Library_08_SemaineId: the week identifier holds a code 0 or is a type code of "
                                "GLIM021, no delete order |Cle: " +
                                std::string(cle).append(5 - std::string(cle).size(), ' ')))
            << cle;
    }
    // Padded with blanks as stored, the identifier names its own rows only.
    for (const char *cle : {"SE 01", "SE"}) {
        // "SE" becomes "SE" and three blanks. Left unpadded, the prefix would also cover
        // SEM01LUNDI.
        const std::string semaine = std::string(cle).append(5 - std::string(cle).size(), ' ');
        Lancer(Library_08_SemaineId, 4, cle);
        EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Ordre("021", semaine), Fin(1)})) << cle;
    }
    // The type codes compare with their case, as key 0 does.
    Lancer(Library_08_SemaineId, 4, "horlo");
    // In lower case the identifier is an ordinary week, so its order goes.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Ordre("021", "horlo"), Fin(1)}));
}

TEST_F(ClocksAndWeeks, EachContextJournalsOnItsOwnSheetWithItsCallSites)
{
    const struct {
        engine::ContexteEnvoi contexte;
        int16_t operation;
        const char *cle;
        const char *feuille;
        // One letter for each send between the brackets. In CDEE, C is the HORLO row, D the
        // skeleton order, and E comes twice for the two rows of the walk.
        std::string sites;
    } cas[] = {
        {Library_06_HorlogeId, 2, "HOR01", "06", "CDEE"},
        {Library_06_HorlogeId, 4, "HOR01", "06", "AB"},
        {Library_07_SqueletteId, 2, "SQU01", "07", "BCC"},
        {Library_07_SqueletteId, 4, "SQU01", "07", "A"},
        {Library_08_SemaineId, 2, "SEM01", "08", "AA"},
        {Library_08_SemaineId, 4, "SEM01", "08", "B"},
    };
    for (const auto &c : cas) {
        Lancer(c.contexte, c.operation, c.cle);
        std::string sites;
        for (size_t i = 1; i + 1 < envoi.envois.size(); ++i) {
            sites += envoi.envois[i].Appelant.substr(envoi.envois[i].Appelant.rfind(':') + 1);
            EXPECT_EQ(envoi.envois[i].NoSheet, c.feuille) << c.cle;
        }
        EXPECT_EQ(sites, c.sites) << c.cle << " " << c.operation;
    }
}

TEST_F(ClocksAndWeeks, AFailedSkeletonOrderFailsTheChangeAlthoughItsWalkSucceeds)
{
    // Clock: begin, HORLO row, the skeleton order (fails), two rows.
    envoi.echecs = {3};
    engine::AppelContexte appel = Lancer(Library_06_HorlogeId, 2, "HOR01");
    // Both skeleton rows follow the failed order, but no end message closes the bracket.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "02 021 HORLOHOR01", Ordre("030", "HOR01"),
                                                         Squelette("02", "HOR01001"), Squelette("02", "HOR01002")}));
    EXPECT_TRUE(appel.Abandon);
    EXPECT_TRUE(LogContient("Library_06_HorlogeId: Abandon = True"));

    // A skeleton has no lookup row, so its order is already the second send.
    envoi.echecs = {2};
    appel = Lancer(Library_07_SqueletteId, 3, "SQU01");
    // Begin, the failed order and the two rows; an end message would make five.
    EXPECT_EQ(envoi.envois.size(), 4u);
    EXPECT_TRUE(appel.Abandon);

    // A failed skeleton row ends the walk.
    envoi.echecs = {3};
    appel = Lancer(Library_07_SqueletteId, 3, "SQU01");
    // SQU01002 is not sent: a failed row stops the walk, whereas a failed order does not.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Ordre("030", "SQU01"), Squelette("03", "SQU01001")}));
    EXPECT_TRUE(appel.Abandon);
}
