// The song context when the record manager answers with an error: the song
// row gives up, a lookup goes on with its next item, a walk ends and fails
// the change, which goes whole once the read works again.
#include "ContextFixture.h"

#include "contexts/Lib_Contexte.h"

#include <gtest/gtest.h>

using namespace testing_contexts;

namespace {

class SongReadErrors : public ContexteTest {
protected:
    void SetUp() override
    {
        ContexteTest::SetUp();
        Inserer(22, Ligne(22, {{1, "MOR00001"}, {9, "ART01"}, {14, "ART02"}}));
        for (const char *a : {"ART01", "ART02"})
            Inserer(20, Ligne(20, {{1, a}}));
        for (const char *p : {"MOR00001P1", "MOR00001P2"})
            Inserer(23, Ligne(23, {{1, p}}));
        Inserer(24, Ligne(24, {{1, "MOR00001C1"}}));
    }
    std::vector<std::string> Lignes() const
    {
        std::vector<std::string> r = envoi.Resumes();
        // Every song row and order between the bracket, in short.
        std::vector<std::string> l;
        for (const std::string &s : r)
            l.push_back(s.substr(0, 6));
        return l;
    }
};

} // namespace

TEST_F(SongReadErrors, EachKindOfStepMeetsAnErrorAsItsRuleSays)
{
    const struct {
        const char *nom;
        int16_t noFic;
        int16_t op;
        std::vector<std::string> envoyes;
        bool abandon;
    } cas[] = {
        // The song row unreadable: the context gives up, nothing more is sent.
        {"song", 22, btrop::LireEgal, {"19 ---"}, true},
        // Each artist lookup reported, the steps go on.
        {"artists", 20, btrop::LireEgal,
         {"19 ---", "02 022", "04 023", "02 023", "02 023", "02 024", "04 029", "04 031", "04 032", "20 ---"}, false},
        // The pile walk ends after its first row and fails the change: the target
        // would otherwise apply the song without its other piles.
        {"piles", 23, btrop::LireSuivant, {"19 ---", "02 022", "02 020", "02 020", "04 023", "02 023"}, true},
        // The sound rows likewise.
        {"sounds", 26, btrop::LireEgal,
         {"19 ---", "02 022", "02 020", "02 020", "04 023", "02 023", "02 023", "02 024"}, true},
    };
    for (const auto &c : cas) {
        envoi.envois.clear();
        ViderLog();
        MagasinEspion magasin(c.noFic, c.op, 22);
        engine::AppelContexte appel = Appel(2, "MOR00001");
        contexts::Library_01_SongId(appel);
        EXPECT_EQ(Lignes(), c.envoyes) << c.nom;
        EXPECT_EQ(appel.Abandon, c.abandon) << c.nom;
        EXPECT_FALSE(magasin.erreurs.empty()) << c.nom;
        EXPECT_EQ(LogContient("Err: Library_01_SongId: Abandon Set to True :A"), c.abandon) << c.nom;
    }
}

TEST_F(SongReadErrors, AChangeFailedByAWalksReadErrorGoesWholeWhenTriedAgain)
{
    const std::vector<std::string> entier{"19 ---", "02 022", "02 020", "02 020", "04 023", "02 023", "02 023",
                                          "02 024", "04 029", "04 031", "04 032", "20 ---"};
    {
        MagasinEspion magasin(23, btrop::LireSuivant, 2);
        engine::AppelContexte appel = Appel(2, "MOR00001");
        contexts::Library_01_SongId(appel);
        EXPECT_TRUE(appel.Abandon);
        EXPECT_TRUE(appel.RefsEnvoyees.empty());
    }
    envoi.envois.clear();
    engine::AppelContexte appel = Appel(2, "MOR00001");
    contexts::Library_01_SongId(appel);
    EXPECT_EQ(Lignes(), entier);
    EXPECT_FALSE(appel.Abandon);
    EXPECT_EQ(envoi.envois.back().Texte, "<Response:127.0.0.2:196><NbMessages:10><Ref:R7-1>");
}
