/*
 * Checks what becomes of a datagram from its arrival to its storage, answer or refusal. Texts are
 * framed with an end mark and cut into slice lists for the target's later pass, while link-test
 * questions are answered at once through sockets whose openings and writes the fixture records in
 * prises_. The local listener's texts are sorted into acknowledgements, wake-ups and plain monitor
 * lines. Results are read from program-wide forms, flags and link states, so tests that change the
 * link states or trace flags put them back. Time comes from the fixture's clock, which the tests
 * move by hand.
 */
#include "CibleFixture.h"
#include "tests/common/ResolveurMuet.h"
#include "foundation/LignesRepetees.h"

#include "codec/LinkState.h"

namespace {

using engine::Decadrer;
using engine::Encadrer;

// The frame: the text, every end mark in it escaped, the end mark (at most
// 5120 characters, no padding); and back.
struct CasTrame {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char *nom;
    std::string texte;
    bool tient;             // the frame holds it whole
    std::string avantFin;   // the frame's text before its end mark
    std::string retour;     // what target apply reads back
};

class Trame : public ::testing::TestWithParam<CasTrame> {};

TEST_P(Trame, HoldsTheTextWholeOrNotAtAll)
{
    const CasTrame &c = GetParam();
    const std::optional<std::string> t = Encadrer(c.texte);
    // An assertion that stops the test, since the lines below read the optional's value.
    ASSERT_EQ(t.has_value(), c.tient);
    if (!c.tient)
        return;
    EXPECT_EQ(*t, c.avantFin + "<%Fin%>") << "in its own size";
    EXPECT_EQ(Decadrer(*t), c.retour);
}

// Stays above kTrames, which cuts its long texts from it: globals of one file are built in the
// order they are defined.
const std::string X5106(5106, 'x');

// The end mark takes 7 characters, so 5113 + 7 = 5120 just fits. An end mark inside the text grows
// from 7 to 9 when escaped: 5104 + 9 + 7 = 5120 fits, and one more x makes 5121. Letter case
// survives the round trip, but a text that already held the escaped form comes back with the plain
// mark, since the reader cannot tell the two apart.
const CasTrame kTrames[] = {
    {"short_text", std::string(100, 'a'), true, std::string(100, 'a'), std::string(100, 'a')},
    {"end_mark_inside", "ab<%Fin%>cd", true, "ab<%F%i%n%>cd", "ab<%Fin%>cd"},
    {"end_mark_in_small_letters_comes_back_in_them", "ab<%fIN%>cd", true, "ab<%f%I%N%>cd", "ab<%fIN%>cd"},
    {"end_marks_in_every_case", "<%fin%>x<%FIN%>y<%Fin%>", true, "<%f%i%n%>x<%F%I%N%>y<%F%i%n%>",
     "<%fin%>x<%FIN%>y<%Fin%>"},
    {"escaped_mark_inside_comes_back_as_the_mark", "ab<%F%i%n%>cd", true, "ab<%F%i%n%>cd", "ab<%Fin%>cd"},
    {"escaped_mark_in_small_letters_comes_back_in_them", "ab<%f%I%n%>cd", true, "ab<%f%I%n%>cd", "ab<%fIn%>cd"},
    {"5113_characters_fit", std::string(5113, 'b'), true, std::string(5113, 'b'), std::string(5113, 'b')},
    {"5114_characters_do_not", std::string(5114, 'b'), false, "", ""},
    {"5111_with_a_mark_fit", X5106.substr(0, 5104) + "<%Fin%>", true, X5106.substr(0, 5104) + "<%F%i%n%>",
     X5106.substr(0, 5104) + "<%Fin%>"},
    {"5112_with_a_mark_do_not", X5106.substr(0, 5105) + "<%Fin%>", false, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Reception, Trame, ::testing::ValuesIn(kTrames),
                         [](const auto &info) { return std::string(info.param.nom); });

TEST(TrameLue, WithoutEndMarkOrWithItFirstIsNoMessage)
{
    EXPECT_FALSE(Decadrer(std::string(5120, 'a')).has_value());
    // The length is a full 5120, so it is the empty text before the mark that makes this no
    // message.
    EXPECT_FALSE(Decadrer("<%Fin%>" + std::string(5113, ' ')).has_value());
    // The first mark ends the text whatever its case, and what follows it is ignored.
    EXPECT_EQ(Decadrer("a<%FIN%>b<%Fin%>"), "a");
}

class Reception : public CibleTest {};

TEST_F(Reception, ADataDatagramGoesToTheFiveListsOfItsListenerWithItsSender)
{
    clock_.setTick(50000);
    // The header takes 47 characters here: 47 + 1453 + 7 for the end mark gives the 1507 checked
    // below.
    const std::string texte = Concatene_Entete(2, 2, 1, 31, 2, "11111111-2222-3333-4444-555555555551") +
                              std::string(1453, 'd');
    Arrive(texte, PeerB, 1);
    auto &f = engine::Frm_MainBis();
    const std::string trame = *Encadrer(texte);
    ASSERT_EQ(trame.size(), 1507u);
    for (int s = 0; s < engine::NbTranches; ++s) {
        // The lists are laid out slice by slice with four listeners in each, so listener 1 owns 1,
        // 5, 9 and so on.
        const auto &liste = f.ListeDataArrivalPosteCible[static_cast<size_t>(1 + 4 * s)];
        ASSERT_EQ(liste.ListCount(), 1) << s;
        // Slice 0 holds 1024 characters and slice 1 the other 483. The later slices still get an
        // empty item, which keeps the rows of the lists in step; the condition also keeps substr
        // from throwing on a start past the end.
        EXPECT_EQ(liste.List(0), s < 2 ? trame.substr(static_cast<size_t>(1024 * s), 1024) : "")
            << s << ": slices hold the frame in its own size";
    }
    // 0, 2 and 3 are the first slices of the other listeners; 20 to 24 lie past the last slice
    // list, 3 + 4 * 4 = 19.
    for (int l : {0, 2, 3, 20, 21, 22, 23, 24})
        EXPECT_EQ(f.ListeDataArrivalPosteCible[static_cast<size_t>(l)].ListCount(), 0) << l;
    EXPECT_EQ(f.ListeExpediteursArrivee[1].items(), std::vector<std::string>{PeerB});
    // The target's pass is put off to 2000 ms after the latest datagram: 50000 + 2000 here, then
    // 50700 + 2000 after the second one.
    EXPECT_EQ(PcyTimer03PasAvant, 52000);
    EXPECT_TRUE(PbBLaunchTimer_03_Cible_DataArrival);
    EXPECT_EQ(Lignes("SocketWrenchUDPInPosteCible_OnRead: PbBLaunchTimer_03_Cible_DataArrival set to True"), 1);
    // A second datagram pushes the tick again, without a second line.
    clock_.advance(700);
    Arrive(texte, PeerB, 1);
    EXPECT_EQ(PcyTimer03PasAvant, 52700);
    EXPECT_EQ(LignesContenant("PbBLaunchTimer_03_Cible_DataArrival set to True"), 1);
    EXPECT_EQ(state::FrmSetup.ListeReception[1].ListCount(), 2);
}

TEST_F(Reception, ATextTooLongForItsFrameIsDroppedWithAnErrLine)
{
    // One character too many: 5114 + 7 = 5121.
    Arrive(std::string(5114, 'z'));
    EXPECT_EQ(engine::Frm_MainBis().ListeDataArrivalPosteCible[0].ListCount(), 0);
    EXPECT_FALSE(PbBLaunchTimer_03_Cible_DataArrival);
    EXPECT_EQ(LignesContenant("Err: UDP: Data arrival: Text too long for one frame, dropped: 5114 characters"), 1);
}

TEST_F(Reception, ATextHoldingTheEscapedMarkIsStoredAndLogged)
{
    // This text would read back with <%Fin%> in place of the escaped mark, hence a warning
    // although it is kept.
    Arrive("abc<%F%i%n%>def");
    EXPECT_EQ(engine::Frm_MainBis().ListeDataArrivalPosteCible[0].ListCount(), 1);
    EXPECT_EQ(LignesContenant("Warning: UDP: Data arrival: The text holds <%F%i%n%>"), 1);
}

TEST_F(Reception, DroppedAndLinkTestTextsAreNotData)
{
    Arrive("RMCM<anything>");
    // The x in front makes this data: the question's tag counts only at the start of the text.
    Arrive("xETL<Response:10.0.0.9:4000>");
    auto &f = engine::Frm_MainBis();
    EXPECT_EQ(f.ListeDataArrivalPosteCible[0].ListCount(), 1); // only the second, data
    EXPECT_EQ(state::FrmSetup.ListeReception[1].ListCount(), 1);
}

TEST_F(Reception, AQuestionIsAnsweredThroughAnswerSocketNModulo4ToTheAdmittedHost)
{
    state::FrmSetup.TexteComputerNameAdresse = {"POSTE-B", "127.0.0.3"};
    // The tag is accepted in small letters too, and a number above 3 is accepted as it stands; the
    // answer repeats it unchanged.
    Arrive("etl<Response:10.0.0.8:4100><NoTandrel:6>", PeerA);
    Arrive("ETL<Response:10.0.0.66:4101><NoTandrel:13>", PeerA);
    ASSERT_EQ(prises_.ouvertures.size(), 2u);
    EXPECT_EQ(prises_.ouvertures[0].hote, PeerB);
    EXPECT_EQ(prises_.ouvertures[0].port, 4100);
    EXPECT_EQ(prises_.ouvertures[1].hote, PeerA); // 10.0.0.66 is not admitted: the sender gets it
    EXPECT_EQ(prises_.ecrits, (std::vector<std::string>{"JSL<NoTandrel:6><Computer:POSTE-B><IP:127.0.0.3>",
                                                        "JSL<NoTandrel:13><Computer:POSTE-B><IP:127.0.0.3>"}));
    EXPECT_EQ(engine::Frm_MainBis().ListeDataArrivalPosteCible[0].ListCount(), 0);
}

// A name server that never answers: questions and a change whose reply host
// is a name, a peer's own or none of the settings', are answered at once,
// at their sender's address.
TEST_F(Reception, UnHoteDeReponseNommeNeRetientPasLaReception)
{
    // Stands in for name resolution until the end of the test, so it must be built before the
    // first arrival.
    const ResolveurMuet muet;
    state::FrmSetup.TexteUDPIPOut[2].SetText("poste-c.muet");
    state::FrmSetup.TexteComputerNameAdresse = {"POSTE-B", "127.0.0.3"};
    Arrive("ETL<Response:poste-c.muet:4100><NoTandrel:2>", PeerA);
    Arrive("ETL<Response:inconnu.muet:4101><NoTandrel:1>", PeerB);
    const std::string guid = "11111111-2222-3333-4444-555555555551";
    // The change sends two replies of its own, to the ports named in its first and last texts.
    // Both texts come from PeerA, so both replies go there.
    Arrive(Debut(guid, 2, "inconnu.muet:196"));
    Arrive(Fin(guid, 0, "r1", 2, "poste-c.muet:197"));
    Passe();
    const std::vector<std::pair<std::string, int32_t>> attendues = {
        {PeerA, 4100}, {PeerB, 4101}, {PeerA, 196}, {PeerA, 197}};
    std::vector<std::pair<std::string, int32_t>> ouvertures;
    for (const auto &o : prises_.ouvertures)
        ouvertures.emplace_back(o.hote, o.port);
    EXPECT_EQ(ouvertures, attendues);
    EXPECT_EQ(prises_.ecrits.size(), 4u);
}

TEST_F(Reception, AQuestionWhoseNumberIsOutOfRangeIsRefusedWithOneLineNamingTheTagAndTheSender)
{
    // -32769 and -2147483649 lie one below the signed 16-bit and 32-bit ranges. For the number of
    // 401 digits only the start of the line is compared.
    const std::pair<std::string, std::string> cas[] = {
        {"<Response:10.0.0.8:4100><NoTandrel:99999>", "Tag <NoTandrel: 99999 out of range |From: " + std::string(PeerA)},
        {"<Response:10.0.0.8:4100><NoTandrel:-32769>", "Tag <NoTandrel: -32769 out of range |From: " + std::string(PeerA)},
        {"<Response:10.0.0.8:4100><NoTandrel:9" + std::string(400, '9') + ">", "Tag <NoTandrel: 9999"},
        {"<Response:127.0.0.9:99999999999><NoTandrel:1>",
         "Tag <Response: 127.0.0.9:99999999999 out of range |From: " + std::string(PeerA)},
        {"<Response:127.0.0.9:-2147483649><NoTandrel:1>",
         "Tag <Response: 127.0.0.9:-2147483649 out of range |From: " + std::string(PeerA)},
    };
    for (const auto &[question, ligne] : cas) {
        SCOPED_TRACE(question);
        // Without this step the later cases would be held back as repeats of the same sender's
        // refusal.
        clock_.advance(TraceLogRepeteePeriodeMs); // a minute apart: each is told
        state::Frm_MainBis.ListeLogTemp.Clear();
        Arrive("ETL" + question, PeerA);
        EXPECT_TRUE(prises_.ecrits.empty());
        EXPECT_EQ(LignesContenant("Err: UDP: Data arrival: Link-test question refused: " + ligne), 1);
        EXPECT_EQ(LignesContenant("Err"), 1);
    }
}

// An admitted peer that floods junk costs a line a minute for each kind of
// refusal, not one a datagram; another sender is told apart.
TEST_F(Reception, JunkFromOneSenderBringsALineAMinuteForEachKind)
{
    const std::string question = "ETL<Response:10.0.0.8:4100><NoTandrel:99999>";
    for (int i = 0; i < 1000; ++i) {
        Arrive(question, PeerA);
        // The length varies from 5114 to 5116, yet one line is expected: a different length does
        // not make a new kind.
        Arrive(std::string(5114 + static_cast<size_t>(i % 3), 'z'), PeerA);
    }
    Arrive(question, PeerB);
    EXPECT_EQ(LignesContenant("Link-test question refused"), 2) << "one for each sender";
    EXPECT_EQ(LignesContenant("Text too long for one frame"), 1);
    EXPECT_TRUE(prises_.ecrits.empty());

    // While it goes on, a minute after its line the next one tells the rest.
    clock_.advance(TraceLogRepeteePeriodeMs - 1000);
    // Still within the minute, so it is only counted. With the 999 held back in the loop that
    // makes the 1000 repeats told by the next line.
    Arrive(question, PeerA);
    EXPECT_EQ(LignesContenant("Link-test question refused"), 2);
    clock_.advance(1000);
    Arrive(question, PeerA);
    EXPECT_EQ(LignesContenant("Link-test question refused: Tag <NoTandrel: 99999 out of range |From: " +
                              std::string(PeerA) + " |Repeats: 1000"),
              1);
}

TEST_F(Reception, AQuestionWithoutReplyAddressIsNotAnswered)
{
    PbBTracerVerificationsConnexions = PbBTracerQuestion = true;
    Arrive("ETL<NoTandrel:2>");
    EXPECT_TRUE(prises_.ecrits.empty());
    EXPECT_EQ(Lignes("UDP: Data arrival: Unable to find Response Address: "), 1);
    PbBTracerVerificationsConnexions = PbBTracerQuestion = false;
}

TEST_F(Reception, AnAnswerCountsForTheLinkOfItsSender)
{
    clock_.setTick(77000);
    EtatLiaisons = {};
    // Puts the link in the state of a question still waiting for its answer.
    EtatLiaisonDe(1).QuestionEnAttente = VRAI;
    Arrive("JSL<NoTandrel:1><Computer:B><IP:10.0.0.8>", PeerB);
    EXPECT_EQ(EtatLiaisonDe(1).ReponseRecue, VRAI);
    EXPECT_EQ(EtatLiaisonDe(1).TickDerniereReponse, 77000);
    EtatLiaisons = {};
}

TEST_F(Reception, TheMonitorListKeepsItsNewestLinesFirstAndIsCutBackPast500)
{
    auto &l = state::FrmSetup.ListeReception[1];
    for (int i = 0; i < 500; ++i)
        l.AddItem("old " + std::to_string(i));
    // 500 lines are not yet past the limit, so nothing is cut and the list grows to 501.
    Arrive("first");
    EXPECT_EQ(l.ListCount(), 501);
    EXPECT_NE(l.List(0).find(": first"), std::string::npos);
    EXPECT_EQ(l.List(0).substr(0, 11), "2026-12-14 ");
    // The cut is one change of the list (a bound view fills itself again
    // at each), then the line comes on top.
    int changes = 0;
    l.onChanged = [&] { ++changes; };
    Arrive("second");
    // The handler refers to a local, and the list outlives this test.
    l.onChanged = nullptr;
    EXPECT_EQ(changes, 2);
    // The cut leaves 99 lines, "first" and old 0 to old 97, and the new one makes 100. Old 97
    // therefore ends at index 99.
    EXPECT_EQ(l.ListCount(), 100);
    EXPECT_NE(l.List(0).find(": second"), std::string::npos);
    EXPECT_NE(l.List(1).find(": first"), std::string::npos);
    EXPECT_EQ(l.List(99), "old 97") << "the top lines kept";
}

// A text read by the local listener and what it must leave: acknowledgements queued, the wake-up
// flag, and lines in monitor list 0.
struct CasLocal {
    const char *nom;
    std::string texte;
    int acquittements;
    bool reveil;
    int moniteur;
};

class Locale : public CibleTest, public ::testing::WithParamInterface<CasLocal> {};

TEST_P(Locale, ClassifiesWhatTheLocalListenerReads)
{
    const CasLocal &c = GetParam();
    engine::SocketWrenchUDPInPosteSource_OnRead(2, {c.texte, static_cast<int32_t>(c.texte.size()), PeerA, 200});
    auto &f = engine::Frm_MainBis();
    EXPECT_EQ(f.ListeSupprimerTraitementPosteSource.ListCount(), c.acquittements);
    EXPECT_EQ(f.ListeExpediteursSupprimerTraitement.ListCount(), c.acquittements);
    // The flag goes up only when an acknowledgement was queued, so progress texts start no removal
    // pass.
    EXPECT_EQ(PbBLaunchTimer_04_Source_SupprimerTraitement, c.acquittements > 0);
    EXPECT_EQ(PbBLaunchTimer_01_Source_TraiterGLIMx65, c.reveil);
    EXPECT_EQ(state::FrmSetup.ListeReception[0].ListCount(), c.moniteur);
}

// A finished treatment wins over a wake-up held in the same text, but the wake-up words still keep
// it out of the monitor. They are found anywhere in a text. The split after \xC9 keeps the D that
// follows out of the hex escape.
const CasLocal kLocaux[] = {
    {"begun", "Traitement commenc\xE9<CleGUID:g>", 0, false, 1},
    {"intermediate", "TRAITEMENT INTERM\xC9" "DIAIRE<CleGUID:g>", 0, false, 1},
    {"done", "Traitement termin\xE9<CleGUID:g><NoTab:02><NoSheet:01>", 1, false, 1},
    {"done_holding_a_wake_up", "Traitement termin\xE9 Check GLIMx65", 1, false, 0},
    {"wake_up", "xx Check GLIMx65 yy", 0, true, 0},
    {"other", "hello", 0, false, 1},
};

INSTANTIATE_TEST_SUITE_P(Reception, Locale, ::testing::ValuesIn(kLocaux),
                         [](const auto &info) { return std::string(info.param.nom); });

TEST_F(Reception, AcknowledgementsLeaveTheQueueOldestFirstWithTheirSenders)
{
    engine::AjouterAcquittement("a", PeerA);
    engine::AjouterAcquittement("b", PeerB);
    std::string texte, de;
    ASSERT_TRUE(engine::PrendreAcquittement(texte, de));
    // Text and sender are joined so that one comparison shows the two lists were taken from at the
    // same row.
    EXPECT_EQ(texte + de, std::string("a") + PeerA);
    ASSERT_TRUE(engine::PrendreAcquittement(texte, de));
    EXPECT_EQ(texte + de, std::string("b") + PeerB);
    EXPECT_FALSE(engine::PrendreAcquittement(texte, de));
}

TEST_F(Reception, TheSendSocketsReadHandlerMarksTheLink)
{
    state::FrmSetup.CheckReseauOutConnected[3].SetValue(0);
    engine::SocketWrenchUDPOutPosteSource_OnRead(3, 12);
    EXPECT_TRUE(state::FrmSetup.CheckReseauOutConnected[3].Ticked());
    // A read of zero bytes leaves the tick as it was; only the negative result below clears it,
    // along with Utilisable.
    engine::SocketWrenchUDPOutPosteSource_OnRead(3, 0);
    EXPECT_TRUE(state::FrmSetup.CheckReseauOutConnected[3].Ticked());
    EtatLiaisonDe(3).Utilisable = VRAI;
    engine::SocketWrenchUDPOutPosteSource_OnRead(3, -1);
    EXPECT_FALSE(state::FrmSetup.CheckReseauOutConnected[3].Ticked());
    EXPECT_EQ(EtatLiaisonDe(3).Utilisable, FAUX);
    EtatLiaisons = {};
}

TEST_F(Reception, AFailedReadOnAListenerIsItsErrorEventAndStoresNothing)
{
    engine::SocketWrenchUDPInPosteCible_OnRead(1, {"", -1, "", 0});
    engine::SocketWrenchUDPInPosteSource_OnRead(3, {"", -1, "", 0});
    // Length 0 is an empty datagram, not a failure: it brings no error line, data or monitor line.
    engine::SocketWrenchUDPInPosteCible_OnRead(0, {"", 0, PeerA, 4000});
    EXPECT_EQ(Lignes("Err: UDP: SocketWrenchUDPInPosteCible_OnError: Index: 1 |Description: Read failed"), 1);
    EXPECT_EQ(Lignes("Err: UDP: SocketWrenchUDPInPosteSource_OnError: Index: 3 |Description: Read failed"), 1);
    EXPECT_EQ(engine::Frm_MainBis().ListeDataArrivalPosteCible[0].ListCount(), 0);
    EXPECT_EQ(engine::Frm_MainBis().ListeDataArrivalPosteCible[1].ListCount(), 0);
    EXPECT_EQ(state::FrmSetup.ListeReception[1].ListCount(), 0);
}

TEST_F(Reception, ASocketErrorGivesOneErrLine)
{
    engine::SocketWrench_OnError("SocketWrenchUDPInPosteCible_OnError", 2, "Connection reset");
    EXPECT_EQ(Lignes("Err: UDP: SocketWrenchUDPInPosteCible_OnError: Index: 2 |Description: Connection reset"), 1);
    // The error is also entered among the incidents of the main form.
    EXPECT_EQ(state::Frm_Main.ListeIncidents.ListCount(), 1);
}

} // namespace
