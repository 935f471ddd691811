// The library and player contexts by name: each is registered under its
// sender name, and none sends a change whose identifier is shorter than the
// key it names (its delete order would reach other objects' rows).
#include "Sequences.h"

#include "contexts/Lib_Contexte.h"

using namespace testing_contexts;
using namespace contexts;

namespace {

struct Identifiant {
    const char *nom;
    engine::ContexteEnvoi contexte;
    size_t largeur;
};

const Identifiant kContextes[] = {
    {"Library_02_SongId_Pointeurs", Library_02_SongId_Pointeurs, 8},
    {"Library_03_ArtisteId", Library_03_ArtisteId, 5},
    {"Library_04_00_CategorieId", Library_04_00_CategorieId, 5},
    {"Library_05_SujetId", Library_05_SujetId, 5},
    {"Library_06_HorlogeId", Library_06_HorlogeId, 5},
    {"Library_07_SqueletteId", Library_07_SqueletteId, 5},
    {"Library_08_SemaineId", Library_08_SemaineId, 5},
    {"Library_09_DiversId", Library_09_DiversId, 10},
    {"Library_10_SponsorId", Library_10_SponsorId, 5},
    {"Library_11_SponsorDetailId", Library_11_SponsorDetailId, 10},
    {"Library_12_EmissionId", Library_12_EmissionId, 8},
    {"Library_13_ArticleId", Library_13_ArticleId, 8},
    {"Library_48_TitleId", Library_48_TitleId, 8},
    {"Player_18_LogPubId", Player_18_LogPubId, 14},
    {"Player_20_ArtisteId", Player_20_ArtisteId, 5},
    {"Player_22_SongId", Player_22_SongId, 8},
    {"Player_47_HistoDiffId", Player_47_HistoDiffId, 11},
    {"Player_57_RealScheduleId", Player_57_RealScheduleId, 16},
    {"Player_58_RealHistoSongId", Player_58_RealHistoSongId, 16},
};

class ContextIdentifiers : public SequencesTest {
protected:
    std::vector<int16_t> Fichiers() const override { return {}; }
};

} // namespace

TEST(InstallerContextes, RegistersEveryLibraryAndPlayerContextByItsSenderName)
{
    InstallerContextes();
    for (const Identifiant &c : kContextes)
        EXPECT_EQ(engine::ContexteNomme(c.nom), c.contexte) << c.nom;
}

TEST_F(ContextIdentifiers, AnIdentifierShorterThanItsKeyIsNeverSent)
{
    for (const Identifiant &c : kContextes)
        for (int16_t op : {2, 3, 4}) {
            ViderLog();
            const engine::AppelContexte appel = Lancer(c.contexte, op, std::string(c.largeur - 1, 'X'));
            EXPECT_TRUE(envoi.envois.empty()) << c.nom << " " << op;
            EXPECT_FALSE(appel.Abandon) << c.nom << " " << op;
            EXPECT_TRUE(LogContient("Err: " + std::string(c.nom) + ": key blank or shorter than " +
                                    std::to_string(c.largeur) + " characters"))
                << c.nom << " " << op;
        }
}
