#include "FauxBtrieve.h"

#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/WaitWithEvents.h"
#include "sitedata/BuffersBTR.h"
#include "sitedata/Lib_Data_BTRieve.h"
#include "sitedata/Lib_Data_BTRieve_2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int16_t Station = 3;
const std::string Appelant = "Test:Appel";

class Wrapper : public ::testing::Test {
protected:
    void SetUp() override
    {
        faux::RemiseAZero();
        for (int16_t f : {5, 22, 35})
            Ouvrir(f, Station);
    }
    void TearDown() override { btrseam::Defaut(); }

    static void Ouvrir(int16_t fic, int station)
    {
        PbBBtrOuvert[static_cast<size_t>(station - 1)][static_cast<size_t>(fic)] = true;
        PbIBtrLongueur[static_cast<size_t>(fic)] = static_cast<int16_t>(LngEnregistrementBTR(fic));
    }
    // One call as a caller makes it, through the request globals.
    static void Appeler(int16_t op, const std::string &cle, int16_t fic = 22, int station = Station,
                        int16_t noCle = 0, const std::string &appelant = Appelant)
    {
        PbIBtrOp = op;
        PbSBtrCle = cle;
        PbIBtrNoCle = noCle;
        PbIBtrNoFic = fic;
        BTRieve(PbIBtrOp, PbSBtrCle, PbIBtrNoCle, PbIBtrNoFic, station, appelant);
    }
    static int Rapports() { return faux::CompteDans(faux::Journal(), "===== Err: Pervasive ====="); }
    faux::Btrieve &f() { return faux::courant(); }
};

// The retry rules, status by status.
TEST_F(Wrapper, RetryTable)
{
    struct Cas {
        const char *nom;
        int16_t op;
        int16_t fic;
        std::vector<int16_t> script;
        int16_t autres;   // status of the get equal made on the way
        int16_t statut;   // handed back
        int appelsOp;     // calls of the operation itself
        int relectures;   // get equal calls made on the way
        std::vector<int32_t> attentes;
        int rapports;
        int accesRefuses; // "Access Denied" log lines
    };
    const std::vector<int32_t> dix500(10, 500);
    std::vector<int32_t> mixte(5, 1000);
    mixte.insert(mixte.end(), 5, 500);
    const Cas cas[] = {
        {"46 ten times on update, then 0", 3, 22, std::vector<int16_t>(10, 46), 0, 0, 11, 10, dix500, 0, 10},
        {"46 eleven times on update", 3, 22, std::vector<int16_t>(11, 46), 0, 46, 11, 10, dix500, 1, 10},
        {"80 three times on delete, then 0", 4, 22, {80, 80, 80}, 0, 0, 4, 3, {500, 500, 500}, 0, 0},
        {"80 eleven times on insert", 2, 22, std::vector<int16_t>(11, 80), 0, 80, 11, 0, dix500, 1, 0},
        {"84 fifteen times, then 0", 5, 22, std::vector<int16_t>(15, 84), 0, 0, 16, 0,
         std::vector<int32_t>(15, 1000), 5, 0},
        {"84 five times, then 80 six times", 5, 22, {84, 84, 84, 84, 84, 80, 80, 80, 80, 80, 80}, 0, 80, 11, 0,
         mixte, 1, 0},
        {"36 once", 6, 22, {36}, 0, 0, 2, 0, {1000}, 0, 0},
        {"7 on get next, re-positioned", 6, 22, {7}, 0, 7, 1, 1, {}, 0, 0},
        {"7 on get previous, re-positioning fails", 7, 22, {7}, 4, 7, 1, 1, {}, 1, 0},
        {"7 on get equal", 5, 22, {7}, 0, 7, 1, 0, {}, 1, 0},
        {"7 on update of GLIM035", 3, 35, {7}, 0, 7, 1, 0, {}, 0, 0},
        {"7 on update of GLIM022", 3, 22, {7}, 0, 7, 1, 0, {}, 1, 0},
        {"54 on update of GLIM035", 3, 35, {54}, 0, 0, 1, 0, {}, 0, 0},
        {"54 on update of GLIM022", 3, 22, {54}, 0, 54, 1, 0, {}, 1, 0},
        {"4 on get equal", 5, 22, {4}, 0, 4, 1, 0, {}, 0, 0},
        {"9 on get next", 6, 22, {9}, 0, 9, 1, 0, {}, 0, 0},
        {"5 on insert", 2, 22, {5}, 0, 5, 1, 0, {}, 0, 0},
        {"5 on update", 3, 22, {5}, 0, 5, 1, 0, {}, 0, 0},
        {"5 on get greater or equal", 9, 22, {5}, 0, 5, 1, 0, {}, 0, 0},
        {"4 on insert", 2, 22, {4}, 0, 4, 1, 0, {}, 1, 0},
        {"9 on delete", 4, 22, {9}, 0, 9, 1, 0, {}, 0, 0},
        {"2 on get equal", 5, 22, {2}, 0, 2, 1, 0, {}, 1, 0},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        SetUp();
        f().op = c.op;
        f().script.assign(c.script.begin(), c.script.end());
        f().autres = c.autres;
        Appeler(c.op, "KEY00001", c.fic);
        EXPECT_EQ(PbIBtrS, c.statut);
        EXPECT_EQ(f().compte(c.op), c.appelsOp);
        if (c.op != 5)
            EXPECT_EQ(f().compte(5), c.relectures);
        EXPECT_EQ(f().attentes, c.attentes);
        EXPECT_EQ(Rapports(), c.rapports);
        EXPECT_EQ(faux::CompteDans(faux::Journal(), "Err: BTRieve: Access Denied |NoFic: 22 |NoCle: 0 |Cle: KEY00001"),
                  c.accesRefuses);
    }
}

// A stop on its way (SIGTERM: the signal handler only flags it, no event
// runs during a retry) ends the retries after the wait under way: the call
// fails and is reported, and the change is sent again after the restart.
TEST_F(Wrapper, AStopEndsTheRetries)
{
    const struct {
        const char *nom;
        int16_t op;
        int16_t statut;
        size_t arretPendant; // the wait during which the signal comes
        std::vector<int32_t> attentes;
    } cas[] = {
        {"46 on update", 3, 46, 2, {500, 500}},
        {"80 on insert", 2, 80, 1, {500}},
        {"a lock held long", 5, 84, 3, {1000, 1000, 1000}},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        SetUp();
        f().op = c.op;
        f().script.assign(20, c.statut);
        f().apresAttente = [&] {
            if (f().attentes.size() == c.arretPendant)
                foundation::NoteStopSignalled();
        };
        Appeler(c.op, "KEY00001");
        foundation::ResetStop();
        EXPECT_EQ(PbIBtrS, c.statut);
        EXPECT_EQ(f().attentes, c.attentes);
        EXPECT_EQ(Rapports(), 1);
    }
}

TEST_F(Wrapper, RetriedUpdateWritesTheCallersRecord)
{
    f().op = 3;
    f().script = {46, 80};
    f().effet = [](int op, char *, uint8_t *data, uint32_t *lng, char *) {
        if (op == 5)
            std::memset(data, 'R', *lng); // the record as it stands in the file
    };
    PbTBtrBuf022.fill('C');
    Appeler(3, "KEY00001");
    EXPECT_EQ(PbIBtrS, 0);
    ASSERT_EQ(f().compte(3), 3);
    for (const faux::Appel &a : f().appels)
        if (a.op == 3)
            EXPECT_EQ(a.donnees, std::string(900, 'C'));
    EXPECT_EQ(PbTBtrBuf022[0], 'C');
}

TEST_F(Wrapper, ReadingAfterStatus7LeavesTheRecordAtTheKey)
{
    f().op = 6;
    f().script = {7};
    f().effet = [](int op, char *bloc, uint8_t *data, uint32_t *lng, char *) {
        if (op == 5) {
            std::memset(data, 'E', *lng);
            bloc[0] = 'X'; // not kept
        }
    };
    Appeler(6, "KEY00001");
    EXPECT_EQ(PbIBtrS, 7);
    EXPECT_EQ(PbTBtrBuf022[899], 'E');
    EXPECT_EQ(BlocPositionBTR[2][22][0], ' ');
    ASSERT_EQ(f().appels.size(), 2u);
    EXPECT_EQ(f().appels[1].cle, "KEY00001");
}

TEST_F(Wrapper, RecordBlockAndLengthGoInAndComeBack)
{
    f().op = 5;
    f().effet = [](int, char *bloc, uint8_t *data, uint32_t *lng, char *cle) {
        std::memcpy(bloc, "POS", 3);
        std::memset(data, 'G', *lng);
        std::memcpy(cle, "FOUND001", 8);
    };
    PbTBtrBuf022.fill('I');
    Appeler(5, "KEY00001");
    ASSERT_EQ(f().appels.size(), 1u);
    EXPECT_EQ(f().appels[0].lng, 900u);
    EXPECT_EQ(f().appels[0].donnees, std::string(900, 'I'));
    EXPECT_EQ(f().appels[0].bloc, std::string(128, ' '));
    EXPECT_EQ(PbTBtrBuf022[0], 'G');
    EXPECT_EQ(PbSBtrCle, "FOUND001");
    EXPECT_EQ(std::string(BlocPositionBTR[2][22].data(), 3), "POS");
    EXPECT_EQ(PbIBtrLongueur[22], 900);
}

TEST_F(Wrapper, KeyCheck)
{
    struct Cas {
        int16_t fic, noCle;
        std::string cle, versLaBase, ligne;
    };
    const Cas cas[] = {
        {22, 0, "ABC", "ABC     ", "Err: Key too short: NoFile: 22 Key: 0 Lng: 3 OP: 5\n Key:ABC Sub: Test:Appel"},
        {22, 0, "", "        ", "Err: Key too short: NoFile: 22 Key: 0 Lng: 0 OP: 5\n Key: Sub: Test:Appel"},
        {22, 0, "ABCDEFGHIJ", "ABCDEFGHIJ", ""},
        {5, 5, "AB", "AB", ""},                   // beyond the keys: an empty key
        {5, 5, "", std::string(100, ' '), ""},    // and an empty key goes out as blanks
        {5, 8, "AB", "AB", "Err: Key not checked: NoFile: 5 Key: 8 Lng: 2 OP: 5\n Key:AB Sub: Test:Appel"},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.cle + "/" + std::to_string(c.noCle));
        SetUp();
        Appeler(5, c.cle, c.fic, Station, c.noCle);
        ASSERT_EQ(f().appels.size(), 1u);
        EXPECT_EQ(f().appels[0].cle, c.versLaBase);
        EXPECT_EQ(PbSBtrCle, c.versLaBase);
        if (c.ligne.empty())
            EXPECT_THAT(faux::Journal(), Not(HasSubstr("Err: Key")));
        else
            EXPECT_THAT(faux::Journal(), HasSubstr(c.ligne));
    }
}

TEST_F(Wrapper, KeyBytesReachTheRecordManagerUnchanged)
{
    const std::string cle = std::string("A\0\xFF\xFC\xE9", 5) + "xyz";
    for (const std::string &appelant : {std::string("  "), Appelant}) {
        for (int16_t op : {5, 10, 11}) {
            SetUp();
            Appeler(op, cle, 22, Station, 0, appelant);
            ASSERT_EQ(f().appels.size(), 1u);
            EXPECT_EQ(f().appels[0].cleBrute.substr(0, 8), cle) << op;
            EXPECT_EQ(PbSBtrCle, cle) << op;
        }
    }
    // Only the trace's copy is cleaned.
    EXPECT_THAT(TraceAppelsBTR[0], HasSubstr("[A   \xE9xyz] [Test:Appel]"));
}

TEST_F(Wrapper, Stations)
{
    Ouvrir(22, 1);
    Appeler(5, "KEY00001", 22, 0);
    ASSERT_EQ(f().appels.size(), 1u);
    EXPECT_THAT(TraceAppelsBTR[0], HasSubstr(" Station:1 "));
    EXPECT_EQ(PbIBtrS, 0);

    struct Cas {
        int16_t op, statut;
    };
    for (const Cas c : {Cas{5, 4}, Cas{6, 9}, Cas{2, 9}}) {
        SetUp();
        Appeler(c.op, "KEY00001", 22, 21);
        EXPECT_TRUE(f().appels.empty());
        EXPECT_EQ(PbIBtrS, c.statut);
        EXPECT_EQ(Rapports(), 0);
        EXPECT_EQ(TraceAppelsBTR[0].rfind("File:22 Station:21 ", 0), 0u) << TraceAppelsBTR[0];
    }
}

TEST_F(Wrapper, TransactionEndWithoutTransactionDoesNothing)
{
    PbIBtrS = 77;
    for (int16_t op : {20, 21}) {
        Appeler(op, "", 22);
        EXPECT_TRUE(f().appels.empty());
        EXPECT_EQ(PbIBtrS, 77);
        EXPECT_TRUE(TraceAppelsBTR[0].empty());
    }
    Appeler(19, "", 22);
    EXPECT_TRUE(PbBBtrTransaction);
    Appeler(20, "", 22);
    EXPECT_FALSE(PbBBtrTransaction);
    EXPECT_EQ(f().appels.size(), 2u);
    EXPECT_EQ(f().appels[1].cle, std::string(100, ' ')); // no key check on a transaction
}

TEST_F(Wrapper, ATransactionNeedsNoOpenFileAndIsNeverRetried)
{
    // File 30 of station 1 is not open: the transaction is the process's.
    f().op = 19;
    f().script = {37};
    PbBBtrTransaction = true;
    Appeler(19, "", 30, 1);
    EXPECT_EQ(f().compte(19), 1) << "37 answered at once, not waited out";
    EXPECT_EQ(PbIBtrS, 37);
    EXPECT_EQ(Rapports(), 1);
    EXPECT_TRUE(PbBBtrTransaction) << "the transaction already open stays open";
    EXPECT_TRUE(f().attentes.empty());
    // An end that failed (a commit refused) ends the transaction all the same.
    f().op = 20;
    f().script = {18};
    Appeler(20, "", 30, 1);
    EXPECT_EQ(PbIBtrS, 18);
    EXPECT_FALSE(PbBBtrTransaction);
}

// Inside a transaction a file held by another program is not waited for:
// the transaction holds other files, which that program may be waiting
// for. The call answers 85 at once with no report; a hold that lasts a
// minute is named once, and a write that goes through ends it.
TEST_F(Wrapper, AFileHeldInsideATransactionIsNotWaitedFor)
{
    foundation::ManualClock horloge;
    foundation::ScopedClock installee(horloge);
    const std::string ligne = "Err: BTRieve: GLIMC22.bt6 held by another program for more than 60 s: the writes that "
                              "need it are rolled back and tried again |NoFic: 22";
    PbBBtrTransaction = true;
    f().op = 2;
    f().defaut = 85;
    for (int essai = 0; essai < 4; ++essai) {
        Appeler(2, "KEY00001");
        EXPECT_EQ(PbIBtrS, 85);
        horloge.advance(25000);
    }
    EXPECT_EQ(f().compte(2), 4) << "each call tried once";
    EXPECT_TRUE(f().attentes.empty());
    EXPECT_EQ(Rapports(), 0);
    EXPECT_EQ(faux::CompteDans(faux::Journal(), ligne), 1) << faux::Journal();
    // An end that failed for it is told by that line alone.
    f().op = 20;
    f().script = {85};
    Appeler(20, "", 30, 1);
    EXPECT_EQ(Rapports(), 0);
    EXPECT_FALSE(PbBBtrTransaction);
    // Outside a transaction the wait goes on as before.
    f().op = 2;
    f().script = {85, 85};
    f().defaut = 0;
    Appeler(2, "KEY00001");
    EXPECT_EQ(PbIBtrS, 0);
    EXPECT_EQ(f().attentes, (std::vector<int32_t>{1000, 1000}));
    // The write that went through ended the hold: a new one starts afresh.
    PbBBtrTransaction = true;
    f().defaut = 85;
    for (int essai = 0; essai < 3; ++essai) {
        Appeler(2, "KEY00001");
        horloge.advance(25000);
    }
    EXPECT_EQ(faux::CompteDans(faux::Journal(), ligne), 1);
    Appeler(2, "KEY00001");
    EXPECT_EQ(faux::CompteDans(faux::Journal(), ligne), 2);
    PbBBtrTransaction = false;
}

// A file waiting for its format carry-over (another program of an older
// version has it open, maybe for hours) is never waited for, in a
// transaction or not: the call fails at once and one line says why, until
// the file answers.
TEST_F(Wrapper, AFileWaitingForItsCarryOverIsNamedOnceAndNotWaitedFor)
{
    const std::string ligne = "Err: BTRieve: GLIMC22.bt6 waits for its format carry-over: a program of an older "
                              "version still has it open; what needs it goes again once that program lets it go "
                              "|NoFic: 22";
    f().op = 5;
    f().script = {85, 85, 85};
    f().conversion = true;
    for (int essai = 0; essai < 3; ++essai) {
        Appeler(5, "KEY00001");
        EXPECT_EQ(PbIBtrS, 85);
    }
    EXPECT_EQ(f().compte(5), 3);
    EXPECT_TRUE(f().attentes.empty());
    EXPECT_EQ(Rapports(), 0);
    EXPECT_EQ(faux::CompteDans(faux::Journal(), ligne), 1) << faux::Journal();
    Appeler(5, "KEY00001"); // carried over: it answers
    EXPECT_EQ(PbIBtrS, 0);
    f().script = {85};
    Appeler(5, "KEY00001");
    EXPECT_EQ(faux::CompteDans(faux::Journal(), ligne), 2) << "a new wait is told again";
}

const std::string LigneMoitie22 = "Err: BTRieve: GLIMC22.bt6 holds part of a transaction over several files that is "
                                  "not finished yet: what needs it fails until that transaction is whole or undone "
                                  "|NoFic: 22";
const std::string FinMoitie22 = "BTRieve: GLIMC22.bt6 answers again: the transaction over several files it held part "
                                "of is finished |NoFic: 22";
const std::string Plein = "Err: 18: The disk is full |Last BTrieve call: ";
const std::string FinPlein22 = "BTRieve: GLIMC22.bt6 answers again after a full disk |NoFic: 22";
const std::string FinPlein35 = " answers again after a full disk |NoFic: 35";

// A call that would wait without end is cut short: the test then fails
// instead of hanging.
void BorneLesAttentes(faux::Btrieve &f)
{
    f.apresAttente = [&f] {
        if (f.attentes.size() >= 30)
            foundation::NoteStopSignalled();
    };
}

// A half transaction outside a transaction: a few one-second retries the
// first time (another program may be about to finish it), then the call
// fails with 85 and one line names the file; while it lasts each call is
// tried once and fails at once, silent, the callers' reports included, and
// another file met meanwhile is told without waiting again; one line says
// when the file answers again.
TEST_F(Wrapper, AHalfTransactionIsToldOncePerFileAndNotWaitedForAgain)
{
    BorneLesAttentes(f());
    f().op = 5;
    f().defaut = 85;
    f().moitie = true;
    Appeler(5, "KEY00001");
    foundation::ResetStop();
    EXPECT_EQ(PbIBtrS, 85);
    EXPECT_EQ(f().attentes, (std::vector<int32_t>{1000, 1000, 1000}));
    EXPECT_EQ(f().compte(5), 4);
    for (int essai = 0; essai < 49; ++essai) {
        Appeler(5, "KEY00001");
        EXPECT_EQ(PbIBtrS, 85);
        ErreurBTrieve(22, PbSBtrCle, Appelant); // as a caller reports its failed read
    }
    foundation::ResetStop();
    EXPECT_EQ(f().compte(5), 53) << "tried once while it lasts";
    EXPECT_EQ(f().attentes.size(), 3u);
    EXPECT_EQ(Rapports(), 0) << faux::Journal();
    EXPECT_EQ(faux::CompteDans(faux::Journal(), LigneMoitie22), 1) << faux::Journal();
    EXPECT_EQ(faux::CompteDans(faux::Journal(), "held by another program"), 0);
    // Another file of the same half, met meanwhile: told, not waited for again.
    Appeler(5, "KEY00001", 35);
    foundation::ResetStop();
    EXPECT_EQ(PbIBtrS, 85);
    EXPECT_EQ(f().attentes.size(), 3u) << "each file met costs the program's thread its waits";
    EXPECT_EQ(faux::CompteDans(faux::Journal(), "holds part of a transaction over several files"), 2);
    f().defaut = 0;
    f().moitie = false;
    Appeler(5, "KEY00001", 35);
    for (int essai = 0; essai < 3; ++essai)
        Appeler(5, "KEY00001");
    EXPECT_EQ(faux::CompteDans(faux::Journal(), FinMoitie22), 1) << faux::Journal();
    // One finished by another program during the retries is not told.
    f().script = {85, 85};
    f().moitie = true;
    Appeler(5, "KEY00001");
    EXPECT_EQ(PbIBtrS, 0);
    EXPECT_EQ(faux::CompteDans(faux::Journal(), LigneMoitie22), 1);
    EXPECT_EQ(faux::CompteDans(faux::Journal(), FinMoitie22), 1);
}

// Inside a transaction the call fails at once, as for any held file, and a
// half has its own line at once, once per file: not, a minute later, that
// another program holds the file.
TEST_F(Wrapper, AHalfTransactionInsideATransactionHasItsOwnLine)
{
    foundation::ManualClock horloge;
    foundation::ScopedClock installee(horloge);
    PbBBtrTransaction = true;
    f().op = 2;
    f().defaut = 85;
    f().moitie = true;
    for (int essai = 0; essai < 4; ++essai) {
        for (int16_t fic : {22, 35}) {
            Appeler(2, "KEY00001", fic);
            EXPECT_EQ(PbIBtrS, 85);
            ErreurBTrieve(fic, PbSBtrCle, Appelant);
        }
        horloge.advance(25000);
    }
    EXPECT_EQ(f().compte(2), 8);
    EXPECT_TRUE(f().attentes.empty());
    EXPECT_EQ(Rapports(), 0) << faux::Journal();
    EXPECT_EQ(faux::CompteDans(faux::Journal(), LigneMoitie22), 1) << faux::Journal();
    EXPECT_EQ(faux::CompteDans(faux::Journal(), "holds part of a transaction over several files"), 2);
    EXPECT_EQ(faux::CompteDans(faux::Journal(), "held by another program"), 0);
    PbBBtrTransaction = false;
    f().defaut = 0;
    f().moitie = false;
    for (int16_t fic : {22, 35})
        Appeler(5, std::string(20, 'K'), fic);
    EXPECT_EQ(faux::CompteDans(faux::Journal(), FinMoitie22), 1);
}

// Fifty reads that meet a full disk give one report, the one callers and the
// handbook know, their callers' reports included; one line when the file
// answers again; each file its own.
TEST_F(Wrapper, AFullDiskIsToldOncePerFileUntilItAnswersAgain)
{
    BorneLesAttentes(f());
    f().op = 5;
    f().defaut = 18;
    for (int essai = 0; essai < 50; ++essai) {
        Appeler(5, "KEY00001");
        EXPECT_EQ(PbIBtrS, 18);
        ErreurBTrieve(22, PbSBtrCle, Appelant);
    }
    foundation::ResetStop();
    EXPECT_EQ(f().compte(5), 50);
    EXPECT_TRUE(f().attentes.empty());
    EXPECT_EQ(Rapports(), 1) << faux::Journal();
    EXPECT_EQ(faux::CompteDans(faux::Journal(), Plein), 1);
    Appeler(5, std::string(20, 'K'), 35);
    EXPECT_EQ(faux::CompteDans(faux::Journal(), Plein), 2) << "another file, its own";
    f().defaut = 0;
    for (int essai = 0; essai < 3; ++essai)
        Appeler(5, "KEY00001");
    EXPECT_EQ(faux::CompteDans(faux::Journal(), FinPlein22), 1) << faux::Journal();
    EXPECT_EQ(faux::CompteDans(faux::Journal(), FinPlein35), 0);
    f().defaut = 18;
    Appeler(5, "KEY00001");
    EXPECT_EQ(faux::CompteDans(faux::Journal(), Plein), 3) << "a new full disk is told again";
    f().defaut = 0;
    Appeler(5, "KEY00001");
    Appeler(5, std::string(20, 'K'), 35);
    EXPECT_EQ(faux::CompteDans(faux::Journal(), FinPlein22), 2);
    EXPECT_EQ(faux::CompteDans(faux::Journal(), FinPlein35), 1) << faux::Journal();
}

// A file kept once per base is one file whichever station's slot a call
// comes through: the full disk is told once for it, and its end once; a file
// kept per station is a file for each station.
TEST_F(Wrapper, AFullDiskIsToldOnceForAFileThatTheStationsShare)
{
    BorneLesAttentes(f());
    const struct {
        int16_t fic;
        int reports;
        const char *fin;
    } cas[] = {
        {66, 1, "BTRieve: GLIM066.bt6 answers again after a full disk |NoFic: 66"},
        {22, 2, "BTRieve: GLIMB22.bt6 answers again after a full disk |NoFic: 22"},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.fic);
        faux::RemiseAZero();
        for (int station : {1, 2})
            Ouvrir(c.fic, station);
        f().op = 5;
        f().defaut = 18;
        for (int essai = 0; essai < 3; ++essai)
            for (int station : {1, 2}) {
                Appeler(5, std::string(20, 'K'), c.fic, station);
                EXPECT_EQ(PbIBtrS, 18);
            }
        foundation::ResetStop();
        EXPECT_EQ(faux::CompteDans(faux::Journal(), Plein), c.reports) << faux::Journal();
        f().defaut = 0;
        Appeler(5, std::string(20, 'K'), c.fic, 2);
        Appeler(5, std::string(20, 'K'), c.fic, 2);
        EXPECT_EQ(faux::CompteDans(faux::Journal(), c.fin), 1) << faux::Journal();
        EXPECT_EQ(faux::CompteDans(faux::Journal(), "answers again after a full disk"), 1) << faux::Journal();
    }
}

// Reads go on while writes meet the full disk: the file has not answered
// the writes, so the reads between them neither end the line nor start it
// again; a write that goes through does.
TEST_F(Wrapper, AFullDiskOnWritesEndsWithAWriteThatGoesThrough)
{
    f().statutDe = [](const faux::Appel &a) -> int16_t { return a.op == 2 ? 18 : 0; };
    for (int essai = 0; essai < 50; ++essai) {
        Appeler(5, "KEY00001");
        Appeler(2, "KEY00001");
        EXPECT_EQ(PbIBtrS, 18);
        ErreurBTrieve(22, PbSBtrCle, Appelant);
    }
    EXPECT_EQ(faux::CompteDans(faux::Journal(), Plein), 1) << faux::Journal();
    EXPECT_EQ(faux::CompteDans(faux::Journal(), FinPlein22), 0);
    f().statutDe = nullptr;
    Appeler(2, "KEY00001");
    EXPECT_EQ(faux::CompteDans(faux::Journal(), FinPlein22), 1);
}

// The writes of a transaction go through and its commit meets the full
// disk: told once for the files it wrote, and once more when a commit of
// them goes through.
TEST_F(Wrapper, AFullDiskAtCommitIsToldOnceForTheFilesWritten)
{
    f().statutDe = [](const faux::Appel &a) -> int16_t { return a.op == 20 ? 18 : 0; };
    for (int essai = 0; essai < 50; ++essai) {
        Appeler(19, "", 22);
        Appeler(2, "KEY00001");
        Appeler(20, "", 22);
        EXPECT_EQ(PbIBtrS, 18);
        EXPECT_FALSE(PbBBtrTransaction);
    }
    EXPECT_EQ(Rapports(), 1) << faux::Journal();
    EXPECT_EQ(faux::CompteDans(faux::Journal(), Plein), 1);
    EXPECT_EQ(faux::CompteDans(faux::Journal(), FinPlein22), 0);
    f().statutDe = nullptr;
    for (int essai = 0; essai < 2; ++essai) {
        Appeler(19, "", 22);
        Appeler(2, "KEY00001");
        Appeler(20, "", 22);
    }
    EXPECT_EQ(faux::CompteDans(faux::Journal(), FinPlein22), 1) << faux::Journal();
}

// A caller's own line for a failed commit goes with the full disk's report
// only: told before at every later commit it fails, news again once a
// commit went through and the disk filled up again.
TEST_F(Wrapper, AFullDiskAtCommitIsToldBeforeEveryCommitAfterTheFirstUntilItEnds)
{
    const auto commit = [&] {
        Appeler(19, "", 22);
        Appeler(2, "KEY00001");
        Appeler(20, "", 22);
        return StatutDitAvantBTR();
    };
    f().statutDe = [](const faux::Appel &a) -> int16_t { return a.op == 20 ? 18 : 0; };
    EXPECT_FALSE(commit()) << "the full disk's first report: the caller's line goes with it";
    for (int essai = 0; essai < 5; ++essai) {
        EXPECT_TRUE(commit());
        EXPECT_EQ(PbIBtrS, 18);
    }
    f().statutDe = nullptr;
    EXPECT_FALSE(commit());
    EXPECT_EQ(faux::CompteDans(faux::Journal(), FinPlein22), 1) << faux::Journal();
    f().statutDe = [](const faux::Appel &a) -> int16_t { return a.op == 20 ? 18 : 0; };
    EXPECT_FALSE(commit()) << "full again: news";
    EXPECT_TRUE(commit());
    EXPECT_EQ(faux::CompteDans(faux::Journal(), Plein), 2);
    Appeler(5, "KEY00001");
    EXPECT_FALSE(StatutDitAvantBTR()) << "a call that answered";
}

// The program's tick finishes its failed transactions without waiting for a
// call; not while one of its own is open, whose calls do it.
TEST_F(Wrapper, TheTickFinishesTheFailedTransactions)
{
    f().inachevees = 2;
    EXPECT_EQ(FinirTransactionsEnAttenteBTR(), 2);
    EXPECT_EQ(f().finitions, 1);
    PbBBtrTransaction = true;
    FinirTransactionsEnAttenteBTR();
    EXPECT_EQ(f().finitions, 1);
    PbBBtrTransaction = false;
}

TEST_F(Wrapper, TraceOfTheLastSixCalls)
{
    f().op = 5;
    f().defaut = 4;
    for (int i = 1; i <= 7; ++i)
        Appeler(5, "KEY0000" + std::to_string(i), 22, Station, 0, "Mod:Proc:" + std::to_string(i));
    for (int i = 0; i < 6; ++i) {
        const int n = 7 - i;
        EXPECT_EQ(TraceAppelsBTR[static_cast<size_t>(i)],
                  "S:00004 File:22 Station:3 OP:05 K:00 [KEY0000" + std::to_string(n) + "] [Mod:Proc:" +
                      std::to_string(n) + "]");
    }
    // A call without a caller's name leaves the trace alone.
    Appeler(5, "KEY00009", 22, Station, 0, "");
    EXPECT_THAT(TraceAppelsBTR[0], HasSubstr("[KEY00007]"));
}

TEST_F(Wrapper, FileNotOpenIsReportedAndRefused)
{
    struct Cas {
        int16_t fic;
        int station;
    };
    for (const Cas c : {Cas{22, 4}, Cas{23, Station}, Cas{71, Station}, Cas{-1, Station}, Cas{8, Station}}) {
        SetUp();
        Appeler(5, "KEY00001", c.fic, c.station);
        EXPECT_TRUE(f().appels.empty());
        EXPECT_EQ(PbIBtrS, 20);
        EXPECT_EQ(Rapports(), 1);
        EXPECT_EQ(TraceAppelsBTR[0].rfind("S:00020 File:", 0), 0u) << TraceAppelsBTR[0];
        // Every tick may ask again: the pair is refused without a new report.
        Appeler(5, "KEY00001", c.fic, c.station);
        EXPECT_EQ(PbIBtrS, 20);
        EXPECT_EQ(Rapports(), c.fic >= 0 && c.fic < NbFichiersBTR ? 1 : 2);
    }
    // Once open and closed again, a pair is reported again.
    Ouvrir(23, Station);
    Appeler(5, "KEY00001", 23, Station);
    PbBBtrOuvert[Station - 1][23] = false;
    Appeler(5, "KEY00001", 23, Station);
    EXPECT_EQ(Rapports(), 2); // file 8's, then this one's
}

// The record manager takes a one-byte key number: a larger one must not wrap
// round onto key 0 (a delete order could then take the wrong row).
TEST_F(Wrapper, KeyNumbersBeyondOneByteAreRefused)
{
    struct Cas {
        int16_t noCle;
        int appels;
        int16_t statut;
        int rapports;
    };
    for (const Cas c : {Cas{256, 0, 6, 1}, Cas{258, 0, 6, 1}, Cas{-129, 0, 6, 1}, Cas{127, 1, 0, 0},
                        Cas{-128, 1, 0, 0}, Cas{1, 1, 0, 0}}) {
        SCOPED_TRACE(c.noCle);
        SetUp();
        Appeler(5, "KEY00001", 22, Station, c.noCle);
        ASSERT_EQ(static_cast<int>(f().appels.size()), c.appels);
        if (c.appels)
            EXPECT_EQ(f().appels[0].noCle, c.noCle);
        EXPECT_EQ(PbIBtrS, c.statut);
        EXPECT_EQ(Rapports(), c.rapports);
    }
}

// A record manager that cannot be called at all: the guard reports it, and
// the caller never finds the 0 of its previous call.
TEST_F(Wrapper, ACallThatFailsBeforeAnyAnswerIsNoSuccess)
{
    for (const int16_t op : {2, 3, 4, 5, 6}) {
        SCOPED_TRACE(op);
        SetUp();
        Appeler(5, "KEY00001");
        ASSERT_EQ(PbIBtrS, 0);
        f().effet = [](int, char *, uint8_t *, uint32_t *, char *) {
            RaiseError(vberr::FileNotFound, "File not found");
        };
        PbTErreur = {};
        Appeler(op, "KEY00001");
        EXPECT_EQ(PbIBtrS, 20);
        EXPECT_EQ(PbTErreur.Numero, vberr::FileNotFound);
    }
}

TEST_F(Wrapper, EveryCatalogueFileHasItsBuffer)
{
    for (int n = 0; n < NbFichiersBTR; ++n)
        EXPECT_EQ(BufferBTR(n).size(), static_cast<size_t>(LngEnregistrementBTR(n))) << n;
    EXPECT_EQ(BufferBTR(0).size(), 1000u);
    EXPECT_EQ(BufferBTR(8).size(), 0u);
    EXPECT_EQ(BufferBTR(71).size(), 0u);
    EXPECT_EQ(PbTBtrBuf020.size(), 300u);
    EXPECT_EQ(BufferBTR(20).data(), PbTBtrBuf020.data());
    // File 0 is read like any other.
    Ouvrir(0, Station);
    Appeler(5, "PARAM00001", 0);
    EXPECT_EQ(f().compte(5), 1);
}

} // namespace
