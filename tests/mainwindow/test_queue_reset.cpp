// The start-up reset of the queue files: expanded headers whose change is
// done are closed, detail rows in progress go back to pending.
#include "../engine/QueueFixture.h"

#include "engine/Delivery.h"
#include "foundation/Lib_Systeme.h"
#include "mainwindow/RazFilesAttente.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace {

class QueueResetTest : public QueueTest {
protected:
    static std::string Statut(const GLIM065Record &r) { return std::string(r.Status.c, 2); }
    static std::string Statut(const GLIM066Record &r) { return std::string(r.Status.c, 2); }
    // Status of the header or detail row of a GUID, "" when it is gone.
    std::string StatutEntete(const std::string &guid)
    {
        for (const GLIM065Record &r : Entetes())
            if (codec::Lu(r.GUID) == guid)
                return Statut(r);
        return "";
    }
    std::string StatutDetail(const std::string &guid)
    {
        for (const GLIM066Record &r : Details())
            if (codec::Lu(r.GUID) == guid)
                return Statut(r);
        return "";
    }
};

TEST_F(QueueResetTest, StatusesAsOneTable)
{
    struct Cas {
        const char *fichier;     // "065" or "066"
        const char *avant;
        const char *detailOuvert; // status of one detail row of the same change ("" none)
        const char *apres;
    };
    const std::vector<Cas> cas = {
        {"065", "39", "", "39"},   {"065", "80", "", "80"},   {"065", "40", "", "80"},
        {"065", "59", "", "99"},   {"065", "60", "", "99"},   {"065", "79", "", "99"},
        {"065", "45", "85", "85"}, // its only detail row is done: closed (+40)
        {"065", "40", "05", "40"}, // a detail row still pending: stays in progress
        {"065", "79", "45", "79"}, // a detail row in progress: stays, the row goes back to pending
        {"066", "39", "", "39"},   {"066", "80", "", "80"},   {"066", "40", "", "00"},
        {"066", "79", "", "39"},
    };
    int n = 0;
    for (const Cas &c : cas) {
        const std::string guid = "GUID-" + std::to_string(++n);
        // A day of its own per row, so that no two rows meet on a key.
        const std::string quand = "202612" + N2S(n, 2, 0, "0") + "090000";
        if (std::string(c.fichier) == "065") {
            Entete(c.avant, quand, guid, "<Context:Library>");
            if (*c.detailOuvert)
                Detail(c.detailOuvert, quand, 0, 1, 1, guid, "<Context:Library>");
        } else {
            Detail(c.avant, quand, 0, 1, 1, guid, "<Context:Library>");
        }
    }
    RazFilesAuDemarrage();
    n = 0;
    for (const Cas &c : cas) {
        const std::string guid = "GUID-" + std::to_string(++n);
        const std::string lu = std::string(c.fichier) == "065" ? StatutEntete(guid) : StatutDetail(guid);
        EXPECT_EQ(lu, c.apres) << c.fichier << " " << c.avant << " with detail " << c.detailOuvert;
    }
    // The open change's detail row in progress was put back to pending.
    EXPECT_EQ(StatutDetail("GUID-9"), "05");
    EXPECT_EQ(StatutDetail("GUID-8"), "05");
    EXPECT_TRUE(store_.errors.empty());
    EXPECT_EQ(Compte("Err:"), 0);
}

TEST_F(QueueResetTest, AClosedHeaderTakesItsHistoryWithItAnOpenOneKeepsIt)
{
    Entete("45", "20261201090000", "GUID-DONE", "<Context:Scheduler>");
    Detail("85", "20261201090000", 0, 1, 1, "GUID-DONE", "<Context:Scheduler>");
    Entete("45", "20261202090000", "GUID-OPEN", "<Context:Scheduler>");
    Detail("45", "20261202090000", 0, 1, 1, "GUID-OPEN", "<Context:Scheduler>");
    Entete("45", "20261203090000", "GUID-GONE", "<Context:Scheduler>");
    Entete("85", "20261203090000", "GUID-KEPT", "<Context:Scheduler>");
    for (const char *guid : {"GUID-DONE", "GUID-OPEN", "GUID-GONE"}) {
        Historique(guid, "000001");
        Historique(guid, "000002");
    }
    RazFilesAuDemarrage();
    EXPECT_EQ(StatutEntete("GUID-DONE"), "85");
    EXPECT_EQ(StatutEntete("GUID-OPEN"), "45");
    EXPECT_EQ(StatutEntete("GUID-GONE"), ""); // a done header held its new key
    std::vector<std::string> historiques;
    for (const GLIM067Record &r : LignesDuFichier<GLIM067Record>(67))
        historiques.push_back(codec::Lu(r.GUID));
    EXPECT_THAT(historiques, ElementsAre("GUID-OPEN", "GUID-OPEN"));
}

TEST_F(QueueResetTest, AHeaderWhoseRowsCannotBeReadStaysOpenWithItsHistory)
{
    Entete("45", "20261201090000", "GUID-OPEN", "<Context:Scheduler>");
    Detail("85", "20261201090000", 0, 1, 1, "GUID-OPEN", "<Context:Scheduler>");
    Detail("45", "20261201090000", 0, 1, 2, "GUID-OPEN", "<Context:Scheduler>", "01");
    Historique("GUID-OPEN", "000001");
    // The walk over the change's rows cannot read past the first one.
    const auto collisions = store_.failWith;
    store_.failWith = [&](const testing_codec::FakeCall &c) -> int16_t {
        return c.op == btrop::LireSuivant && c.noFic == 66 && c.keyNo == 1 ? 2 : collisions(c);
    };
    RazFilesAuDemarrage();
    store_.failWith = collisions;
    EXPECT_EQ(StatutEntete("GUID-OPEN"), "45");
    EXPECT_EQ(store_.Rows(67, 1).size(), 1u);
}

TEST_F(QueueResetTest, AHeaderThatCannotBeClosedKeepsItsHistoryAndTheOthersAreStillClosed)
{
    for (const char *guid : {"GUID-A", "GUID-B"}) {
        Entete("45", guid == std::string("GUID-A") ? "20261201090000" : "20261202090000", guid, "<Context:Scheduler>");
        Historique(guid, "000001");
    }
    const auto collisions = store_.failWith;
    store_.failWith = [&](const testing_codec::FakeCall &c) -> int16_t {
        return c.op == btrop::MettreAJour && c.noFic == 65 && codec::Lu(codec::LireBuffer065().GUID) == "GUID-A"
                   ? 80
                   : collisions(c);
    };
    RazFilesAuDemarrage();
    store_.failWith = collisions;
    EXPECT_EQ(StatutEntete("GUID-A"), "45");
    EXPECT_EQ(StatutEntete("GUID-B"), "85");
    std::vector<std::string> historiques;
    for (const GLIM067Record &r : LignesDuFichier<GLIM067Record>(67))
        historiques.push_back(codec::Lu(r.GUID));
    EXPECT_THAT(historiques, ElementsAre("GUID-A"));
}

TEST_F(QueueResetTest, AHeaderThatWouldCollideIsDeletedAndTheDoneOneKept)
{
    Entete("45", "20261201090000", "GUID-A", "<Context:Library>");
    Entete("85", "20261201090000", "GUID-B", "<Context:Library>");
    Entete("50", "20261202090000", "GUID-C", "<Context:Library>");
    RazFilesAuDemarrage();
    EXPECT_EQ(StatutEntete("GUID-A"), "");
    EXPECT_EQ(StatutEntete("GUID-B"), "85");
    EXPECT_EQ(StatutEntete("GUID-C"), "90"); // the pass goes on
    EXPECT_EQ(Compte("Err: GLIM065: Duplicate Key: 8520261201090000"), 1);
    EXPECT_EQ(Compte("Err: GLIM065: Source Key: 4520261201090000"), 1);
    EXPECT_EQ(Compte("Err:"), 2);
    EXPECT_EQ(state::Frm_Main.ListeIncidents.ListCount(), 2);
}

TEST_F(QueueResetTest, ADetailRowThatCollidesIsReportedAndTheRowsAfterItAreStillReset)
{
    // Row 45 would become 05, which a pending row of the same moment holds.
    Detail("05", "20261201090000", 0, 1, 1, "GUID-P", "<Context:Library>");
    Detail("45", "20261201090000", 0, 1, 1, "GUID-Q", "<Context:Library>");
    Detail("46", "20261201090000", 0, 1, 2, "GUID-R", "<Context:Library>");
    Detail("70", "20261203090000", 1, 1, 1, "GUID-S", "<Context:Library>");
    RazFilesAuDemarrage();
    EXPECT_EQ(StatutDetail("GUID-P"), "05");
    EXPECT_EQ(StatutDetail("GUID-Q"), "05"); // kept, under another NN
    EXPECT_EQ(StatutDetail("GUID-R"), "06");
    EXPECT_EQ(StatutDetail("GUID-S"), "30");
    EXPECT_EQ(Details().size(), 4u);
    EXPECT_EQ(Compte("Duplicate GLIMx66: 0520261201090000"), 1);
}

// A row in progress that cannot be put back (the disk refuses the write)
// keeps a deadline: once it falls, the row is put back and goes again,
// without another restart.
TEST_F(QueueResetTest, ARowThatCannotBePutBackKeepsADeadline)
{
    Detail("45", "20261201090000", 0, 1, 1, "GUID-Q", "<Context:Library>");
    const auto collisions = store_.failWith;
    store_.failWith = [&](const testing_codec::FakeCall &c) -> int16_t {
        return c.op == btrop::MettreAJour && c.noFic == 66 ? 18 : collisions(c);
    };
    RazFilesAuDemarrage();
    store_.failWith = collisions;
    EXPECT_EQ(StatutDetail("GUID-Q"), "45");
    const engine::CleLigne l{"GUID-Q", 0, 1, 1};
    EXPECT_TRUE(engine::LivraisonsMoteur().StatutAReecrire(l));
    EXPECT_GE(engine::LivraisonsMoteur().ProchaineEcheance(TickCountMilliSec()), 0) << "the row has a deadline";
    engine::LivraisonsMoteur().ToutOublier();
}

TEST_F(QueueResetTest, EmptyFilesLogNothing)
{
    const int avant = NbLignes();
    RazFilesAuDemarrage();
    EXPECT_EQ(NbLignes(), avant);
    EXPECT_TRUE(store_.errors.empty());
    // One read of each file, from the lower key of its range.
    ASSERT_EQ(store_.calls.size(), 2u);
    EXPECT_EQ(store_.calls[0].noFic, 65);
    EXPECT_EQ(store_.calls[1].noFic, 66);
    EXPECT_EQ(store_.calls[0].key, std::string("40") + std::string(16, '\0'));
}

} // namespace
