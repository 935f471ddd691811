// The dispatch table: which sender, key and extra argument each Context and
// SubContext give, the id check, the Planner's station test, the song list.
#include "SourceFixture.h"

#include "engine/ContextDispatch.h"

#include <optional>

using namespace engine;

namespace {

// The stand-in context: records its call and sends what the test scripts.
struct Enregistrement {
    // Set from the name in kNoms at the function's own index, so a test can tell which context the
    // dispatcher picked.
    std::string Envoi;
    AppelContexte Appel;
};
// These two are globals because a context is registered as a plain function pointer and has no
// object to keep state in. The fixture's constructor resets both before each test.
std::vector<Enregistrement> appels;
bool abandonScripte = false;

template <int N>
void Enregistre(AppelContexte &a);

// The position here is the template argument N of Enregistre, and InscrireTous takes its count
// from the array size, so a new name is registered without further change. A context the table
// knows but this list leaves out, such as Library_03_ArtisteId, has no function:
// UnContexteNonConstruitLaisseLaLigneEnAttente relies on that.
const char *kNoms[] = {"Library_01_SongId", "Library_02_SongId_Pointeurs", "Library_04_01_Categorie_Stack",
                       "Library_09_DiversId", "Library_56_MessageId", "Scheduler_01_Scheduler",
                       "Planner_01_Planner", "Player_22_SongId", "ToolsFTP_22_SongId",
                       "ToolsGIE_12_13_14_SuppressionCampagne", "Library_58_PromotionId"};

// Each N gives a distinct function, which is how a bare pointer still knows the name it answers
// for.
template <int N>
void Enregistre(AppelContexte &a)
{
    a.Abandon = abandonScripte;
    // With RefBase "R1" this gives "R1-1", which TableDispatch then expects back in the
    // dispatcher's result.
    a.RefsEnvoyees.push_back(a.RefBase + "-1");
    appels.push_back({kNoms[N], a});
}

// The fold over the comma operator makes one DefinirContexte call per index, in order from 0 to 10
// for the eleven names.
template <int... I>
void InscrireTous(std::integer_sequence<int, I...>)
{
    (DefinirContexte(kNoms[I], &Enregistre<I>), ...);
}

class DispatchTest : public SourceTest {
protected:
    // The registered contexts, the recorded calls and the list of transferred songs outlive a test
    // object, so they are put back to a known state here and no test depends on the one before it.
    DispatchTest()
    {
        appels.clear();
        abandonScripte = false;
        InscrireTous(std::make_integer_sequence<int, std::size(kNoms)>{});
        ViderListeMorceauxTransferes();
    }

    // Builds a queue row whose song list, download key and operation are read out of the data text
    // itself, so a case only has to write its tags. The source station defaults to 1 because the
    // Planner does not send for a source of 0.
    static ValeursLigne Ligne(std::string ctx, std::string sub, std::string data, int16_t src = 1)
    {
        ValeursLigne v;
        v.NoTandrel = 2;
        v.Operation = static_cast<int16_t>(std::atoi(ExtraireBalise(data, "<OP:", "0").c_str()));
        v.Context = std::move(ctx);
        v.SubContext = std::move(sub);
        v.ListeSongs = ExtraireBalise(data, "<SongsId:", "");
        v.CleDL = ExtraireBalise(data, "<DLsId:", "");
        // Moved only after the three tag reads above; any earlier and they would search an emptied
        // string.
        v.Data = std::move(data);
        // Uses the row's own fields because ctx and sub have been moved from by now.
        v.GUID = "G-" + v.Context + "-" + v.SubContext;
        v.NoStationSource = src;
        v.NoStationCible = 4;
        v.AdresseReponse = "10.0.0.1:196";
        v.AdresseCible = "10.0.0.9";
        v.PortCible = 200;
        return v;
    }
};

struct CasTable {
    const char *nom;
    const char *ctx, *sub, *data;
    // Left empty, the test wants no context called and any issue other than Envoye, without
    // telling the possible reasons apart.
    std::optional<std::string> envoi; // nothing: no call
    // One column serves both kinds of extra argument, since the test compares the song list and
    // the download key joined together. A case should fill just one of them: Stack gives "1,2,"
    // and FtpSong gives "DL9".
    std::string cle, extra;           // key; song list or download key
};

class TableDispatch : public DispatchTest, public ::testing::WithParamInterface<CasTable> {};

TEST_P(TableDispatch, ChoisitEnvoiCleEtArgument)
{
    const CasTable &c = GetParam();
    const ResultatDispatch r = DispatchContexte(Ligne(c.ctx, c.sub, c.data), "R1");
    if (!c.envoi) {
        EXPECT_TRUE(appels.empty());
        EXPECT_NE(r.Issue, IssueDispatch::Envoye);
        return;
    }
    // Fatal on purpose: the checks below index appels[0], which does not exist when nothing was
    // called.
    ASSERT_EQ(appels.size(), 1u);
    EXPECT_EQ(r.Issue, IssueDispatch::Envoye);
    EXPECT_EQ(appels[0].Envoi, *c.envoi);
    EXPECT_EQ(appels[0].Appel.Cle, c.cle);
    EXPECT_EQ(appels[0].Appel.ListeSongs + appels[0].Appel.CleDL, c.extra);
    EXPECT_EQ(appels[0].Appel.NoTandrel, 2);
    EXPECT_EQ(appels[0].Appel.NoStationCible, 4);
    EXPECT_EQ(appels[0].Appel.RefBase, "R1");
    EXPECT_EQ(r.RefsEnvoyees, std::vector<std::string>{"R1-1"});
}

// The cases fix the matching rules. Letter case is ignored ("sOnGiD") but a leading blank in the
// subcontext is not. An id of blanks alone stops the send, while blanks around a real id reach the
// key unchanged (" 34 "). Voix and Exclusion add a prefix, with a blank in "VOIX 7" and none in
// "EXCLU12". Scheduler is called for any subcontext with an empty key. The first field becomes the
// test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, TableDispatch,
    ::testing::Values(
        CasTable{"SongCapitales", "LIBRARY", "SONGID", "<SongId:345>", "Library_01_SongId", "345", ""},
        CasTable{"SongMelange", "library", "sOnGiD", "<SongId:345>", "Library_01_SongId", "345", ""},
        CasTable{"EspaceDevant", "Library", " SongId", "<SongId:345>", std::nullopt, "", ""},
        CasTable{"Production", "Production", "SongId", "<SongId:9>", "Library_01_SongId", "9", ""},
        CasTable{"Pointeurs", "Library", "Pointeurs", "<SongId:77><Pointeurs:5>", "Library_02_SongId_Pointeurs",
                 "77", ""},
        CasTable{"Stack", "Library", "CategorieStack", "<CategorieStack:C1><SongsId:1,2,>",
                 "Library_04_01_Categorie_Stack", "C1", "1,2,"},
        CasTable{"Message", "Library", "MessageId", "<MessageId:M><SongsId:S,>", "Library_56_MessageId", "M",
                 "S,"},
        CasTable{"Promotion", "Library", "PromotionId", "<PromotionId:P><SongsId:S,>", "Library_58_PromotionId",
                 "P", "S,"},
        CasTable{"Voix", "Library", "VoixId", "<VoixId:7>", "Library_09_DiversId", "VOIX 7", ""},
        CasTable{"Exclusion", "Production", "ExclusionId", "<ExclusionId:12>", "Library_09_DiversId", "EXCLU12",
                 ""},
        CasTable{"IdAvecEspaces", "Library", "SongId", "<SongId: 34 >", "Library_01_SongId", " 34 ", ""},
        CasTable{"IdBlanc", "Library", "SongId", "<SongId:   >", std::nullopt, "", ""},
        CasTable{"PlayerSong", "Player", "SongId", "<SongId:5>", "Player_22_SongId", "5", ""},
        CasTable{"FtpSong", "ToolsFTP", "SongId", "<SongId:5><DLsId:DL9>", "ToolsFTP_22_SongId", "5", "DL9"},
        CasTable{"GieVide", "ToolsGIE", "SuppressionCampagne", "<SuppressionCampagne:>", std::nullopt, "", ""},
        CasTable{"Gie", "ToolsGIE", "SuppressionCampagne", "<SuppressionCampagne:42>",
                 "ToolsGIE_12_13_14_SuppressionCampagne", "42", ""},
        CasTable{"SchedulerVide", "Scheduler", "nimporte", "", "Scheduler_01_Scheduler", "", ""},
        CasTable{"ToolsData", "ToolsData", "X", "<X:1>", std::nullopt, "", ""},
        CasTable{"ToolsVT", "ToolsVT", "X", "<X:1>", std::nullopt, "", ""},
        CasTable{"Inconnu", "Autre", "SongId", "<SongId:1>", std::nullopt, "", ""}),
    [](const auto &info) { return std::string(info.param.nom); });

TEST_F(DispatchTest, SchedulerEtPlannerRecoiventDateEtHeures)
{
    DispatchContexte(Ligne("Scheduler", "", "<Date:20261214><HeureInf:08><HeureSup:10>"), "R");
    ASSERT_EQ(appels.size(), 1u);
    EXPECT_EQ(appels[0].Appel.Date, "20261214");
    // The hours travel as text, so "08" keeps its leading zero.
    EXPECT_EQ(appels[0].Appel.HeureInf, "08");
    EXPECT_EQ(appels[0].Appel.HeureSup, "10");
}

// The row's target station is 4, and it is the third character that decides: "0010" and "0020" are
// sent, "0000" and "00A0" are not, and "01" is too short to have one. The last case marks every
// position and is still held back because its source is 0.
TEST_F(DispatchTest, PlannerSeulementVersUneStationMarqueeParUnChiffre)
{
    struct {
        const char *stations;
        int16_t source;
        bool envoye;
    } cas[] = {{"0010", 3, true}, {"0020", 3, true}, {"0000", 3, false}, {"00A0", 3, false},
               {"01", 3, false},  {"", 3, false},    {"1111", 0, false}};
    for (const auto &c : cas) {
        // Seven dispatches share one test, so the record is emptied to make each count 0 or 1.
        appels.clear();
        DispatchContexte(Ligne("Planner", "", std::string("<Stations:") + c.stations + "><Date:D>", c.source), "R");
        EXPECT_EQ(appels.size(), c.envoye ? 1u : 0u) << c.stations << " " << c.source;
    }
}

TEST_F(DispatchTest, IdCheckSelonLaRegleDeLaLigne)
{
    // The flag vide is true when the row needs an id and finds it missing or blank; the blanks
    // found are still returned. Pointeurs takes its id from the SongId tag, so a Pointeurs tag
    // alone leaves it empty. CheckImportGIE, Scheduler, ToolsVT and an unknown context need no id
    // and are not reported.
    struct {
        const char *ctx, *sub, *data;
        bool vide;
        const char *id;
    } cas[] = {{"Library", "SongId", "<SongId:  >", true, "  "},
               {"Library", "SongId", "<SongId:8>", false, "8"},
               {"Library", "Pointeurs", "<Pointeurs:1>", true, ""},
               {"Player", "LogPubId", "", true, ""},
               {"ToolsGIE", "CheckImportGIE", "", false, ""},
               {"Scheduler", "", "", false, ""},
               {"ToolsVT", "", "", false, ""},
               {"Nothing", "SongId", "", false, ""}};
    for (const auto &c : cas) {
        const ResultatControleId r = ControleIdentifiant(c.ctx, c.sub, c.data);
        EXPECT_EQ(r.Vide, c.vide) << c.ctx << "/" << c.sub;
        EXPECT_EQ(r.Identifiant, c.id) << c.ctx << "/" << c.sub;
    }
}

TEST_F(DispatchTest, LaTableCouvreChaqueSousContexteUneFois)
{
    // 11 + 17 + 14 Library rows, Scheduler, Planner, 6 Player, 2 FTP, 3 GIE, ToolsData, ToolsVT.
    EXPECT_EQ(TableContextes().size(), 57u);
    // Comparing addresses also catches a pair entered twice: the lookup returns one row, which
    // cannot be equal to both. Rows with a null subcontext have no name to look up and are
    // skipped.
    for (const LigneContexte &l : TableContextes())
        if (l.SousContexte)
            EXPECT_EQ(TrouverLigneContexte(l.Contexte, l.SousContexte), &l) << l.SousContexte;
}

TEST_F(DispatchTest, UnePaireSansEnvoiDonneUnSeulAvertissementParLigne)
{
    // The same unknown pair is sent twice but warns once, and the ToolsData and ToolsVT rows below
    // end without a warning, which leaves a total of one.
    DispatchContexte(Ligne("Library", "Inconnu", "<Inconnu:1>"), "R");
    DispatchContexte(Ligne("Library", "Inconnu", "<Inconnu:1>"), "R");
    DispatchContexte(Ligne("ToolsData", "X", ""), "R");
    DispatchContexte(Ligne("ToolsVT", "X", ""), "R");
    EXPECT_EQ(Compte("Warning: "), 1);
    EXPECT_EQ(Compte("Warning: Timer_02: No context for Context: 'Library' |SubContext: 'Inconnu'"), 1);
}

TEST_F(DispatchTest, UnContexteNonConstruitLaisseLaLigneEnAttente)
{
    // The pair has a row in the table, so the outcome is ContexteAbsent and not an unknown pair.
    // Its repeat below adds no second warning.
    const ResultatDispatch r = DispatchContexte(Ligne("Library", "ArtisteId", "<ArtisteId:A1>"), "R");
    EXPECT_EQ(r.Issue, IssueDispatch::ContexteAbsent);
    DispatchContexte(Ligne("Library", "ArtisteId", "<ArtisteId:A1>"), "R");
    EXPECT_EQ(Compte("Warning: Timer_02: Context not available: Library_03_ArtisteId"), 1);
}

TEST_F(DispatchTest, UnContexteQuiAbandonneLeRend)
{
    abandonScripte = true;
    const ResultatDispatch r = DispatchContexte(Ligne("Library", "SongId", "<SongId:1>"), "R");
    EXPECT_TRUE(r.Abandon);
}

TEST_F(DispatchTest, LaChansonDuSongIdCompteApresAcquittementSeulement)
{
    const ResultatDispatch r = DispatchContexte(Ligne("Library", "SongId", "<SongId:345>"), "R");
    // The dispatcher only hands the song back. It is not yet in the transferred list for link 2
    // and station 4, so adding it is left to the caller. The same id sent to the Player is not
    // handed back at all.
    EXPECT_EQ(r.MorceauxEnvoyes, std::vector<std::string>{"345"});
    EXPECT_FALSE(MorceauTransfere(2, 4, "345"));
    const ResultatDispatch p = DispatchContexte(Ligne("Player", "SongId", "<SongId:345>"), "R");
    EXPECT_TRUE(p.MorceauxEnvoyes.empty());
}

TEST_F(DispatchTest, ListeDesMorceauxParLienEtStationAvecDelimiteurs)
{
    // The questions that follow are an ending and a beginning of "2345", which a bare text search
    // would wrongly find, then the right song on another station and on another link.
    AjouterMorceauTransfere(2, 4, "2345");
    EXPECT_FALSE(MorceauTransfere(2, 4, "345"));
    EXPECT_FALSE(MorceauTransfere(2, 4, "234"));
    EXPECT_TRUE(MorceauTransfere(2, 4, "2345"));
    EXPECT_FALSE(MorceauTransfere(2, 5, "2345"));
    EXPECT_FALSE(MorceauTransfere(3, 4, "2345"));
    AjouterMorceauTransfere(2, 4, "345");
    // A second add of the same song must do no harm.
    AjouterMorceauTransfere(2, 4, "345");
    EXPECT_TRUE(MorceauTransfere(2, 4, "345"));
    ViderListeMorceauxTransferes();
    EXPECT_FALSE(MorceauTransfere(2, 4, "2345"));
}

TEST_F(DispatchTest, UnSongIdCourtEtSaCleCompleteDeBlancsSontLeMemeMorceau)
{
    // The song context pads "ABC1234" to the stored "ABC1234 ": the music log
    // must not send it again, nor take a leading blank for the same song.
    AjouterMorceauTransfere(2, 4, "ABC1234");
    EXPECT_TRUE(MorceauTransfere(2, 4, "ABC1234 "));
    EXPECT_TRUE(MorceauTransfere(2, 4, "ABC1234"));
    EXPECT_FALSE(MorceauTransfere(2, 4, " ABC1234"));
    // The reverse of the case above: stored with its blank, asked for without it. The shorter
    // "MOR000" must still not match, so only blanks at the end are ignored.
    AjouterMorceauTransfere(2, 4, "MOR0001 ");
    EXPECT_TRUE(MorceauTransfere(2, 4, "MOR0001"));
    EXPECT_FALSE(MorceauTransfere(2, 4, "MOR000"));
}

} // namespace
