// Every line an operator meets on the terminal, and every error, warning and
// stop line of the day log, has its row in the handbook, word for word: the
// row's words in capitals stand for what the line fills in.
#include "Poste.h"
#include "tests/common/AutrePoste.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

using namespace e2e;

namespace {

constexpr int kDelaiS = 90;

// The texts between double quotes in the first cell of the handbook's rows,
// as patterns: "..." and a word in capitals (FILE, PATH, N) stand for any text.
std::vector<QRegularExpression> LignesDesRangees()
{
    std::vector<QRegularExpression> motifs;
    const QStringList lignes = QString::fromStdString(Lire(std::string(TANDREL_SOURCE_DIR) + "/docs/operating.md")).split('\n');
    for (const QString &l : lignes) {
        if (!l.startsWith(QLatin1String("| \"")))
            continue;
        const QString cellule = l.mid(2, l.indexOf(QLatin1String(" | "), 2) - 2);
        // A table cell writes a bar as "\|".
        const QStringList morceaux = QString(cellule).replace(QLatin1String("\\|"), QLatin1String("|")).split('"');
        for (qsizetype i = 1; i < morceaux.size(); i += 2) {
            QString motif;
            static const QRegularExpression mot(QStringLiteral("\\.\\.\\.|\\b[A-Z][A-Z0-9_-]*\\b"));
            qsizetype fait = 0;
            for (auto m = mot.globalMatch(morceaux[i]); m.hasNext();) {
                const auto trouve = m.next();
                motif += QRegularExpression::escape(morceaux[i].mid(fait, trouve.capturedStart() - fait)) + ".*";
                fait = trouve.capturedEnd();
            }
            motif += QRegularExpression::escape(morceaux[i].mid(fait));
            motifs.emplace_back(motif + QStringLiteral("$"));
        }
    }
    return motifs;
}

// The lines of TEXTE (one a line, a day log's \r dropped) that no row names.
std::vector<std::string> SansRangee(const std::string &texte, const std::function<bool(const std::string &)> &retenue)
{
    static const std::vector<QRegularExpression> motifs = LignesDesRangees();
    std::vector<std::string> seules;
    std::istringstream in(texte);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        if (l.empty() || !retenue(l))
            continue;
        const QString ligne = QString::fromStdString(l);
        bool nommee = false;
        for (const QRegularExpression &m : motifs)
            nommee = nommee || m.match(ligne).hasMatch();
        if (!nommee)
            seules.push_back(l);
    }
    return seules;
}

bool DuJournalAretenir(const std::string &l)
{
    return l.find("Err:") != std::string::npos || l.find("Warning:") != std::string::npos ||
           l.find("Application closed") != std::string::npos;
}

TEST(LignesDuManuel, ChaqueLigneDUnDemarrageEtDUnArretASaRangee)
{
    ASSERT_GT(LignesDesRangees().size(), 50u);
    // No row stands for any line.
    ASSERT_EQ(SansRangee("Err: Init: a line that no row names\n", DuJournalAretenir).size(), 1u);
    enum class Fin { Sigterm, Raccroche, NouvelleCopie };
    const struct {
        const char *cas;
        int port;
        bool sansDossierDExecution;
        bool lectureSeule; // the settings folder read-only
        Fin fin;
    } cas[] = {
        {"a start with no runtime folder, stopped by SIGTERM", 24960, true, false, Fin::Sigterm},
        {"a start from a terminal, closed", 24970, false, false, Fin::Raccroche},
        {"a second start takes the place of the first", 24980, false, false, Fin::NouvelleCopie},
        {"a start on read-only settings", 24990, false, true, Fin::Sigterm},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.cas);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (c.lectureSeule &&
            !tests::PossibleIci([v = std::vector<std::string>{dir.path().toStdString()}] { return tests::LectureSeule(v); })) {
            std::cout << "skipped here (no namespaces): " << c.cas << "\n";
            continue;
        }
        Poste a("A", "127.0.0.2", c.port);
        a.Creer(dir.path().toStdString(), {}, "");
        a.sansDossierDExecution = c.sansDossierDExecution;
        a.terminal = c.fin == Fin::Raccroche;
        if (c.lectureSeule)
            a.lectureSeule = {a.dossier + "/Settings"};
        a.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") == 1; }, kDelaiS))
            << a.Journal();
        Poste nouvelle("A", "127.0.0.2", c.port);
        nouvelle.dossier = a.dossier;
        switch (c.fin) {
        case Fin::Sigterm:
            EXPECT_EQ(a.Arreter(), 0);
            break;
        case Fin::Raccroche:
            a.FermerTerminal();
            ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << a.Journal();
            break;
        case Fin::NouvelleCopie:
            nouvelle.Demarrer({});
            ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << a.Journal();
            ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") == 2; }, kDelaiS))
                << a.Journal();
            EXPECT_EQ(nouvelle.Arreter(), 0);
            break;
        }
        // Both copies write to the one output file of the folder.
        const std::string terminal = Lire(a.dossier + "/sortie.txt");
        if (c.sansDossierDExecution)
            EXPECT_NE(terminal.find("XDG_RUNTIME_DIR not set"), std::string::npos) << terminal;
        for (const std::string &l : SansRangee(terminal, [](const std::string &) { return true; }))
            ADD_FAILURE() << "a line on the terminal with no row: " << l;
        for (const std::string &l : SansRangee(a.Journal(), DuJournalAretenir))
            ADD_FAILURE() << "a line of the day log with no row: " << l;
        EXPECT_NE(Compter(a.Journal(), "Application closed by"), 0u) << a.Journal();
    }
}

} // namespace
