// The FTP tool's contexts: a song with the detail rows of its transfer and
// every podcast article, a transfer and its deletion; golden sequences.
#include "Sequences.h"

#include "contexts/Lib_Contexte.h"

#include <gtest/gtest.h>

using namespace testing_contexts;
using namespace contexts;

namespace {

// A podcast song with one artist and a category (CATEG and CAT_2 rows), a row
// in each file of the song, two articles of it, and two transfers with
// detail rows.
class ToolsFTP : public SequencesTest {
protected:
    std::vector<int16_t> Fichiers() const override
    {
        std::vector<int16_t> f = SequencesTest::Fichiers();
        f.insert(f.end(), {38, 39});
        return f;
    }
    void SetUp() override
    {
        SequencesTest::SetUp();
        Inserer(22, Ligne(22, {{1, "MOR00001"}, {9, "ART01"}, {69, "CAT01"}, {459, "O"}}));
        Inserer(20, Ligne(20, {{1, "ART01"}}));
        for (const char *c : {"CATEGCAT01", "CAT_2CAT01"})
            Inserer(21, Ligne(21, {{1, c}}));
        Inserer(23, Ligne(23, {{1, "MOR00001P1"}}));
        Inserer(24, Ligne(24, {{1, "MOR00001C1"}}));
        Inserer(26, Ligne(26, {{1, "MOR00001S1"}}));
        Inserer(29, Ligne(29, {{1, "K000001"}, {11, "MOR00001"}}));
        Inserer(31, Ligne(31, {{1, "MOR00001001"}}));
        Inserer(32, Ligne(32, {{1, "MOR0000101"}}));
        for (const char *a : {"ART000012024010100000MOR00001", "ART000022024030100000MOR00001",
                              "ART000042025010100000MOR00002"})
            Inserer(44, Ligne(44, {{1, a}}));
        for (const char *t : {"DL000001", "DL000002"})
            Inserer(38, Ligne(38, {{1, t}}));
        for (const char *d : {"DL000001B", "DL000002A", "DL000001A"})
            Inserer(39, Ligne(39, {{1, d}}));
    }
    engine::AppelContexte Morceau(int16_t op, const std::string &transfert)
    {
        envoi.envois.clear();
        ViderLog();
        engine::AppelContexte appel = Appel(op, "MOR00001");
        appel.CleDL = transfert;
        ToolsFTP_22_SongId(appel);
        return appel;
    }
};

std::vector<std::string> MorceauAttendu(int16_t op, const std::vector<std::string> &transfert)
{
    const std::string o = "0" + std::to_string(op);
    std::vector<std::string> r{
        kBegin,
        o + " 022 MOR00001ART01",
        o + " 020 ART01",
        // The CATEG row only.
        o + " 021 CATEGCAT01",
        Ordre("023", "MOR00001"),
        o + " 023 MOR00001P1",
        o + " 024 MOR00001C1",
        o + " 026 MOR00001S1",
        Ordre("029", "MOR00001", 2),
        o + " 029 K000001   MOR00001",
        Ordre("031", "MOR00001"),
        o + " 031 MOR00001001",
        Ordre("032", "MOR00001"),
        o + " 032 MOR0000101",
    };
    r.insert(r.end(), transfert.begin(), transfert.end());
    // Every article of the song, the later in key 1 first.
    r.insert(r.end(), {o + " 044 ART000022024030100000MOR00001", o + " 044 ART000012024010100000MOR00001"});
    r.push_back(Fin(r.size() - 1));
    return r;
}

} // namespace

TEST_F(ToolsFTP, TheSongGoesWithTheDetailRowsOfItsTransferAndEveryArticle)
{
    for (int16_t op : {2, 3}) {
        const engine::AppelContexte appel = Morceau(op, "DL000001");
        const std::string o = "0" + std::to_string(op);
        EXPECT_EQ(envoi.Resumes(),
                  MorceauAttendu(op, {Ordre("039", "DL000001"), o + " 039 DL000001A", o + " 039 DL000001B"}))
            << op;
        EXPECT_FALSE(appel.Abandon);
        EXPECT_EQ(envoi.envois.front().Appelant, "Lib_Contexte:ToolsFTP_22_SongId>Lib_Contexte:TransactionBegin:A");
    }
}

TEST_F(ToolsFTP, WithoutATransferNoDetailRowIsTouched)
{
    for (const char *transfert : {"", "        "}) {
        const engine::AppelContexte appel = Morceau(3, transfert);
        EXPECT_EQ(envoi.Resumes(), MorceauAttendu(3, {})) << "[" << transfert << "]";
        EXPECT_FALSE(appel.Abandon);
    }
}

TEST_F(ToolsFTP, AShortTransferIsPaddedToItsIdentifierAndALongerOneIsNeverSent)
{
    // Padded, its order names that one transfer's detail rows, none of DL000001's or DL000002's.
    engine::AppelContexte appel = Morceau(2, "DL00000");
    EXPECT_EQ(envoi.Resumes(), MorceauAttendu(2, {Ordre("039", "DL00000 ")}));
    EXPECT_FALSE(appel.Abandon);
    appel = Morceau(2, "DL0000011");
    EXPECT_TRUE(envoi.envois.empty());
    EXPECT_FALSE(appel.Abandon);
    EXPECT_TRUE(LogContient("Err: ToolsFTP_22_SongId: transfer identifier longer than 8 characters, change not sent "
                            "|DLsId: DL0000011"));
}

TEST_F(ToolsFTP, AMissingSongClosesWithAnEmptyBracketAndADeletionSendsOnlyTheBracket)
{
    // Departure on purpose: giving up would send a change of a song that is gone again for ever.
    Verifier({
        {"missing song", ToolsFTP_22_SongId, 3, "MOR00009", {}},
        {"delete", ToolsFTP_22_SongId, 4, "MOR00001", {}},
        {"other operation", ToolsFTP_22_SongId, 7, "MOR00001", {}},
    });
    EXPECT_TRUE(LogContient("Warning: ToolsFTP_22_SongId: GLIM022 not found |Cle: MOR00009"));
    EXPECT_FALSE(LogContient("Abandon"));
}

TEST_F(ToolsFTP, TheLookupsOfTheSongsRowsReportNoStatusButTheSongRowDoes)
{
    for (int16_t fic : {20, 21, 24}) {
        MagasinEspion magasin(fic, 5, 6);
        const engine::AppelContexte appel = Morceau(2, "DL000001");
        EXPECT_TRUE(magasin.erreurs.empty()) << fic;
        EXPECT_FALSE(appel.Abandon) << fic;
        EXPECT_EQ(envoi.envois.size(), 19u) << fic;
    }
    MagasinEspion magasin(22, 5, 6);
    const engine::AppelContexte appel = Morceau(2, "DL000001");
    EXPECT_EQ(magasin.erreurs, std::vector<std::string>{"GLIM022 Lib_Contexte:ToolsFTP_22_SongId"});
    EXPECT_TRUE(appel.Abandon);
}

TEST_F(ToolsFTP, AFailedDetailRowEndsItsWalkAndTheChange)
{
    // Sends: begin and 13 rows and orders of the song, the GLIM039 order, then its first row fails.
    envoi.echecs = {16};
    const engine::AppelContexte appel = Morceau(2, "DL000001");
    const std::vector<std::string> r = envoi.Resumes();
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(r.back(), "02 039 DL000001A");
    EXPECT_TRUE(appel.Abandon);
    EXPECT_TRUE(LogContient("ToolsFTP_22_SongId: Abandon = True"));
}

TEST_F(ToolsFTP, ATransferIsSentOrDeletedWithItsDetailRowsFirst)
{
    Verifier({
        {"insert", ToolsFTP_38_FTPId, 2, "DL000001", {"02 038 DL000001"}},
        {"update", ToolsFTP_38_FTPId, 3, "DL000002", {"03 038 DL000002"}},
        {"missing", ToolsFTP_38_FTPId, 2, "DL000009", {}},
        {"delete", ToolsFTP_38_FTPId, 4, "DL000001", {Ordre("039", "DL000001"), Ordre("038", "DL000001")}},
        {"other operation", ToolsFTP_38_FTPId, 5, "DL000001", {}},
    });
}

