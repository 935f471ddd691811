/*
 * Checks the report written for a Btrieve status and the message text inside it. Most tests put a
 * status in PbIBtrS, some with an operation or earlier calls in TraceAppelsBTR, then call
 * ErreurBTrieve and read the journal. The last test goes through BTRieve instead, so the status
 * comes from the fake. A report with a listing also changes the trace: entry 0 gains the status as
 * a prefix, after the message line has used it bare.
 */
#include "FauxBtrieve.h"

#include "foundation/Clock.h"
#include "sitedata/Lib_Data_BTRieve.h"
#include "sitedata/Lib_Data_BTRieve_2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

class Rapport : public ::testing::Test {
protected:
    void SetUp() override { faux::RemiseAZero(); }
    void TearDown() override { btrseam::Defaut(); }
};

TEST_F(Rapport, StatusTexts)
{
    struct Cas {
        int16_t statut;
        std::string texte;
    };
    // A status without a text keeps the bare number. The network text is given for 3103 and 3132
    // but not for 3050 or 3133, unlike the second framed line tested further down, which 3050 does
    // get.
    const Cas cas[] = {
        {1, "Err: 1: The operation parameter is invalid"},
        {4, "Err: 4: The application cannot find the key value"},
        {11, "Err: 11: The specified filename is invalid (C:\\D\\GLIMA22.bt6)"},
        {12, "Err: 12: The MicroKernel cannot find the specified file (C:\\D\\GLIMA22.bt6)"},
        {20, "Err: 20: The record manager is inactive for this file (not opened)"},
        {46, "Err: 46: Access to the requested file is denied (File locked ?)"},
        {161, "Err: 161: The maximum number of user count licenses has been reached"},
        {2007, "Err: 2007: A pointer parameter is invalid"},
        {3103, "Err: 3103: Network error"},
        {3110, "Err: 3110: Network error"},
        {3132, "Err: 3132: Network error"},
        {3050, "Err: 3050"},
        {3133, "Err: 3133"},
        {43, "Err: 43"},
    };
    TraceAppelsBTR[0] = "File:22 Station:1 OP:05 K:00 [K] [M:P]";
    for (const Cas &c : cas)
        EXPECT_EQ(ErreurBTrieveLibelle(c.statut, "C:\\D\\GLIMA22.bt6"),
                  c.texte + " |Last BTrieve call: File:22 Station:1 OP:05 K:00 [K] [M:P]\n");
}

TEST_F(Rapport, Heading)
{
    // A fixed clock makes the heading exact. MM is the month in the date format but the minutes in
    // the time format: 12 and 05 here.
    foundation::ManualClock horloge(QDateTime(QDate(2024, 12, 13), QTime(14, 5, 9)));
    foundation::ScopedClock installee(horloge);
    PbSFormatDate = "dd/MM/yyyy";
    PbSFormatHeure = "HH:MM:SS";
    PbIBtrS = 43;
    ErreurBTrieve(22, "K", "M:P");
    EXPECT_THAT(faux::Journal(), HasSubstr("Fichier:   (test_sitedata)  (13/12/2024 14:05:09)\nErr: 43 |"));
    state::Frm_MainBis.ListeLogTemp.Clear();
    ErreurBTrieve(-1, "K", "M:P");
    EXPECT_THAT(faux::Journal(), HasSubstr(":13/12/2024 14:05:09\nErr: 43 |"));
}

TEST_F(Rapport, StatusZeroWritesNothing)
{
    PbIBtrS = 0;
    ErreurBTrieve(22, "K", "M:P");
    EXPECT_EQ(faux::Journal(), "");
}

TEST_F(Rapport, ListingAndRestoreAdvice)
{
    // Entry 0 has no status yet and gains S:00004, padded to five digits. The blank entry 2 is
    // skipped without renumbering, so the oldest call is still listed as 3; the empty entries 4
    // and 5 are left out.
    TraceAppelsBTR = {"File:22 Station:3 OP:04 K:00 [K1] [M:P]", "S:00000 older", "   ", "S:00009 oldest", "", ""};
    PbIBtrS = 4;
    PbIBtrOp = 4;
    ErreurBTrieve(22, "K1", "M:P");
    const std::string j = faux::Journal();
    EXPECT_THAT(j, HasSubstr("===== Err: Pervasive ====="));
    const std::string attendu = "Err: 4: The application cannot find the key value |Last BTrieve call: "
                                "File:22 Station:3 OP:04 K:00 [K1] [M:P]\n\n"
                                " 0>S:00004 File:22 Station:3 OP:04 K:00 [K1] [M:P]\n"
                                " 1>S:00000 older\n"
                                " 3>S:00009 oldest\n"
                                "\nFa\xEEtes une restauration de ce fichier\n";
    EXPECT_THAT(j, HasSubstr(")\n" + attendu));
    EXPECT_THAT(j, HasSubstr("Fichier:   ("));
    EXPECT_EQ(TraceAppelsBTR[0], "S:00004 File:22 Station:3 OP:04 K:00 [K1] [M:P]");
}

TEST_F(Rapport, RestoreAdviceByStatus)
{
    struct Cas {
        int16_t statut, op;
        bool conseil;
    };
    // Status 4 brings the advice with operation 4 but not with 5, so the operation counts there;
    // status 3 brings none even with operation 4.
    for (const Cas c : {Cas{4, 5, false}, Cas{4, 4, true}, Cas{2, 5, true}, Cas{14, 2, true}, Cas{15, 2, true},
                        Cas{19, 2, true}, Cas{30, 0, true}, Cas{3, 4, false}}) {
        // Each case starts from a reset state: advice left in the journal by an earlier one would
        // spoil the exact count of 0 or 1.
        SetUp();
        PbIBtrS = c.statut;
        PbIBtrOp = c.op;
        ErreurBTrieve(22, "K", "M:P");
        EXPECT_EQ(faux::CompteDans(faux::Journal(), "restauration"), c.conseil ? 1 : 0) << c.statut;
    }
}

TEST_F(Rapport, Status161HasNoListing)
{
    TraceAppelsBTR[0] = "File:22 Station:3 OP:05 K:00 [K] [M:P]";
    PbIBtrS = 161;
    ErreurBTrieve(22, "K", "M:P");
    EXPECT_THAT(faux::Journal(), HasSubstr("Err: 161: The maximum number"));
    EXPECT_THAT(faux::Journal(), Not(HasSubstr(" 0>")));
    // Without a listing, entry 0 does not receive its S: prefix.
    EXPECT_EQ(TraceAppelsBTR[0], "File:22 Station:3 OP:05 K:00 [K] [M:P]");
}

TEST_F(Rapport, NetworkStatusesGetASecondFramedLine)
{
    // 3000 is the lower bound of the second line, as 2999 below shows.
    for (int16_t s : {3110, 3050, 3000}) {
        SetUp();
        PbIBtrS = s;
        ErreurBTrieve(22, "K", "M:P");
        EXPECT_THAT(faux::Journal(), HasSubstr("Err: Network Pervasive errors: " + std::to_string(s))) << s;
    }
    SetUp();
    PbIBtrS = 2999;
    ErreurBTrieve(22, "K", "M:P");
    EXPECT_THAT(faux::Journal(), Not(HasSubstr("Network Pervasive")));
}

TEST_F(Rapport, NegativeFileNumberHeadingIsTheDateOnly)
{
    PbIBtrS = 43;
    ErreurBTrieve(-1, "K", "M:P");
    EXPECT_THAT(faux::Journal(), Not(HasSubstr("Fichier:")));
    EXPECT_THAT(faux::Journal(), HasSubstr("Err: 43 |Last BTrieve call: "));
}

TEST_F(Rapport, EmptyTraceListsEntryZeroOnly)
{
    PbIBtrS = 4;
    PbIBtrOp = 5;
    ErreurBTrieve(22, "K", "M:P");
    const std::string j = faux::Journal();
    // Entry 0 was empty, yet its new status prefix gives it a line; entry 1 stays out of the
    // listing.
    EXPECT_THAT(j, HasSubstr("\n 0>S:00004 \n"));
    EXPECT_THAT(j, Not(HasSubstr(" 1>")));
}

// A report made by the wrapper shows entry 0 without its prefix in the status
// line, then with it in the listing.
TEST_F(Rapport, ReportFromTheWrapper)
{
    PbBBtrOuvert[0][22] = true;
    // The fake is set to answer operation 5 with status 2. PbIBtrS is not assigned here, so the
    // S:00002 in the report comes from the call itself.
    faux::courant().op = 5;
    faux::courant().defaut = 2;
    std::string cle = "KEY00001";
    BTRieve(5, cle, 0, 22, 1, "M:P");
    const std::string j = faux::Journal();
    EXPECT_THAT(j, HasSubstr("Last BTrieve call: File:22 Station:1 OP:05 K:00 [KEY00001] [M:P]\n\n"
                             " 0>S:00002 File:22 Station:1 OP:05 K:00 [KEY00001] [M:P]\n"));
    EXPECT_THAT(TraceAppelsBTR[0], StartsWith("S:00002 "));
}

} // namespace
