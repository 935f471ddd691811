/*
 * Checks what an error leaves behind: lines in the log, an entry in the incident list and a mail
 * to the technical address. RapportErreur takes the error from the shared record PbTErreur and
 * only the context as its argument, so a test either fills the record first or raises inside an
 * ErrorGuard step, which leads to the same report. A fixture gathers the mails through a handler
 * and strips the log lines down to their text. The last tests cover errors that arise while a
 * report is still in progress.
 */
#include "FoundationFixture.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

class Rapport : public FoundationTest {
protected:
    Rapport()
    {
        // The handler keeps a copy of the arguments of each mail asked for, so a test can count
        // the mails and read their fields.
        SetEnvoiDuMailHandler([this](EnvoiDuMailArgs &a) { mails_.push_back(a); });
    }

    static void Fill(int32_t numero, std::string description, std::string source, int32_t ligne)
    {
        PbTErreur.Numero = numero;
        PbTErreur.Description = std::move(description);
        PbTErreur.Source = std::move(source);
        PbTErreur.Ligne = ligne;
    }

    // The text part of each log line.
    static std::vector<std::string> Texts()
    {
        // The search starts after the time's own colons, 14 characters in, and passes three more,
        // one for each column. It stops there, so colons within the text, as in "Source:X:Y:10",
        // do not disturb it.
        std::vector<std::string> out;
        for (const std::string &l : Temp()) {
            size_t p = 14; // "hh:mm:ss:mmm :"
            for (int column = 0; column < 3; ++column)
                p = l.find(':', p) + 1;
            out.push_back(l.substr(p + 5)); // the gap and its ":"
        }
        return out;
    }

    std::vector<EnvoiDuMailArgs> mails_;
};

struct ReportCase {
    int32_t numero;
    std::string description, source, context;
    int32_t ligne;
    std::string expected;
};

TEST_F(Rapport, FramedTextFromTheErrorRecord)
{
    PbSEmailsTechniques = "tech@example.org";
    // The two lengths sit on either side of a limit: 5 + 95 = 100 characters keep their full
    // stops, while 10 + 91 = 101 have each one replaced by a space.
    const std::string d100 = "Abc. " + std::string(95, 'x');
    const std::string d101 = "Abc. def. " + std::string(91, 'x');
    // Numbers from ComponentBase up are shown without the base, and with the error's own source at
    // the end unless it is blank. An offset of 65535 is already outside that range: the raw number
    // -2147155969 appears and the source is dropped, as for 9 and -5. A blank context removes the
    // whole Source part, line number included. A line feed becomes a space, but a carriage return
    // stays.
    const ReportCase cases[] = {
        {9, "Subscript out of range", "VN3_Tools_Tandrel", "Lib_Public:D2S", 20,
         "Err: 9 (Subscript out of range)  Source:Lib_Public:D2S:20"},
        {9, "Subscript out of range", "VN3_Tools_Tandrel", "   ", 20, "Err: 9 (Subscript out of range)"},
        {vberr::ComponentBase + 1000, "Refused", "clSmtp", "Frm_MainBis:EnvoiDuMail", 30,
         "Err: 1000 (Refused)  Source:Frm_MainBis:EnvoiDuMail:30 (Source: clSmtp)"},
        {vberr::ComponentBase + 1000, "Refused", "  ", "X:Y", 30, "Err: 1000 (Refused)  Source:X:Y:30"},
        {vberr::ComponentBase + 65535, "Far", "clSmtp", "X:Y", 10, "Err: -2147155969 (Far)  Source:X:Y:10"},
        {-5, "Neg", "clSmtp", "X:Y", 10, "Err: -5 (Neg)  Source:X:Y:10"},
        {5, d100, "", "X:Y", 10, "Err: 5 (" + d100 + ")  Source:X:Y:10"},
        {5, d101, "", "X:Y", 10, "Err: 5 (Abc  def  " + std::string(91, 'x') + ")  Source:X:Y:10"},
        {5, "two\nlines\r", "", "X:Y", 10, "Err: 5 (two lines\r)  Source:X:Y:10"},
    };
    for (const ReportCase &c : cases) {
        Reset();
        PbSEmailsTechniques = "tech@example.org";
        mails_.clear();
        Fill(c.numero, c.description, c.source, c.ligne);
        RapportErreur(c.context);
        const std::vector<std::string> t = Texts();
        // A report is three lines: the text between two rules of equal signs, each exactly as long
        // as the text.
        ASSERT_EQ(t.size(), 3u) << c.expected;
        EXPECT_EQ(t[1], c.expected);
        EXPECT_EQ(t[0], std::string(c.expected.size(), '='));
        EXPECT_EQ(t[2], t[0]);
        ASSERT_EQ(state::Frm_Main.ListeIncidents.ListCount(), 1);
        ASSERT_EQ(mails_.size(), 1u);
        EXPECT_EQ(mails_[0].Message, c.expected);
    }
}

TEST_F(Rapport, MailArgumentsAndTechnicalAddress)
{
    // Both addresses travel in one mail, the list passed on unsplit.
    PbSEmailsTechniques = "a@example.org;b@example.org";
    Fill(13, "Type mismatch", "", 40);
    RapportErreur("M:P");
    ASSERT_EQ(mails_.size(), 1u);
    const EnvoiDuMailArgs &m = mails_[0];
    EXPECT_FALSE(m.ModeTest);
    EXPECT_EQ(m.EmailsTo, "a@example.org;b@example.org");
    EXPECT_FALSE(m.EnvoiMailTechniqueVN);
    EXPECT_TRUE(m.JoindreLog);
    EXPECT_FALSE(m.VersionMAJ);
    EXPECT_FALSE(m.MailDeControle);
}

TEST_F(Rapport, NoMailWithoutATechnicalAddressNorForOutOfMemory)
{
    for (const std::string address : {"", "   "}) {
        PbSEmailsTechniques = address;
        Fill(13, "Type mismatch", "", 40);
        RapportErreur("M:P");
    }
    PbSEmailsTechniques = "tech@example.org";
    Fill(vberr::OutOfMemory, "Out of memory", "", 10);
    RapportErreur("M:P");
    EXPECT_TRUE(mails_.empty());
    // Three reports of three lines each: a blank address or an out-of-memory error stops only the
    // mail, not the log.
    EXPECT_EQ(Temp().size(), 9u) << "all three logged, framed";
}

TEST_F(Rapport, ErrorZeroAndClosingLeaveNoTrace)
{
    PbSEmailsTechniques = "tech@example.org";
    Fill(0, "", "", 10);
    RapportErreur("M:P");
    // Each closing flag must silence the report by itself, so it is lowered again before the other
    // is raised. The guard still absorbs the error, or the throw would end the test.
    for (bool *flag : {&PbBQuitterApplication, &PbBFermetureApplication}) {
        *flag = true;
        ErrorGuard g("M:Failing");
        g.step(10, [] { RaiseError(53, "File not found"); });
        *flag = false;
    }
    EXPECT_TRUE(Temp().empty());
    EXPECT_TRUE(mails_.empty());
}

TEST_F(Rapport, Error401IsOneUnframedLine)
{
    PbSEmailsTechniques = "tech@example.org";
    // The literal is split before the last e because e is a hex digit, which the \xE9 escape would
    // otherwise take in.
    const std::string head =
        "Err: 401: Impossible d'afficher une feuille non modale lorsqu'une feuille modale est affich\xE9" "e";
    Fill(401, "Can't show non-modal form when modal form is displayed", "", 70);
    RapportErreur("Frm_Main:Form_Load");
    PbBFeuilleModaleAffichee = true;
    PbSFeuilleModaleOrigine = "InitGeneralSite";
    RapportErreur("Frm_Main:Form_Load");
    EXPECT_EQ(Texts(), (std::vector<std::string>{head + " |Sub: Frm_Main:Form_Load:70",
                                                 head + " (Origine: InitGeneralSite) |Sub: Frm_Main:Form_Load:70"}));
    EXPECT_TRUE(mails_.empty());
    // The report-in-progress flag was not touched: the next error is reported.
    Fill(5, "x", "", 10);
    RapportErreur("M:P");
    // The two single lines from before, plus the three of a framed report.
    EXPECT_EQ(Texts().size(), 5u);
}

TEST_F(Rapport, GuardChainsContextsAndGivesTheStepNumber)
{
    int after = 0;
    // The two contexts are joined with ">" in the order given; an empty first one, as in the
    // second guard below, adds no separator.
    ErrorGuard g("Lib_Public:TraceLogCheckFileSize", "Lib_Systeme:File_Exist");
    g.step(10, [&] { ++after; });
    g.step(30, [] { RaiseError(53, "File not found"); });
    g.step(40, [&] { ++after; }); // goes on with the next step
    EXPECT_EQ(after, 2);
    EXPECT_EQ(Texts()[1], "Err: 53 (File not found)  Source:Lib_Public:TraceLogCheckFileSize>Lib_Systeme:File_Exist:30");

    ErrorGuard r("", "M:Fonction");
    const int v = r.run(
        [&] {
            // The number given to at() becomes the line in the report, as a step's number does. A
            // standard out_of_range is reported as error 9. The return after the throw is never
            // reached, but it gives the lambda its int result type.
            r.at(20);
            throw std::out_of_range("Subscript out of range");
            return 1;
        },
        -1);
    EXPECT_EQ(v, -1) << "the default result";
    // The first report holds entries 0 to 2 and this one 3 to 5, so its text is entry 4.
    EXPECT_EQ(Texts()[4], "Err: 9 (Subscript out of range)  Source:M:Fonction:20");
}

TEST_F(Rapport, ErrorsInsideTheReportAreNotReportedAgain)
{
    PbSEmailsTechniques = "tech@example.org";
    int mailsTried = 0;
    // The mail fails in two ways, first with an error caught by a guard of its own and then with
    // an exception that leaves the handler. Neither may start a second report or escape from
    // RapportErreur.
    SetEnvoiDuMailHandler([&](EnvoiDuMailArgs &) {
        ++mailsTried;
        ErrorGuard g("Frm_MainBis:EnvoiDuMail");
        g.step(50, [] { RaiseError(vberr::ComponentBase + 3, "No connection"); });
        throw std::runtime_error("the mail itself fails");
    });
    // An event that runs in the report's own event processing, while the
    // report is still in progress, and fails.
    QTimer::singleShot(0, qApp, [] {
        ErrorGuard g("Frm_MainBis:Timer01s_Timer");
        g.step(10, [] { RaiseError(6, "Overflow"); });
    });
    Fill(5, "first", "", 10);
    RapportErreur("M:P");
    EXPECT_EQ(mailsTried, 1);
    EXPECT_EQ(Texts().size(), 3u) << "only the first error";
    // The reporter is free again afterwards.
    Fill(5, "second", "", 10);
    // The mail handler fails again here, yet the log grows by just three lines.
    RapportErreur("M:P");
    EXPECT_EQ(Texts().size(), 6u);
}

} // namespace
