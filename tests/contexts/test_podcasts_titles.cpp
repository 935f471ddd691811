// The podcast programme, podcast article and title contexts: golden
// sequences, the title's sheet, a failed image that stops the article, and
// record manager errors that are reported while the change still closes.
#include "Sequences.h"

#include "contexts/Lib_Contexte.h"

using namespace testing_contexts;
using contexts::Library_12_EmissionId;
using contexts::Library_13_ArticleId;
using contexts::Library_48_TitleId;

namespace {

// Programmes with their neighbours, an article with an image and one
// without, an image of a programme, and a title.
class PodcastsAndTitles : public SequencesTest {
protected:
    // Replaces the base list: programmes, articles, images and titles are enough for these three
    // contexts.
    std::vector<int16_t> Fichiers() const override { return {43, 44, 45, 48}; }
    void SetUp() override
    {
        SequencesTest::SetUp();
        for (const char *r : {"EMI00000", "EMI00001", "EMI00002"})
            Inserer(43, Ligne(43, {{1, r}}));
        for (const char *r : {"ART00000", "ART00001", "ART00002"})
            Inserer(44, Ligne(44, {{1, r}}));
        // An image is stored under the key of what it belongs to, an article or a programme.
        // ART00002 has none, which gives the article without image.
        for (const char *r : {"ART00001", "EMI00001"})
            Inserer(45, Ligne(45, {{1, r}}));
        for (const char *r : {"TIT00000", "TIT00001", "TIT00002"})
            Inserer(48, Ligne(48, {{1, r}}));
    }
};

} // namespace

TEST_F(PodcastsAndTitles, GoldenSequences)
{
    // The image goes before its article, for rows and for orders alike. Deleting a programme also
    // sends orders for GLIM044 and GLIM045 under the programme's key, but operation 2 sends the
    // programme's row alone, although EMI00001 has an image.
    Verifier({
        {"programme, operation 2", Library_12_EmissionId, 2, "EMI00001", {"02 043 EMI00001"}},
        {"programme, operation 4", Library_12_EmissionId, 4, "EMI00001",
         {Ordre("043", "EMI00001"), Ordre("044", "EMI00001"), Ordre("045", "EMI00001")}},
        {"article with its image, operation 3", Library_13_ArticleId, 3, "ART00001",
         {"03 045 ART00001", "03 044 ART00001"}},
        {"article without image, operation 2", Library_13_ArticleId, 2, "ART00002", {"02 044 ART00002"}},
        {"article, operation 4", Library_13_ArticleId, 4, "ART00001",
         {Ordre("045", "ART00001"), Ordre("044", "ART00001")}},
        {"title, operation 2", Library_48_TitleId, 2, "TIT00001", {"02 048 TIT00001"}},
        {"title missing, operation 2", Library_48_TitleId, 2, "TIT00009", {}},
        {"title, operation 4", Library_48_TitleId, 4, "TIT00001", {Ordre("048", "TIT00001")}},
        {"title, other operation", Library_48_TitleId, 9, "TIT00001", {}},
    });
}

TEST_F(PodcastsAndTitles, TheTitleJournalsOnTheArtistSheetThePodcastsOnDivers)
{
    // sites joins the call-site letters in sending order, so it checks both which places sent a
    // message and their sequence: "CD" is the image's row, then the article's.
    const struct {
        engine::ContexteEnvoi contexte;
        int16_t operation;
        const char *cle;
        int16_t feuille;
        std::string sites;
    } cas[] = {
        {Library_48_TitleId, 2, "TIT00001", 3, "B"},     {Library_48_TitleId, 4, "TIT00001", 3, "A"},
        {Library_12_EmissionId, 4, "EMI00001", 9, "ABC"}, {Library_12_EmissionId, 2, "EMI00001", 9, "D"},
        {Library_13_ArticleId, 4, "ART00001", 9, "AB"},   {Library_13_ArticleId, 2, "ART00001", 9, "CD"},
    };
    for (const auto &c : cas) {
        journal.lignes.clear();
        Lancer(c.contexte, c.operation, c.cle);
        std::string sites;
        // Skips the begin and the end. Writing i + 1 < size, not i < size - 1, keeps the unsigned
        // subtraction from wrapping when nothing was sent.
        for (size_t i = 1; i + 1 < envoi.envois.size(); ++i) {
            sites += envoi.envois[i].Appelant.substr(envoi.envois[i].Appelant.rfind(':') + 1);
            EXPECT_EQ(std::stoi(envoi.envois[i].NoSheet), c.feuille) << c.cle;
            EXPECT_EQ(envoi.envois[i].NoTab, "02") << c.cle;
        }
        EXPECT_EQ(sites, c.sites) << c.cle << " " << c.operation;
        // One journal line for each datagram, begin and end included; without this the loop below
        // would pass on an empty journal.
        ASSERT_EQ(journal.lignes.size(), envoi.envois.size());
        for (const LigneJournal &j : journal.lignes)
            EXPECT_EQ(std::make_pair(j.NoTab, j.NoSheet), std::make_pair(int16_t(0), c.feuille)) << c.cle;
    }
}

TEST_F(PodcastsAndTitles, AFailedImageStopsTheArticle)
{
    envoi.echecs = {2};
    const engine::AppelContexte appel = Lancer(Library_13_ArticleId, 2, "ART00001");
    // The image is the second datagram, after the begin. The article's row and the end are both
    // held back, so the article does not go without its image.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "02 045 ART00001"}));
    EXPECT_TRUE(appel.Abandon);
    EXPECT_TRUE(LogContient("Library_13_ArticleId: Abandon = True"));
}

TEST_F(PodcastsAndTitles, ARecordManagerErrorIsReportedAndAWalksErrorFailsTheChange)
{
    // The difference lies in the kind of read. An error in a walk leaves unknown what was missed
    // and fails the change; an error in the title's single read is reported, and the change closes
    // with nothing in its bracket.
    const struct {
        int16_t noFic, op;
        engine::ContexteEnvoi contexte;
        const char *cle;
        std::vector<std::string> corps;
        bool abandon;
    } cas[] = {
        // The article's image walk fails: the article would arrive without its image.
        {45, btrop::LireSupOuEgal, Library_13_ArticleId, "ART00001", {}, true},
        // The title's read: nothing sent, but reported.
        {48, btrop::LireEgal, Library_48_TitleId, "TIT00001", {}, false},
    };
    for (const auto &c : cas) {
        // The spy lasts for one turn of the loop, so the errors it collects belong to this case
        // alone.
        MagasinEspion magasin(c.noFic, c.op, 2);
        const engine::AppelContexte appel = Lancer(c.contexte, 2, c.cle);
        std::vector<std::string> attendus{kBegin};
        attendus.insert(attendus.end(), c.corps.begin(), c.corps.end());
        // An abandoned change has no end to expect. Otherwise the end counts the messages of the
        // body, here 0.
        if (!c.abandon)
            attendus.push_back(Fin(c.corps.size()));
        EXPECT_EQ(envoi.Resumes(), attendus) << c.cle;
        EXPECT_EQ(appel.Abandon, c.abandon) << c.cle;
        // Reported exactly once, and stopping here if not keeps the next check from reading an
        // entry that does not exist.
        ASSERT_EQ(magasin.erreurs.size(), 1u) << c.cle;
        EXPECT_EQ(magasin.erreurs[0].substr(0, 7), "GLIM0" + std::to_string(c.noFic)) << c.cle;
    }
}
