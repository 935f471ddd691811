// The lookup-row, sponsor and sponsor-detail contexts: golden sequences,
// exact walks on a case-insensitive key, and a failed walk.
#include "Sequences.h"

#include "contexts/Lib_Contexte.h"

using namespace testing_contexts;
using contexts::Library_09_DiversId;
using contexts::Library_10_SponsorId;
using contexts::Library_11_SponsorDetailId;

namespace {

// Voices and a group of the same identifier, sponsors, and sponsor detail
// rows; key 1 of GLIM036 (characters 1-10) ignores case, and the mixed-case
// row sits between its neighbours in that order only.
class LookupRowsAndSponsors : public SequencesTest {
protected:
    std::vector<int16_t> Fichiers() const override { return {21, 36}; }
    void SetUp() override
    {
        SequencesTest::SetUp();
        // Keys are five characters of kind followed by a five-character identifier, so "VOIX " and
        // "GROUP" can share VOI01. The rows just before and after VOI01 and SP001 would show up if
        // a lookup took more than its own key.
        for (const char *r : {"VOIX VOI00", "VOIX VOI01", "VOIX VOI02", "GROUPVOI01", "SPONSSP000", "SPONSSP001",
                              "SPONSSP002"})
            Inserer(21, Ligne(21, {{1, r}}));
        // With case ignored, MIXEC, MiXeD and MIXEE sort in that order. Byte by byte, "Sp" comes
        // after "SP", so the mixed-case row would fall after both neighbours.
        for (const char *r : {"SP001AAAAA", "SP001BBBBB", "SP002CCCCC", "SP003MIXEC", "Sp003MiXeD", "SP003MIXEE"})
            Inserer(36, Ligne(36, {{1, r}}));
    }
};

} // namespace

// Operation 2 sends the stored row as OP 02 and operation 3 as OP 03, and a missing row sends
// nothing. Operation 4 sends delete orders instead. Deleting a sponsor takes two: its lookup row
// in 021, then its details in 036 through key 1, where the five-character identifier covers
// SP001AAAAA and SP001BBBBB alike.
TEST_F(LookupRowsAndSponsors, GoldenSequences)
{
    Verifier({
        {"voice, operation 2", Library_09_DiversId, 2, "VOIX VOI01", {"02 021 VOIX VOI01"}},
        {"group, operation 2", Library_09_DiversId, 2, "GROUPVOI01", {"02 021 GROUPVOI01"}},
        {"voice missing, operation 3", Library_09_DiversId, 3, "VOIX VOI09", {}},
        {"voice, operation 4", Library_09_DiversId, 4, "VOIX VOI01", {Ordre("021", "VOIX VOI01")}},
        {"voice, other operation", Library_09_DiversId, 0, "VOIX VOI01", {}},
        {"sponsor, operation 2", Library_10_SponsorId, 2, "SP001", {"02 021 SPONSSP001"}},
        {"sponsor, operation 4", Library_10_SponsorId, 4, "SP001",
         {Ordre("021", "SPONSSP001"), Ordre("036", "SP001", 1)}},
        {"sponsor detail, operation 2", Library_11_SponsorDetailId, 2, "SP001AAAAA", {"02 036 SP001AAAAA"}},
        {"sponsor detail, mixed case, operation 3", Library_11_SponsorDetailId, 3, "Sp003MiXeD",
         {"03 036 Sp003MiXeD"}},
        {"sponsor detail in another case, operation 2", Library_11_SponsorDetailId, 2, "SP003MIXED",
         {"02 036 Sp003MiXeD"}},
        {"sponsor detail missing, operation 2", Library_11_SponsorDetailId, 2, "SP001DDDDD", {}},
        {"sponsor detail, operation 4", Library_11_SponsorDetailId, 4, "SP001AAAAA", {Ordre("036", "SP001AAAAA", 1)}},
    });
}

TEST_F(LookupRowsAndSponsors, AShortIdentifierIsReadAndDeletedExactlyAsItsBlankPaddedKey)
{
    // The dispatch's "VoixId" 7 gives the key "VOIX 7"; "VOIX 77" is its neighbour.
    for (const char *r : {"VOIX 7", "VOIX 77", "VOIX 7A"})
        Inserer(21, Ligne(21, {{1, r}}));
    // Orders carry the padded key: "VOIX 7" has six characters and gets four blanks to reach ten.
    // Without them the bound would be a prefix that also takes in "VOIX 77" and "VOIX 7A". SP1 is
    // not stored, which shows that a delete order does not depend on finding a row.
    Verifier({
        {"voice 7, operation 2", Library_09_DiversId, 2, "VOIX 7", {"02 021 VOIX 7"}},
        {"voice 7, operation 3", Library_09_DiversId, 3, "VOIX 7", {"03 021 VOIX 7"}},
        {"voice 7, operation 4", Library_09_DiversId, 4, "VOIX 7", {Ordre("021", "VOIX 7    ")}},
        {"sponsor SP1, operation 4", Library_10_SponsorId, 4, "SP1",
         {Ordre("021", "SPONSSP1  "), Ordre("036", "SP1  ", 1)}},
    });
    // A short identifier is padded without any complaint in the log.
    EXPECT_FALSE(LogContient("Err: Library")) << ::testing::PrintToString(LignesLog());
}

TEST_F(LookupRowsAndSponsors, EveryMessageGoesToTheDiversSheetWithItsCallSite)
{
    const struct {
        engine::ContexteEnvoi contexte;
        int16_t operation;
        const char *cle;
        std::string sites;
    } cas[] = {
        {Library_09_DiversId, 4, "VOIX VOI01", "A"}, {Library_09_DiversId, 2, "VOIX VOI01", "B"},
        {Library_10_SponsorId, 4, "SP001", "AB"},    {Library_10_SponsorId, 2, "SP001", "C"},
        {Library_11_SponsorDetailId, 4, "SP001AAAAA", "D"}, {Library_11_SponsorDetailId, 2, "SP001AAAAA", "E"},
    };
    // The letter after the last colon of Appelant names the step that sent the message. Joined in
    // order, the letters show which steps ran: "AB" is the sponsor's two orders. The detail
    // context uses D and E, following on from the sponsor's A to C.
    for (const auto &c : cas) {
        Lancer(c.contexte, c.operation, c.cle);
        std::string sites;
        // Skips the begin and end messages. Writing i + 1 < size() avoids the wrap-around that
        // size() - 1 would give on an empty list.
        for (size_t i = 1; i + 1 < envoi.envois.size(); ++i)
            sites += envoi.envois[i].Appelant.substr(envoi.envois[i].Appelant.rfind(':') + 1);
        EXPECT_EQ(sites, c.sites) << c.cle << " " << c.operation;
        // Begin and end have journal rows too, so the whole bracket is checked for tab 0 and sheet
        // 9. The casts give both pairs the same type.
        for (const LigneJournal &j : journal.lignes)
            EXPECT_EQ(std::make_pair(j.NoTab, j.NoSheet), std::make_pair(int16_t(0), int16_t(9)));
    }
}

TEST_F(LookupRowsAndSponsors, AFailedSponsorOrderStopsBeforeTheDetailOrder)
{
    // Message 1 is the begin and message 2 the order on 021. Its failure holds back both the order
    // on 036 and the end message, so the list below stops at the failed order.
    envoi.echecs = {2};
    const engine::AppelContexte appel = Lancer(Library_10_SponsorId, 4, "SP001");
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Ordre("021", "SPONSSP001")}));
    EXPECT_TRUE(appel.Abandon);
    EXPECT_TRUE(LogContient("Library_10_SponsorId: Abandon = True"));
}
