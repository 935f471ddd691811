/*
 * Feeds datagrams to target apply and checks what it leaves behind: rows in a fake record store,
 * answers sent, journal rows, open transactions and log lines. A test queues messages with Arrive,
 * runs a pass with Passe and compares the results, while hooks on the store make chosen
 * record-manager calls fail. Tables of cases cover message orders, losses, duplicates and refused
 * headers, and single tests cover rollback, retries, answer addresses and log throttling. The
 * later tests start the pass through the scheduler and a manual clock instead, so their results
 * depend on how far the clock is moved between ticks.
 */
#include "CibleFixture.h"
#include "foundation/LignesRepetees.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "codec/SoundFolders.h"
#include "engine/Cible.h"
#include "engine/Delivery.h"
#include "foundation/Blanks.h"

namespace {

// The text of G1 is also written out in the expected log line of one case in kCas, so the two must
// change together. Both GUIDs differ in their last digit alone.
const std::string G1 = "11111111-2222-3333-4444-555555555551";
const std::string G2 = "11111111-2222-3333-4444-555555555552";

// Answer expected for a begin. The tab is fixed at 02 and the sheet is two-digit text, so a case
// on sheet 3 passes "03".
std::string Commence(const std::string &g, const char *feuille = "02")
{
    // The accented letter is one byte, E9, not UTF-8. The escape ends there because the next
    // character, "<", is no hex digit; a letter from a to f or a digit in that place would be read
    // as part of it.
    return "Traitement commenc\xE9<CleGUID:" + g + "><NoTab:02><NoSheet:" + feuille + ">";
}
// Answer expected for an end. An empty ref leaves the whole Ref tag out, which is what an end sent
// without a reference gets back.
std::string Termine(const std::string &g, const std::string &ref = "r1", const char *feuille = "02")
{
    return "Traitement termin\xE9<CleGUID:" + g + "><NoTab:02><NoSheet:" + feuille + ">" +
           (ref.empty() ? "" : "<Ref:" + ref + ">");
}

// One message with its sender. The sender matters as much as the text: two senders using the same
// GUID have two separate transactions, as the interleaved case shows.
struct Datagramme {
    std::string texte;
    std::string de = "10.0.0.9";
};

// A case is compared in full: a cles or reponses left out means that nothing may be stored or
// answered, not that it goes unchecked. Just ligneLog and erreurs are skipped when left at their
// defaults. Designated initializers must follow the order of these fields.
struct Cas {
    const char *nom;
    std::vector<std::string> avant; // GLIM031 keys stored before
    std::vector<Datagramme> arrivees;
    std::vector<std::string> cles;  // GLIM031 keys after
    // In the order sent. The begin's answer goes out when the transaction is applied, not when the
    // begin arrives, so a transaction that is aborted or whose count is wrong expects no answer at
    // all.
    std::vector<std::string> reponses;
    // What may remain is what belongs to no finished transaction, such as a stray row or an end
    // that found nothing open.
    int lignesJournal = 0;
    // Transactions begun but neither ended nor aborted after the pass, counted over the senders,
    // sheets and GUIDs that tell them apart.
    size_t ouvertes = 0;
    const char *ligneLog = nullptr; // a line that must appear
    int erreurs = -1;               // "Err" lines, when counted
};

// CibleTest is already a Test, so the parameter comes through WithParamInterface; TestWithParam
// would bring in a second Test base.
class Transactions : public CibleTest, public ::testing::WithParamInterface<Cas> {};

// The whole list of messages is queued before a single pass runs, so a case shows how messages
// found together are sorted out, not how separate passes follow each other.
TEST_P(Transactions, ApplyOnlyWholeTransactions)
{
    const Cas &c = GetParam();
    for (const std::string &k : c.avant)
        store_.Rows(31, 1).push_back(Rec31(k, "avant"));
    for (const Datagramme &d : c.arrivees)
        Arrive(d.texte, d.de);
    Passe();

    // The order of the keys counts too: in the nested case the inner bracket ends first, so K2
    // stands before K1 and K3.
    EXPECT_EQ(Cles31(), c.cles);
    EXPECT_EQ(prises_.ecrits, c.reponses);
    EXPECT_EQ(LignesJournal(), c.lignesJournal);
    EXPECT_EQ(engine::NbTransactionsOuvertes(), c.ouvertes);
    // Exactly one such line is wanted, so a message told twice fails as well as one not told.
    if (c.ligneLog)
        EXPECT_EQ(LignesContenant(c.ligneLog), 1) << c.ligneLog;
    if (c.erreurs >= 0)
        EXPECT_EQ(LignesContenant("Err"), c.erreurs);
    // The pass has to lower its own busy flag however the case ended, refusals and mismatches
    // included.
    EXPECT_FALSE(PbBInProcessTimer_03_Cible_DataArrival);
}

// The count given to Fin is the number of different messages between begin and end, delete orders
// and refused messages included; -1 stands for an end without a count. Take K1 sent twice with a
// count of 2: the copy is dropped, 1 has arrived, and nothing is applied or answered. When K2
// arrives as well, the same count of 2 is met and both rows go in. A delete order is applied
// before the rows of its transaction even when it arrives after them, so deleting K1 to K2 around
// a new K1 leaves K1.
const Cas kCas[] = {
    {.nom = "begin_rows_end",
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1")}, {CibleTest::Ligne(G1, "K2", 2, 3)},
                  {CibleTest::Fin(G1, 2)}},
     .cles = {"K1", "K2"},
     .reponses = {Commence(G1), Termine(G1)}},
    {.nom = "delete",
     .avant = {"K1", "K2", "K3"},
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Suppression(G1, "K1", "K2")}, {CibleTest::Fin(G1, 1)}},
     .cles = {"K3"},
     .reponses = {Commence(G1), Termine(G1)}},
    {.nom = "a_delete_order_overtaken_by_its_rows_still_comes_first",
     .avant = {"K1", "K2"},
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1")}, {CibleTest::Suppression(G1, "K1", "K2")},
                  {CibleTest::Fin(G1, 2)}},
     .cles = {"K1"},
     .reponses = {Commence(G1), Termine(G1)}},
    {.nom = "a_row_that_came_twice_counts_once",
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1")}, {CibleTest::Ligne(G1, "K1")},
                  {CibleTest::Fin(G1, 2)}},
     .lignesJournal = 0,
     .ligneLog = "Warning: Timer_03: Message arrived twice, taken once"},
    {.nom = "a_duplicate_does_not_stand_for_a_row_still_on_the_way",
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1")}, {CibleTest::Ligne(G1, "K1")},
                  {CibleTest::Ligne(G1, "K2")}, {CibleTest::Fin(G1, 2)}},
     .cles = {"K1", "K2"},
     .reponses = {Commence(G1), Termine(G1)}},
    {.nom = "abort",
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1")}, {CibleTest::Annulation(G1)}},
     .lignesJournal = 1,
     .ligneLog = "===== OP: Abort Transaction"},
    {.nom = "begin_of_another_guid_leaves_the_first_open",
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1")}, {CibleTest::Debut(G2)},
                  {CibleTest::Ligne(G2, "K2")}, {CibleTest::Fin(G2, 1)}},
     .cles = {"K2"},
     .reponses = {Commence(G2), Termine(G2)},
     .lignesJournal = 2,
     .ouvertes = 1},
    {.nom = "repeated_begin_restarts",
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1")}, {CibleTest::Debut(G1)},
                  {CibleTest::Ligne(G1, "K2")}, {CibleTest::Fin(G1, 1)}},
     .cles = {"K2"},
     .reponses = {Commence(G1), Termine(G1)},
     .ligneLog = "===== OP: Begin Transaction"},
    {.nom = "interleaved_senders_same_guid",
     .arrivees = {{CibleTest::Debut(G1)},
                  {CibleTest::Debut(G1, 2, "10.0.0.8:197"), "10.0.0.8"},
                  {CibleTest::Ligne(G1, "K1")},
                  {CibleTest::Ligne(G1, "K2"), "10.0.0.8"},
                  {CibleTest::Fin(G1, 1, "a")},
                  {CibleTest::Ligne(G1, "K3"), "10.0.0.8"},
                  {CibleTest::Fin(G1, 2, "b", 2, "10.0.0.8:197"), "10.0.0.8"}},
     .cles = {"K1", "K2", "K3"},
     .reponses = {Commence(G1), Termine(G1, "a"), Commence(G1), Termine(G1, "b")}},
    {.nom = "nested_brackets_on_two_sheets",
     .arrivees = {{CibleTest::Debut(G1, 2)}, {CibleTest::Ligne(G1, "K1", 2)}, {CibleTest::Debut(G1, 3)},
                  {CibleTest::Ligne(G1, "K2", 3)}, {CibleTest::Fin(G1, 1, "r2", 3)}, {CibleTest::Ligne(G1, "K3", 2)},
                  {CibleTest::Fin(G1, 2, "r1", 2)}},
     .cles = {"K2", "K1", "K3"},
     .reponses = {Commence(G1, "03"), Termine(G1, "r2", "03"), Commence(G1), Termine(G1)}},
    // K1 lost its begin: the next begin of its key takes it out of the journal.
    {.nom = "stray_rows_are_journalled_never_applied",
     .arrivees = {{CibleTest::Ligne(G1, "K1")}, {CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K2")},
                  {CibleTest::Fin(G1, 1)}, {CibleTest::Ligne(G1, "K3")}},
     .cles = {"K2"},
     .reponses = {Commence(G1), Termine(G1)},
     .lignesJournal = 1},
    {.nom = "copies_arriving_after_the_end_leave_nothing_in_the_journal",
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1")}, {CibleTest::Fin(G1, 1)},
                  {CibleTest::Ligne(G1, "K1")}, {CibleTest::Fin(G1, 1)}, {CibleTest::Debut(G1)}},
     .cles = {"K1"},
     .reponses = {Commence(G1), Termine(G1)},
     .ouvertes = 1,
     .ligneLog = "Message arrived again after its transaction ended, dropped: GUID: "
                 "11111111-2222-3333-4444-555555555551 |NoFic: 031"},
    {.nom = "a_retry_after_a_lost_answer_is_applied_and_answered_again",
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1")}, {CibleTest::Fin(G1, 1)},
                  {CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1")}, {CibleTest::Fin(G1, 1, "r2")}},
     .cles = {"K1"},
     .reponses = {Commence(G1), Termine(G1), Commence(G1), Termine(G1, "r2")}},
    {.nom = "a_retry_whose_begin_was_lost_leaves_its_rows_to_the_next_try",
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1")}, {CibleTest::Fin(G1, 1)},
                  {CibleTest::Ligne(G1, "K1")}, {CibleTest::Fin(G1, 1, "r2")},
                  {CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1")}, {CibleTest::Fin(G1, 1, "r3")}},
     .cles = {"K1"},
     .reponses = {Commence(G1), Termine(G1), Commence(G1), Termine(G1, "r3")}},
    {.nom = "count_mismatch",
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1")}, {CibleTest::Fin(G1, 2)}},
     .ligneLog = "Err: Timer_03: BTR_ENDTRANSACTION: NbMessages: 2 |Arrived: 1"},
    {.nom = "end_without_count_from_an_original_peer",
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1")}, {CibleTest::Fin(G1, -1, "")}},
     .cles = {"K1"},
     .reponses = {Commence(G1), Termine(G1, "")}},
    {.nom = "end_with_no_open_transaction",
     .arrivees = {{CibleTest::Fin(G1, 0)}},
     .lignesJournal = 1},
    {.nom = "bad_header_counts_as_arrived",
     .arrivees = {{CibleTest::Debut(G1)},
                  {Concatene_Entete(2, 2, 9, 31, 2, G1) + CibleTest::Rec31("K9")},
                  {CibleTest::Ligne(G1, "K1")},
                  {CibleTest::Fin(G1, 2)}},
     .cles = {"K1"},
     .reponses = {Commence(G1), Termine(G1)},
     .ligneLog = "Err: Timer_03: Message refused: Station 9"},
    {.nom = "empty_bound_delete_is_refused",
     .avant = {"K1", "K2"},
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Suppression(G1, "", "K1")}, {CibleTest::Fin(G1, 1)}},
     .cles = {"K1", "K2"},
     .reponses = {Commence(G1), Termine(G1)},
     .ligneLog = "Message refused: Delete order with an empty bound"},
    // A reply port beyond the int range could never be answered: the message
    // is refused, so nothing is applied that the source would send again.
    {.nom = "end_whose_reply_port_is_beyond_the_int_range",
     .arrivees = {{CibleTest::Debut(G1)},
                  {CibleTest::Ligne(G1, "K1")},
                  {CibleTest::Fin(G1, 1, "r1", 2, "127.0.0.9:99999999999")}},
     .lignesJournal = 2,
     .ouvertes = 1,
     .ligneLog = "Err: Timer_03: Message refused: Tag <Response: 127.0.0.9:99999999999 out of range |Header: ",
     .erreurs = 1},
    {.nom = "begin_whose_reply_port_is_beyond_the_int_range",
     .arrivees = {{CibleTest::Debut(G1, 2, "127.0.0.9:99999999999")},
                  {CibleTest::Ligne(G1, "K1")},
                  {CibleTest::Fin(G1, 1)}},
     .lignesJournal = 2,
     .ligneLog = "Err: Timer_03: Message refused: Tag <Response: 127.0.0.9:99999999999 out of range |Header: ",
     .erreurs = 1},
    {.nom = "messages_of_a_sender_of_no_transaction_key_do_not_mix",
     .arrivees = {{CibleTest::Debut(G1)}, {CibleTest::Ligne(G1, "K1"), "10.0.0.8"}, {CibleTest::Fin(G1, 0)}},
     .reponses = {Commence(G1), Termine(G1)},
     .lignesJournal = 1},
};

// The case name becomes part of the test name, so it must be unique in the table and hold letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cible, Transactions, ::testing::ValuesIn(kCas),
                         [](const auto &info) { return std::string(info.param.nom); });

// Headers that fail the checks: each is skipped with one "Err:" line and
// counts as arrived, so its transaction is applied and answered.
struct EnteteRefusee {
    const char *nom;
    std::string texte;
    // Looked for inside the log line right after "Message refused: ", so the start of the reason
    // is enough; the 400-digit key number is matched by its first digits.
    const char *raison;
    bool compte = true; // counts as arrived for the open transaction (a cut header names none)
};

class EntetesRefusees : public CibleTest, public ::testing::WithParamInterface<EnteteRefusee> {};

// The end announces 1 message and the refused one is the sole candidate. An answered end therefore
// proves that the refusal was counted.
TEST_P(EntetesRefusees, AreSkippedAndCounted)
{
    const EnteteRefusee &e = GetParam();
    // The stored K1 is what makes a mistake visible: a delete order wrongly accepted would take it
    // away, and a row wrongly accepted would add a key beside it.
    store_.Rows(31, 1).push_back(Rec31("K1"));
    Arrive(Debut(G1));
    Arrive(e.texte);
    Arrive(Fin(G1, 1));
    Passe();
    EXPECT_EQ(Cles31(), std::vector<std::string>{"K1"});
    if (e.compte)
        EXPECT_EQ(prises_.ecrits, (std::vector<std::string>{Commence(G1), Termine(G1)}));
    else
        EXPECT_TRUE(prises_.ecrits.empty());
    EXPECT_EQ(LignesContenant(std::string("Err: Timer_03: Message refused: ") + e.raison), 1) << e.raison;
    // Checked just for counted messages: with the cut header the end expects 1 message and finds
    // 0, and that mismatch is an error of its own.
    if (e.compte)
        EXPECT_EQ(LignesContenant("Err"), 1) << e.raison; // that line alone
    // Neither the refused message nor the transaction around it may stay in the journal.
    EXPECT_EQ(LignesJournal(), 0);
}

// The arguments of Concatene_Entete run grid, sheet, station, file, operation, GUID, as the
// reasons show: a 0 in first place gives "Grid 0". Values of 99 for the sheet and 999 for the file
// are patched into the finished text, at offset 2 over two characters and at offset 6 over three,
// so these cases depend on the header layout. Each entry spoils one thing and keeps the rest
// valid, so that the expected reason is the one that stops it. Station 3 is refused while stations
// 1 and 2 are in use elsewhere in these tests.
const EnteteRefusee kEntetes[] = {
    {"grid_of_the_sending_side", Concatene_Entete(0, 2, 1, 31, 2, G1) + CibleTest::Rec31("K2"), "Grid 0"},
    {"sheet_beyond_the_grid", Concatene_Entete(2, 2, 1, 31, 2, G1).replace(2, 2, "99") + CibleTest::Rec31("K2"),
     "Sheet 99"},
    {"station_zero", Concatene_Entete(2, 2, 0, 31, 2, G1) + CibleTest::Rec31("K2"), "Station 0"},
    {"station_beyond_the_base", Concatene_Entete(2, 2, 3, 31, 2, G1) + CibleTest::Rec31("K2"), "Station 3"},
    {"file_without_applier", Concatene_Entete(2, 2, 1, 9, 2, G1) + CibleTest::Rec31("K2"), "File 009"},
    {"file_beyond_the_catalogue", Concatene_Entete(2, 2, 1, 99, 2, G1).replace(6, 3, "999") + CibleTest::Rec31("K2"),
     "File 999"},
    {"transaction_operation_on_a_file", Concatene_Entete(2, 2, 1, 31, 19, G1) + CibleTest::Rec31("K2"),
     "Operation 19 on a file"},
    {"data_operation_without_a_file", Concatene_Entete(2, 2, 1, -1, 2, G1) + CibleTest::Rec31("K2"),
     "Operation 2 without a file"},
    {"read_operation", Concatene_Entete(2, 2, 1, 31, 5, G1) + CibleTest::Rec31("K2"), "Operation 5 on a file"},
    {"key_number_beyond_the_file", CibleTest::Suppression(G1, "K1", "K1", 3), "Key number 3"},
    {"key_number_beyond_16_bits",
     Concatene_Entete(2, 2, 1, 31, 4, G1) + "<CleInf:K1><CleSup:K1><NoCle:99999>", "Tag <NoCle: 99999 out of range"},
    {"key_number_of_400_digits",
     Concatene_Entete(2, 2, 1, 31, 4, G1) + "<CleInf:K1><CleSup:K1><NoCle:-9" + std::string(399, '9') + ">",
     "Tag <NoCle: -99999"},
    {"empty_upper_bound", CibleTest::Suppression(G1, "K1", ""), "Delete order with an empty bound"},
    // Read up to the first ">", "K>1" would arrive as "K" and delete K1 with every key beginning with K.
    {"bound_holding_a_greater_than", CibleTest::Suppression(G1, "K>1", "K>1"),
     "Delete order whose bounds are not whole keys"},
    {"bound_holding_a_less_than", CibleTest::Suppression(G1, "K<1", "K1"), "Delete order whose bounds are not whole keys"},
    {"bound_longer_than_the_key", CibleTest::Suppression(G1, "K", "K1234567890Z"),
     "Delete order whose bounds are not whole keys"},
    {"header_cut_short", Concatene_Entete(2, 2, 1, 31, 2, G1).substr(0, 30), "Header too short", false},
};

INSTANTIATE_TEST_SUITE_P(Cible, EntetesRefusees, ::testing::ValuesIn(kEntetes),
                         [](const auto &info) { return std::string(info.param.nom); });

// A transaction is applied whole or not at all: its rows go into one
// record-manager transaction, and the end is answered once it committed.
TEST_F(CibleTest, AFailedRowOrCommitAppliesNothingAndLeavesTheEndUnanswered)
{
    // The hook receives the store besides the call, because the call alone does not tell which row
    // is being inserted.
    struct Echec {
        const char *nom;
        std::function<int16_t(testing_codec::FakeStore &, const testing_codec::FakeCall &)> statut;
        const char *ligne;
    };
    const Echec echecs[] = {
        {"second_insert",
         [](testing_codec::FakeStore &s, const testing_codec::FakeCall &c) -> int16_t {
             // rfind with position 0 is a prefix test on the record about to be written. The
             // insert of K1 passes and that of K2 fails, so the failure comes with one row already
             // in the transaction, which must disappear again.
             return c.op == btrop::Inserer && s.BufferText(31).rfind("K2", 0) == 0 ? 18 : 0;
         },
         "Err: Timer_03: BTR_ENDTRANSACTION: A row was not written, no answer"},
        {"commit",
         [](testing_codec::FakeStore &, const testing_codec::FakeCall &c) -> int16_t { return c.op == btrop::FinTransaction ? 18 : 0; },
         "Err: Timer_03: BTR_ENDTRANSACTION: Commit failed: Status 18 |No answer"},
        {"begin",
         [](testing_codec::FakeStore &, const testing_codec::FakeCall &c) -> int16_t {
             return c.op == btrop::DebutTransaction ? 85 : 0;
         },
         "Err: Timer_03: BTR_BEGINTRANSACTION: Status 85"},
    };
    for (const Echec &e : echecs) {
        SCOPED_TRACE(e.nom);
        // The three failures share one test and one GUID, so the stored rows and the answers are
        // set back here, and the open transactions and the log at the end of the round.
        store_.Rows(31, 1) = {Rec31("K0", "avant")};
        prises_.ecrits.clear();
        // A status other than 0 makes the store fail that call with it; 0 lets it go through.
        store_.failWith = [&](const testing_codec::FakeCall &c) { return e.statut(store_, c); };
        // The change holds two inserts and an update of the stored K0, so a rollback has to undo
        // both kinds of write.
        for (const std::string &t : {Debut(G1), Ligne(G1, "K1"), Ligne(G1, "K2"), Ligne(G1, "K0", 2, 3), Fin(G1, 3)})
            Arrive(t);
        Passe();
        EXPECT_EQ(Cles31(), std::vector<std::string>{"K0"});
        // The key fills the first 11 characters of the record and the data follows. The old text
        // "avant" shows that the update of K0 was undone or never made, which the key alone could
        // not tell.
        EXPECT_EQ(TrimBlanks(store_.Rows(31, 1).front().substr(11)), "avant");
        // The begin is answered in each of the three failures, even when the record manager
        // refuses to open its own transaction. The missing end answer is what tells the source
        // that nothing was applied.
        EXPECT_EQ(prises_.ecrits, std::vector<std::string>{Commence(G1)});
        EXPECT_EQ(LignesContenant(e.ligne), 1);
        EXPECT_EQ(LignesJournal(), 0);
        EXPECT_FALSE(store_.beforeTransaction) << "no transaction left open";
        // The next round begins the same GUID again and must not meet anything remembered from
        // this one.
        engine::OublierTransactionsCible();
        state::Frm_MainBis.ListeLogTemp.Clear();
    }
}

// A full disk fails every commit while it lasts; the data files' wrapper
// tells it once when it starts and once when it ends: the failed commit's
// own line goes with the first failure only, and again once the disk was
// freed and filled up again.
TEST_F(CibleTest, AFailedCommitOfALastingFullDiskIsToldOncePerCondition)
{
    // plein is the state of the disk now, dit whether the latest commit met a full disk, and
    // ditAvant whether the failing commit repeats a condition that was already told.
    bool plein = true, dit = false, ditAvant = false;
    store_.failWith = [&](const testing_codec::FakeCall &c) -> int16_t {
        if (c.op != btrop::FinTransaction)
            return 0;
        // ditAvant has to be worked out before dit is overwritten, since it needs the result of
        // the commit before. A commit that succeeds sets both to false, so the next failure counts
        // as new.
        ditAvant = plein && dit;
        dit = plein;
        return plein ? 18 : 0;
    };
    store_.toldBefore = [&](const testing_codec::FakeCall &c) { return c.op == btrop::FinTransaction && ditAvant; };
    const char *const ligne = "Err: Timer_03: BTR_ENDTRANSACTION: Commit failed: Status 18 |No answer";
    // Over these seven commits ditAvant is false, true, true, true, false, false, true. The
    // failures of rounds 0 and 5 are therefore told, two lines in all, and round 4 is the one that
    // stores its key.
    const bool pleins[] = {true, true, true, true, false, true, true};
    for (size_t n = 0; n < std::size(pleins); ++n) {
        plein = pleins[n];
        // The round number is the last digit of the GUID, which keeps its length as long as there
        // are at most ten rounds.
        const std::string g = "11111111-2222-3333-4444-55555555560" + std::to_string(n);
        for (const std::string &t : {Debut(g), Ligne(g, "K" + std::to_string(n)), Fin(g, 1)})
            Arrive(t);
        Passe();
        engine::OublierTransactionsCible();
    }
    EXPECT_EQ(LignesContenant(ligne), 2) << "when the full disk starts, and when it starts again";
    EXPECT_EQ(Cles31(), std::vector<std::string>{"K4"}) << "the one change the disk took";
}

// A song delete names its sound files; they go only with a committed
// change, so a change rolled back leaves them, and its retry deletes them.
TEST_F(CibleTest, ASongDeleteRolledBackLeavesItsSoundFilesUntilTheRetryCommits)
{
    QTemporaryDir dossier;
    ASSERT_TRUE(dossier.isValid());
    // The trailing slash is needed because file names are appended to this text as it stands.
    const std::string sons = dossier.path().toStdString() + "/";
    // The first two belong to the song, the second by its suffix. The third is the control: it
    // must survive the delete that takes the other two.
    for (const char *f : {"SON12345.wav", "SON12345_b.wav", "AUTRE.wav"})
        std::ofstream(sons + f) << "x";
    // The provider refers to the local sons, so it has to be taken out again before the test
    // returns.
    codec::DefinirFournisseurDossierSon([&](int16_t, int16_t) { return sons; });
    // Records of 156 characters with a key over the first 8. Positions in a key segment count from
    // 1, while the string below is filled from 0.
    store_.DefineFile(26, 156, {{codec::KeySegment{1, 8}}}, {true});
    std::string son(156, ' ');
    son.replace(0, 8, "SON12345");
    son[111] = '3';
    // A set, because a directory is listed in no fixed order.
    const auto restent = [&] {
        std::set<std::string> r;
        for (const auto &e : std::filesystem::directory_iterator(sons))
            r.insert(e.path().filename().string());
        return r;
    };
    // One change over two stations: the song delete goes to file 26 of station 1, then a row goes
    // to file 31 of station 2. When that insert is made to fail, the delete has already been
    // carried out inside the transaction.
    const auto change = [&](const std::string &ref) {
        for (const std::string &t :
             {Debut(G1), Concatene_Entete(2, 2, 1, 26, 4, G1) + "<CleInf:SON12345><CleSup:SON12345><NoCle:0><DeleteSoundFiles:1>",
              Concatene_Entete(2, 2, 2, 31, 2, G1) + Rec31("K1"), Fin(G1, 2, ref)})
            Arrive(t);
        Passe();
    };
    struct Echec {
        const char *nom;
        int16_t op;
        int16_t statut;
    };
    // The station's file 31 missing; the commit refused.
    for (const Echec &e : {Echec{"row", btrop::Inserer, 20}, Echec{"commit", btrop::FinTransaction, 18}}) {
        SCOPED_TRACE(e.nom);
        // Both files are put back to the state before the change, since the round before ended
        // with the song deleted and K1 stored.
        store_.Rows(26, 1) = {son};
        store_.Rows(31, 2).clear();
        prises_.ecrits.clear();
        store_.failWith = [&](const testing_codec::FakeCall &c) -> int16_t { return c.op == e.op ? e.statut : 0; };
        change("r1");
        // The song's record is back and its files were never touched. A file deleted along with
        // the record could not be brought back by a rollback.
        EXPECT_EQ(store_.Rows(26, 1), std::vector<std::string>{son});
        EXPECT_EQ(restent(), (std::set<std::string>{"SON12345.wav", "SON12345_b.wav", "AUTRE.wav"}));
        EXPECT_EQ(prises_.ecrits, std::vector<std::string>{Commence(G1)});

        // Without the hook calls succeed again, and the retry sends the same change under the same
        // GUID with a new reference.
        store_.failWith = nullptr;
        change("r2");
        EXPECT_TRUE(store_.Rows(26, 1).empty());
        EXPECT_EQ(Cles31(2), std::vector<std::string>{"K1"});
        EXPECT_EQ(restent(), std::set<std::string>{"AUTRE.wav"});
        // The answers are not cleared between the two tries: the first Commence is from the failed
        // try, the other two from the retry.
        EXPECT_EQ(prises_.ecrits, (std::vector<std::string>{Commence(G1), Commence(G1), Termine(G1, "r2")}));
        // The committed retry deleted these two files, and the next round needs them again.
        for (const char *f : {"SON12345.wav", "SON12345_b.wav"})
            std::ofstream(sons + f) << "x";
    }
    codec::DefinirFournisseurDossierSon({});
}

// Without this order a failure halfway would leave some rows written: both inserts must lie
// between one begin and one commit.
TEST_F(CibleTest, TheRowsOfATransactionGoInOneRecordManagerTransaction)
{
    for (const std::string &t : {Debut(G1), Ligne(G1, "K1"), Ligne(G1, "K2"), Fin(G1, 2)})
        Arrive(t);
    Passe();
    std::vector<int16_t> ops;
    // Other calls, such as lookups, are left out of the comparison, so how a row is looked for may
    // change without breaking this test.
    for (const testing_codec::FakeCall &c : store_.calls)
        if (c.op == btrop::DebutTransaction || c.op == btrop::FinTransaction || c.op == btrop::Inserer)
            ops.push_back(c.op);
    EXPECT_EQ(ops, (std::vector<int16_t>{btrop::DebutTransaction, btrop::Inserer, btrop::Inserer,
                                         btrop::FinTransaction}));
    EXPECT_EQ(prises_.ecrits, (std::vector<std::string>{Commence(G1), Termine(G1)}));
}

// A source that got no answer sends its change again, so applying it twice must do no harm. The
// second time K1 is already there to be inserted and K5 is already gone.
TEST_F(CibleTest, ATransactionAppliedTwiceLeavesTheDataOfOnce)
{
    store_.Rows(31, 1) = {Rec31("K0", "avant"), Rec31("K5", "avant")};
    const std::vector<std::string> transaction = {Debut(G1), Ligne(G1, "K1"), Ligne(G1, "K0", 2, 3),
                                                  Suppression(G1, "K5", "K5"), Fin(G1, 3)};
    for (const std::string &t : transaction)
        Arrive(t);
    Passe();
    const std::vector<std::string> uneFois = store_.Rows(31, 1);
    for (const std::string &t : transaction)
        Arrive(t);
    Passe();
    // Whole records are compared, not just keys, so data altered by the second pass would show.
    EXPECT_EQ(store_.Rows(31, 1), uneFois);
    EXPECT_EQ(Cles31(), (std::vector<std::string>{"K0", "K1"}));
    // Both passes answer their begin and their end, the second no less than the first.
    EXPECT_EQ(prises_.ecrits.size(), 4u);
}

TEST_F(CibleTest, AnswersGoToTheResponseHostWhenAdmittedElseToTheSender)
{
    Arrive(Debut(G1, 2, "10.0.0.8:196"));
    // A count of 0 makes an empty transaction that is complete at once, so the test turns on the
    // addresses alone.
    Arrive(Fin(G1, 0, "r1", 2, "10.0.0.66:197"));
    Passe();
    ASSERT_EQ(prises_.ouvertures.size(), 2u);
    EXPECT_EQ(prises_.ouvertures[0].hote, "10.0.0.8");
    EXPECT_EQ(prises_.ouvertures[0].port, 196);
    EXPECT_EQ(prises_.ouvertures[1].hote, PeerA); // 10.0.0.66 is not admitted
    // The port still comes from the refused address; just the host is replaced by the sender's.
    EXPECT_EQ(prises_.ouvertures[1].port, 197);
}

TEST_F(CibleTest, RowsPurgedFromTheJournalMeanwhileLeaveTheTransactionUnapplied)
{
    Arrive(Debut(G1));
    Arrive(Ligne(G1, "K1"));
    Arrive(Ligne(G1, "K2"));
    // This pass has no end to work on, so it leaves the transaction open, with 2 messages counted
    // and their rows in the journal for the next pass.
    Passe();
    state::fpSpreadMain[2].sheet(2).deleteRow(2); // the purge takes the first row of K1
    Arrive(Fin(G1, 2));
    Passe();
    EXPECT_TRUE(Cles31().empty());
    EXPECT_TRUE(prises_.ecrits.empty());
    // The number arrived agrees with the end, but the rows to apply are read back from the
    // journal, and 1 found against 2 expected stops the change before anything is written.
    EXPECT_EQ(LignesContenant("Err: Timer_03: BTR_ENDTRANSACTION: Rows in the journal: 1 |Expected: 2"), 1);
    // The row that was left goes too, so the given-up transaction keeps nothing in the journal.
    EXPECT_EQ(LignesJournal(), 0);
}

TEST_F(CibleTest, AnEndWithoutResponseAddressIsAppliedButNotAnswered)
{
    Arrive(Debut(G1));
    Arrive(Ligne(G1, "K1"));
    // An end built by hand, operation 20 with no file, so that it carries a count but no Response
    // tag. The begin had an address of its own, which is why its answer still goes out.
    Arrive(Concatene_Entete(2, 2, 1, -1, 20, G1) + "<NbMessages:1>");
    Passe();
    EXPECT_EQ(Cles31(), std::vector<std::string>{"K1"});
    EXPECT_EQ(prises_.ecrits, std::vector<std::string>{Commence(G1)});
    EXPECT_EQ(Lignes("Err: Timer_03: BTR_ENDTRANSACTION: Response Address not found: "), 1);
}

TEST_F(CibleTest, MessagesAreHandledListByListInOrderOfArrival)
{
    // The last argument is the list the message is put in. List 2 is filled first, yet list 0 is
    // worked through to its end before it, so K1 and the answers of G2 come first.
    Arrive(Debut(G1), PeerA, 2);
    Arrive(Debut(G2), PeerA, 0);
    Arrive(Ligne(G2, "K1"), PeerA, 0);
    Arrive(Ligne(G1, "K2"), PeerA, 2);
    Arrive(Fin(G1, 1), PeerA, 2);
    Arrive(Fin(G2, 1), PeerA, 0);
    Passe();
    EXPECT_EQ(Cles31(), (std::vector<std::string>{"K1", "K2"}));
    EXPECT_EQ(prises_.ecrits, (std::vector<std::string>{Commence(G2), Termine(G2), Commence(G1), Termine(G1)}));
    EXPECT_EQ(Lignes("Timer_03: Nb Row: Liste 0: 3 |Liste 1: 0 |Liste 2: 3 |Liste 3: 0"), 1);
}

TEST_F(CibleTest, ATickWhileAnotherWorkerRunsLeavesTheTimerOn)
{
    Arrive(Debut(G1));
    // Stands for another worker in the middle of its run. The pass must give way without taking
    // the message, and the timer has to stay on or nothing would bring the pass back.
    PbBInProcessTimer_02_Source_DataGLIMx66 = true;
    Passe();
    EXPECT_TRUE(engine::Frm_MainBis().Timer_03_Cible_DataArrival.Enabled());
    EXPECT_EQ(engine::Frm_MainBis().ListeDataArrivalPosteCible[0].ListCount(), 1);
    PbBInProcessTimer_02_Source_DataGLIMx66 = false;
    Passe();
    EXPECT_FALSE(engine::Frm_MainBis().Timer_03_Cible_DataArrival.Enabled());
    EXPECT_EQ(engine::Frm_MainBis().ListeDataArrivalPosteCible[0].ListCount(), 0);
    // The senders are kept in a list beside the messages, entry for entry, so both have to be
    // emptied together.
    EXPECT_EQ(engine::Frm_MainBis().ListeExpediteursArrivee[0].ListCount(), 0);
}

// An admitted peer that sends junk over and over: its refusals are told once
// a minute for it, with their count, and its sound changes still apply.
TEST_F(CibleTest, RefusedMessagesOfOneSenderBringALineAMinute)
{
    // The junk names G1 but comes before G1 is begun, so it counts for no open transaction and the
    // end's count of 1 stays right.
    const std::string junk = Concatene_Entete(0, 2, 1, 31, 2, G1) + Rec31("K2"); // "Grid 0"
    store_.Rows(31, 1).push_back(Rec31("K1"));
    for (int i = 0; i < 300; ++i)
        Arrive(junk, PeerA);
    Arrive(junk, PeerB);
    for (const std::string &t : {Debut(G1), Ligne(G1, "K1"), Fin(G1, 1)})
        Arrive(t, PeerA);
    Passe();
    EXPECT_EQ(LignesContenant("Err: Timer_03: Message refused: Grid 0"), 2) << "one for each sender";
    EXPECT_EQ(LignesContenant("|From: " + std::string(PeerB)), 1);
    EXPECT_EQ(LignesJournal(), 0);
    EXPECT_EQ(prises_.ecrits, (std::vector<std::string>{Commence(G1), Termine(G1)})) << "the change is applied";

    // While it goes on, a minute after its line the next one tells the rest.
    clock_.advance(TraceLogRepeteePeriodeMs - 1000);
    // Still inside the minute after the first line, so this refusal is counted without being told.
    Arrive(junk, PeerA);
    Passe();
    EXPECT_EQ(LignesContenant("Err: Timer_03: Message refused: Grid 0"), 2);
    clock_.advance(1000);
    Arrive(junk, PeerA);
    Passe();
    EXPECT_EQ(LignesContenant("Err: Timer_03: Message refused: Grid 0"), 3);
    // The 300 repeats are the 299 untold messages of the first burst and the one sent a second
    // before the minute was up. The message that brings this line is not among them.
    EXPECT_EQ(LignesContenant(" |From: " + std::string(PeerA) + " |Repeats: 300"), 1);

    // Rows refused within a change leave it without them: each is named,
    // with its change, however many.
    Arrive(Debut(G2), PeerA);
    // G2 is open now, so these refusals belong to a change and are not held back: three more lines
    // make 6.
    for (const char *k : {"K3", "K4", "K5"})
        Arrive(Concatene_Entete(0, 2, 1, 31, 2, G2) + Rec31(k), PeerA);
    Arrive(Fin(G2, 3), PeerA);
    Passe();
    EXPECT_EQ(LignesContenant("Err: Timer_03: Message refused: Grid 0"), 6);
}

// The slices are put in the lists by hand, because the message has to lack the end mark.
TEST_F(CibleTest, AFrameThatLostItsEndMarkIsDropped)
{
    auto &f = engine::Frm_MainBis();
    // A message is cut into NbTranches slices of fixed length, and the four arrival lists lie side
    // by side for each slice. Index 4 * s is therefore slice s of list 0. The first slice is full
    // and the others blank, so no end mark is found anywhere.
    for (int s = 0; s < engine::NbTranches; ++s)
        f.ListeDataArrivalPosteCible[static_cast<size_t>(4 * s)].AddItem(
            std::string(engine::LongueurTranche, s == 0 ? 'a' : ' '));
    // The sender is added once per message, not once per slice.
    f.ListeExpediteursArrivee[0].AddItem(PeerA);
    Passe();
    EXPECT_EQ(LignesContenant("Err: Timer_03: Message without its end mark dropped"), 1);
    EXPECT_EQ(LignesJournal(), 0);
}

} // namespace

namespace {

TEST_F(CibleTest, TheSchedulerStartsTargetApplyOnceTheQuietTimeHasPassed)
{
    engine::InstallerCible();
    Arrive(Debut(G1));
    Arrive(Ligne(G1, "K1"));
    Arrive(Fin(G1, 1));
    engine::FrmMainBis &f = engine::Frm_MainBis();
    Tick();
    EXPECT_FALSE(f.Timer_03_Cible_DataArrival.Enabled()); // 2000 ms not yet passed
    clock_.advance(2001);
    Tick();
    ASSERT_TRUE(f.Timer_03_Cible_DataArrival.Enabled());
    // The scheduler merely switches the timer on; no event loop runs here to fire it, so the test
    // does it by hand.
    f.Timer_03_Cible_DataArrival.Tick();
    EXPECT_EQ(Cles31(), std::vector<std::string>{"K1"});
    EXPECT_EQ(prises_.ecrits.size(), 2u);
}

// A trickle of one datagram a second from an admitted sender while a change
// waits: what target apply refuses leaves the quiet time alone, what it
// takes pushes it on, but never past a few seconds after the oldest.
struct Filet {
    const char *nom;
    // A plain function pointer, so the lambdas in the table cannot capture anything. The second
    // makes each datagram differ from the one before.
    std::string (*datagramme)(int seconde);
    int64_t auPlusTardMs; // after the change's last datagram
};

class Filets : public CibleTest, public ::testing::WithParamInterface<Filet> {};

TEST_P(Filets, ATrickleHoldsAChangeBackAFewSecondsAtMost)
{
    const Filet &filet = GetParam();
    engine::InstallerCible();
    engine::FrmMainBis &f = engine::Frm_MainBis();
    Arrive(Debut(G1));
    Arrive(Ligne(G1, "K1"));
    Arrive(Fin(G1, 1));
    int64_t applique = -1;
    // The clock starts at the change's last datagram, so ms is directly the time the change has
    // waited. Steps of 100 ms fix how finely that wait is measured, and 30 s ends a run that never
    // applies.
    for (int64_t ms = 100; ms <= 30000 && applique < 0; ms += 100) {
        clock_.advance(100);
        // The trickle comes before the tick of the same step, so the scheduler sees the new
        // datagram when it decides.
        if (ms % 1000 == 0)
            Arrive(filet.datagramme(static_cast<int>(ms / 1000)));
        Tick();
        if (f.Timer_03_Cible_DataArrival.Enabled())
            f.Timer_03_Cible_DataArrival.Tick();
        // The end's answer is sent after the commit, so its presence marks the moment the change
        // was applied.
        if (std::find(prises_.ecrits.begin(), prises_.ecrits.end(), Termine(G1)) != prises_.ecrits.end())
            applique = ms;
    }
    EXPECT_GE(applique, 0) << "not applied in 30 s";
    EXPECT_LE(applique, filet.auPlusTardMs);
    EXPECT_EQ(Cles31(), std::vector<std::string>{"K1"});
}

// The first two kinds are refused and may not delay the change beyond the ordinary quiet time. The
// rows of G2 are taken, though stray, and push it on up to the longest wait. The added 1000 ms is
// slack for the steps of the loop.
const Filet kFilets[] = {
    {"junk", [](int s) { return "junk " + std::to_string(s); }, SilenceAvantCibleMs + 1000},
    {"header_refused", [](int s) { return Concatene_Entete(0, 2, 1, 31, 2, G2) + CibleTest::Rec31(std::to_string(s)); },
     SilenceAvantCibleMs + 1000},
    {"rows_of_another_change",
     [](int s) { return CibleTest::Ligne(G2, "L" + std::to_string(s)); }, AttenteMaxCibleMs + 1000},
};

INSTANTIATE_TEST_SUITE_P(Cible, Filets, ::testing::ValuesIn(kFilets),
                         [](const auto &info) { return std::string(info.param.nom); });

TEST_F(CibleTest, ALinkTestIsAnsweredDuringALongApply)
{
    // Each record-manager call takes a millisecond; the question comes while
    // the pass is well under way. No transaction is answered (no reply
    // address), so only the pass itself can let the question in.
    size_t appelsALaQuestion = 0, appelsALaReponse = 0;
    // The failure hook serves as the clock here: it adds a millisecond per call and returns 0, so
    // no call fails. Calls and milliseconds can then be compared directly.
    store_.failWith = [&](const testing_codec::FakeCall &) -> int16_t {
        clock_.advance(1);
        // The question is queued, not delivered on the spot. It gets in when the running pass lets
        // waiting events be handled, and both counters stay 0 until then.
        if (store_.calls.size() == 2000)
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    appelsALaQuestion = 2000;
                    Arrive("ETL<Response:10.0.0.8:4100><NoTandrel:1>", PeerA);
                    appelsALaReponse = store_.calls.size();
                },
                Qt::QueuedConnection);
        return 0;
    };
    int datagrammes = 0;
    // The loop makes 3334 transactions, 10002 datagrams, which is work for well over 2000
    // record-manager calls. They all write K1, so a single row is left at the end.
    for (int t = 0; datagrammes < 10000; ++t, datagrammes += 3) {
        const std::string g = "11111111-2222-3333-4444-" + std::string(12 - std::to_string(t).size(), '0') +
                              std::to_string(t);
        // The empty address keeps this transaction from being answered, so sending an answer
        // cannot be what lets the question in.
        Arrive(Debut(g, 2, ""));
        Arrive(Ligne(g, "K1"));
        Arrive(Fin(g, 1, "r1", 2, ""));
    }
    Passe();
    ASSERT_EQ(appelsALaQuestion, 2000u) << "the question waited for the end of the pass";
    // The wait in calls equals the wait in milliseconds, so the limit is the interval between two
    // openings for events, with 10 to spare.
    EXPECT_LE(appelsALaReponse - appelsALaQuestion, static_cast<size_t>(engine::IntervalleEvenementsCibleMs) + 10);
    EXPECT_EQ(prises_.ecrits, std::vector<std::string>{"JSL<NoTandrel:1><Computer:" +
                                                       state::FrmSetup.TexteComputerNameAdresse[0] + "><IP:" +
                                                       state::FrmSetup.TexteComputerNameAdresse[1] + ">"});
    EXPECT_EQ(Cles31(), std::vector<std::string>{"K1"});
}

} // namespace

namespace {

// The engine as it runs: the scheduler's ticks every 100 ms start target
// apply, for `ms` of the clock.
void Tourner(foundation::ManualClock &horloge, int64_t ms)
{
    engine::FrmMainBis &f = engine::Frm_MainBis();
    for (int64_t t = 0; t < ms; t += 100) {
        horloge.advance(100);
        if (t % 1000 == 0)
            engine::Frm_MainBis().Timer01s_Timer();
        if (f.Timer_03_Cible_DataArrival.Enabled())
            f.Timer_03_Cible_DataArrival.Tick();
    }
}

// Pads the number to the 12 digits of the last group, so 7 gives 000000000007 and the GUID keeps
// its length.
std::string GuidNo(int n)
{
    const std::string s = std::to_string(n);
    return "99999999-2222-3333-4444-" + std::string(12 - s.size(), '0') + s;
}

// The delivery settings belong to the whole engine and outlive a test, so the longest wait is
// shortened to 10 s in the constructor and the defaults are put back in the destructor.
class Silences : public CibleTest {
protected:
    Silences()
    {
        engine::LivraisonsMoteur().DefinirReglages({.ReprisePlafondMs = kPlafondMs});
        engine::InstallerCible();
    }
    ~Silences() override { engine::LivraisonsMoteur().DefinirReglages({}); }
    static constexpr int64_t kPlafondMs = 10000;
};

// Junk from admitted senders that opens transactions, journals stray rows,
// ends or aborts what was never begun, then falls silent: once the longest
// wait between tries has gone by, nothing of it is left, with one line per sender.
TEST_F(Silences, JunkThatFallsSilentLeavesNothingOnceTheLongestWaitHasGone)
{
    // The sender alternates and the kind of junk repeats every five, so each sender sends 20 of
    // each kind. That is 40 begun transactions and 120 datagrams for each, since the second kind
    // sends two.
    for (int i = 0; i < 200; ++i) {
        const std::string g = GuidNo(i), de = i % 2 ? PeerA : PeerB;
        switch (i % 5) {
        case 0: Arrive(Debut(g), de); break;
        case 1: Arrive(Debut(g), de); Arrive(Ligne(g, "J" + std::to_string(i)), de); break;
        case 2: Arrive(Ligne(g, "J" + std::to_string(i)), de); break;
        case 3: Arrive(Fin(g, 3), de); break;
        default: Arrive(Annulation(g), de); break;
        }
    }
    // Three seconds are enough for the quiet time to pass and for a pass to take everything in: 80
    // transactions are open and the 240 datagrams are in the journal.
    Tourner(clock_, 3000);
    EXPECT_EQ(engine::NbTransactionsOuvertes(), 80u);
    EXPECT_EQ(LignesJournal(), 240);
    // Brings the clock to 10 s after the junk, the limit itself, where nothing may be forgotten
    // yet.
    Tourner(clock_, kPlafondMs - 3000);
    EXPECT_EQ(engine::NbTransactionsOuvertes(), 80u) << "not silent for the longest wait yet";
    EXPECT_EQ(LignesJournal(), 240);

    // The extra seconds leave room for the next check of the scheduler to come round.
    Tourner(clock_, 4000);
    EXPECT_EQ(engine::NbTransactionsOuvertes(), 0u);
    EXPECT_EQ(LignesJournal(), 0);
    EXPECT_TRUE(Cles31().empty());
    EXPECT_TRUE(prises_.ecrits.empty());
    for (const char *de : {PeerA, PeerB})
        EXPECT_EQ(Lignes(std::string("Warning: Timer_03: Silent for more than 10 s, forgotten: Transactions: 40 "
                                     "|Journal rows: 120 |From: ") + de),
                  1)
            << de;
}

// A change that keeps arriving, on one bracket or another, is never silent
// however long it takes; one that pauses longer than the longest wait (and
// the quiet time before a pass) is forgotten and its end applies nothing.
TEST_F(Silences, OnlyAChangeSilentForTheLongestWaitIsForgotten)
{
    struct Cas {
        const char *nom;
        std::string guid;
        // Both pauses are longer than the quiet time, so a pass runs between two datagrams. 4 s
        // stays under the 10 s limit and 15 s goes over it.
        int64_t pauseMs; // before each datagram after the first
        bool applique;
    };
    for (const Cas &c : {Cas{"steady", G1, 4000, true}, Cas{"paused", G2, kPlafondMs + 5000, false}}) {
        SCOPED_TRACE(c.nom);
        prises_.ecrits.clear();
        store_.Rows(31, 1).clear();
        // The outer bracket hears nothing while the inner one goes on.
        const std::string &g = c.guid;
        // In the steady run the outer bracket gets nothing for six pauses, 24 s, between K1 and
        // its own end. That is over the limit, so it survives just because the inner bracket of
        // the same GUID keeps the change alive.
        const std::vector<std::string> change = {Debut(g, 2), Ligne(g, "K1", 2), Debut(g, 3),
                                                 Ligne(g, "K2", 3), Ligne(g, "K3", 3), Ligne(g, "K4", 3),
                                                 Fin(g, 3, "r2", 3), Fin(g, 1, "r1", 2)};
        for (size_t i = 0; i < change.size(); ++i) {
            if (i > 0)
                Tourner(clock_, c.pauseMs);
            Arrive(change[i]);
        }
        Tourner(clock_, 3000);
        // The inner bracket ends first, so its three rows are stored before K1.
        const std::vector<std::string> cles = c.applique ? std::vector<std::string>{"K2", "K3", "K4", "K1"}
                                                          : std::vector<std::string>{};
        EXPECT_EQ(Cles31(), cles);
        // In the paused run each of the 7 pauses outlasts the limit, so what arrived before it is
        // forgotten, with a line each time. The eighth datagram has waited 3 s at this point and
        // is not yet among them.
        EXPECT_EQ(LignesContenant("Warning: Timer_03: Silent for more than"), c.applique ? 0 : 7);
        // Another 12 s let that last datagram be forgotten too, so that both runs end with nothing
        // open and an empty journal.
        Tourner(clock_, kPlafondMs + 2000);
        EXPECT_EQ(engine::NbTransactionsOuvertes(), 0u);
        EXPECT_EQ(LignesJournal(), 0);
        state::Frm_MainBis.ListeLogTemp.Clear();
    }
}

} // namespace
