// The library, player, advertising and FTP contexts by name: each is
// registered under its sender name, pads an identifier shorter than its key
// with blanks (so its delete orders name that one object, never a prefix of
// others), and refuses only a blank one or one longer than its key.
#include "Sequences.h"

#include "contexts/Lib_Contexte.h"

using namespace testing_contexts;
using namespace contexts;

namespace {

struct Identifiant {
    const char *nom;
    engine::ContexteEnvoi contexte;
    size_t largeur;
    size_t largeurMax = 0; // a longer key also taken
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
    {"Library_51_CommercialId", Library_51_CommercialId, 8},
    {"Library_52_SecteurId", Library_52_SecteurId, 10},
    {"Library_53_ClientId", Library_53_ClientId, 8},
    {"Library_54_ProduitId", Library_54_ProduitId, 10},
    {"Library_55_CampagneId", Library_55_CampagneId, 6},
    {"Library_56_MessageId", Library_56_MessageId, 8},
    {"Library_57_SpotId", Library_57_SpotId, 8},
    {"Library_58_PromotionId", Library_58_PromotionId, 6, 8},
    {"Library_59_CanevasId", Library_59_CanevasId, 8},
    {"ToolsFTP_22_SongId", ToolsFTP_22_SongId, 8},
    {"ToolsFTP_38_FTPId", ToolsFTP_38_FTPId, 8},
    {"Library_01_SongId", Library_01_SongId, 8},
};

class ContextIdentifiers : public SequencesTest {
protected:
    std::vector<int16_t> Fichiers() const override
    {
        return {1,  2,  3,  4,  5,  6,  7,  18, 20, 21, 22, 23, 24, 25, 26, 27,
                29, 30, 31, 32, 36, 38, 39, 43, 44, 45, 47, 48, 53, 54, 57, 58};
    }
};

} // namespace

TEST(InstallerContextes, RegistersEveryLibraryAndPlayerContextByItsSenderName)
{
    InstallerContextes();
    for (const Identifiant &c : kContextes)
        EXPECT_EQ(engine::ContexteNomme(c.nom), c.contexte) << c.nom;
}

TEST_F(ContextIdentifiers, AShortIdentifierIsPaddedToItsKeyAndOnlyABlankOrLongerOneIsRefused)
{
    for (const Identifiant &c : kContextes)
        for (int16_t op : {2, 3, 4}) {
            engine::AppelContexte appel;
            // Stored keys are blank-padded: the short identifier names one object
            // (of either width, when the context takes two).
            for (const size_t largeur : {c.largeur, c.largeurMax}) {
                if (largeur == 0)
                    continue;
                const std::string nom = std::string(c.nom) + " " + std::to_string(op) + " " + std::to_string(largeur);
                ViderLog();
                const std::string court = std::string(largeur - 1, 'X');
                appel = Lancer(c.contexte, op, court);
                EXPECT_FALSE(appel.Abandon) << nom;
                ASSERT_FALSE(envoi.envois.empty()) << nom;
                EXPECT_EQ(envoi.envois.back().OP, "20") << nom;
                EXPECT_FALSE(LogContient("Err:")) << nom << ::testing::PrintToString(LignesLog());
                // No bound is the short identifier itself; those that hold it whole end with
                // the padding blank (a key shorter than the identifier takes its first characters).
                for (const Datagramme &d : envoi.envois)
                    if (d.OP == "04")
                        EXPECT_TRUE(d.Texte.find(":" + court + ">") == std::string::npos &&
                                    (d.Texte.find("X >") != std::string::npos || d.Texte.find(court) == std::string::npos))
                            << nom << " " << d.Texte;
            }
            const std::string nom = std::string(c.nom) + " " + std::to_string(op);
            const size_t plusLongue = std::max(c.largeur, c.largeurMax) + 1;
            for (const std::string &cle : {std::string(c.largeur, ' '), std::string(plusLongue, 'X')}) {
                ViderLog();
                appel = Lancer(c.contexte, op, cle);
                EXPECT_TRUE(envoi.envois.empty()) << nom;
                EXPECT_FALSE(appel.Abandon) << nom;
                EXPECT_TRUE(LogContient("Err: " + std::string(c.nom) + ": key blank or longer than " +
                                        std::to_string(plusLongue - 1) + " characters, change not sent"))
                    << nom;
            }
        }
}
