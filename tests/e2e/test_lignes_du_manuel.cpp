// Every line an operator meets on the terminal, and every error, warning and
// stop line of the day log, has its row in the handbook, word for word: the
// row's words in capitals stand for what the line fills in. The lines are
// those that real starts and stops write, and every "Err:" and "Warning:"
// line that the program's sources can write.
#include "Poste.h"
#include "tests/common/AutrePoste.h"
#include "tests/common/RangeesDuManuel.h"

#include "platform/ini/Ini.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <vector>

using namespace e2e;

namespace {

// The lines of TEXTE kept by RETENUE that no row of the handbook names.
std::vector<std::string> SansRangee(const std::string &texte, const std::function<bool(const std::string &)> &retenue)
{
    static const std::vector<QRegularExpression> motifs =
        tests::LignesDesRangees(std::string(TANDREL_SOURCE_DIR) + "/docs/operating.md");
    return tests::SansRangee(motifs, texte, retenue);
}

bool DuJournalAretenir(const std::string &l)
{
    return l.find("Err:") != std::string::npos || l.find("Warning:") != std::string::npos ||
           l.find("Application closed") != std::string::npos;
}

// A line as the sources write it: its text, each part that the program
// fills in standing as kQuelconque.
constexpr QChar kQuelconque = QChar(0);

// A row's text: letters, and the words that stand for what the line fills
// in (a word in capitals, "..."), each an item.
struct Rangee {
    QString texte;
    std::vector<std::pair<bool, QString>> morceaux; // (stands for any text, text)
};

Rangee LaRangee(const QString &texte)
{
    Rangee r{texte, {}};
    qsizetype fait = 0;
    const auto lettres = [&](qsizetype jusque) {
        for (; fait < jusque; ++fait)
            r.morceaux.emplace_back(false, QString(texte[fait]));
    };
    for (auto m = tests::MotQuelconque().globalMatch(texte); m.hasNext();) {
        const auto trouve = m.next();
        lettres(trouve.capturedStart());
        r.morceaux.emplace_back(true, trouve.captured());
        fait = trouve.capturedEnd();
    }
    lettres(texte.size());
    return r;
}

// Whether the row names the line: a part the program fills in takes any
// text of the row; a word of the row that stands for any text takes a part
// that the program fills in, or itself as the line's letters (a row's "UDP"
// is the line's "UDP"), never other letters of the line.
bool Nomme(const Rangee &rangee, const QString &ligne)
{
    const auto &b = rangee.morceaux;
    std::vector<std::vector<signed char>> vu(static_cast<size_t>(ligne.size() + 1),
                                             std::vector<signed char>(b.size() + 1, -1));
    const std::function<bool(qsizetype, size_t)> va = [&](qsizetype i, size_t j) -> bool {
        signed char &r = vu[static_cast<size_t>(i)][j];
        if (r >= 0)
            return r;
        bool oui = i == ligne.size() && j == b.size();
        if (!oui && i < ligne.size() && ligne[i] == kQuelconque)
            oui = va(i + 1, j) || (j < b.size() && va(i, j + 1));
        if (!oui && j < b.size() && b[j].first && ligne.mid(i, b[j].second.size()) == b[j].second)
            oui = va(i + b[j].second.size(), j + 1);
        if (!oui && i < ligne.size() && j < b.size() && !b[j].first && ligne[i] == b[j].second[0])
            oui = va(i + 1, j + 1);
        r = oui;
        return oui;
    };
    return va(0, 0);
}

struct LigneDuCode {
    std::string ou;
    QString texte;
};

// The "Err:" and "Warning:" lines of one source: from a string that starts
// with one, its strings joined, what the code puts between them standing
// as kQuelconque, to the end of the expression (a comma, a closing
// bracket, a semicolon or a branch of "?:"). One that ends on a comma or a
// brace, an argument or an entry of a table, may be followed by more.
std::vector<LigneDuCode> LignesDUnSource(const QString &chemin, const QString &nom)
{
    QFile f(chemin);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString t = QString::fromUtf8(f.readAll());
    struct Jeton {
        char sorte; // 'S' a string, 'P' punctuation, 'A' anything else
        QString texte;
        qsizetype ou;
    };
    std::vector<Jeton> jetons;
    for (qsizetype i = 0; i < t.size();) {
        const QChar c = t[i];
        if (t.mid(i, 2) == QLatin1String("//")) {
            i = t.indexOf('\n', i);
            i = i < 0 ? t.size() : i;
        } else if (t.mid(i, 2) == QLatin1String("/*")) {
            i = t.indexOf(QLatin1String("*/"), i);
            i = i < 0 ? t.size() : i + 2;
        } else if (c == '"' || c == '\'') {
            QString texte;
            qsizetype j = i + 1;
            for (; j < t.size() && t[j] != c; ++j) {
                if (t[j] == '\\' && j + 2 < t.size() && t[j + 1] == 'x') {
                    // A letter of Windows-1252 written by its code: é is \xE9.
                    qsizetype fin = j + 2;
                    while (fin < t.size() && fin < j + 4 && isxdigit(t[fin].toLatin1()))
                        ++fin;
                    texte += QChar(t.mid(j + 2, fin - j - 2).toUShort(nullptr, 16));
                    j = fin - 1;
                } else if (t[j] == '\\' && j + 1 < t.size()) {
                    ++j;
                    texte += t[j] == 'n' ? QChar('\n') : t[j] == 't' ? QChar('\t') : t[j];
                } else {
                    texte += t[j];
                }
            }
            jetons.push_back({c == '"' ? 'S' : 'A', texte, i});
            i = j + 1;
        } else if (c.isSpace()) {
            ++i;
        } else if (c.isLetterOrNumber() || c == '_') {
            qsizetype j = i;
            while (j < t.size() && (t[j].isLetterOrNumber() || t[j] == '_'))
                ++j;
            jetons.push_back({'A', t.mid(i, j - i), i});
            i = j;
        } else if (t.mid(i, 2) == QLatin1String("::")) {
            jetons.push_back({'A', "::", i});
            i += 2;
        } else {
            jetons.push_back({'P', QString(c), i});
            ++i;
        }
    }
    static const QRegularExpression debut(QStringLiteral("^(Err|Warning): "));
    std::vector<LigneDuCode> lignes;
    for (size_t k = 0; k < jetons.size(); ++k) {
        if (jetons[k].sorte != 'S' || !debut.match(jetons[k].texte).hasMatch())
            continue;
        QString texte = jetons[k].texte;
        size_t n = k + 1;
        // std::string("Warning: ") + ...: the expression goes on after it.
        if (k >= 2 && jetons[k - 1].texte == "(" && jetons[k - 2].texte == "string" && n < jetons.size() &&
            jetons[n].texte == ")")
            ++n;
        int profondeur = 0;
        bool entre = false; // code between the last string and the next
        QString fin;
        for (; n < jetons.size(); ++n) {
            const Jeton &j = jetons[n];
            if (j.sorte == 'P' && QStringLiteral("([{").contains(j.texte)) {
                ++profondeur;
            } else if (j.sorte == 'P' && QStringLiteral(")]}").contains(j.texte)) {
                if (--profondeur < 0) {
                    fin = j.texte;
                    break;
                }
            } else if (profondeur == 0 && j.sorte == 'P' && QStringLiteral(",;?:").contains(j.texte)) {
                fin = j.texte;
                break;
            } else if (profondeur == 0 && j.sorte == 'S') {
                if (entre)
                    texte += kQuelconque;
                entre = false;
                texte += j.texte;
                continue;
            }
            entre = entre || !(j.sorte == 'P' && j.texte == "+" && profondeur == 0);
        }
        if (entre || fin == "," || fin == "}")
            texte += kQuelconque;
        // What printf and QString::arg fill in.
        static const QRegularExpression trou(QStringLiteral("%[0-9sd]"));
        texte.replace(trou, QString(kQuelconque));
        // The newline that ends a line printed on the terminal is no part of it.
        if (texte.endsWith(QString("\n") + kQuelconque))
            texte.remove(texte.size() - 2, 1);
        const int ligne = static_cast<int>(t.left(jetons[k].ou).count('\n')) + 1;
        lignes.push_back({nom.toStdString() + ":" + std::to_string(ligne), texte});
    }
    return lignes;
}

// Lines of the sources that have no row yet, as the check writes them: a
// row written takes its line out of here, and no line joins them.
const std::set<QString> kPasEncoreDeRangee = {
#include "LignesSansRangee.inc"
};

TEST(LignesDuManuel, ChaqueLigneErrEtWarningDesSourcesASaRangee)
{
    // The rows that name a line from its start.
    std::vector<Rangee> rangees;
    for (const QString &texte : tests::TextesDesRangees(std::string(TANDREL_SOURCE_DIR) + "/docs/operating.md"))
        if (!tests::TexteVague(texte) && (texte.startsWith("Err: ") || texte.startsWith("Warning: ")))
            rangees.push_back(LaRangee(texte));
    ASSERT_GT(rangees.size(), 50u);
    // What names a line, and what does not.
    const QString q(kQuelconque);
    const struct {
        QString rangee, ligne;
        bool nomme;
    } exemples[] = {
        {"Err: Tag: N |From: ...", "Err: Tag: " + q + " |From: " + q, true},
        {"Err: UDP: Bind: PORT", "Err: UDP: Bind: " + q, true},
        {"Err: 18: The disk is full |Last call: ...", "Err: 18: The disk is full" + q, true},
        {"Err: A: N", "Err: B: " + q, false},
        {"Err: A: N", "Err: A", false},
        {"Err: UDP: Bind: PORT", "Err: Timer: Send: " + q, false},
        {"Err: ...: Bind: PORT", "Err: Timer: Send: " + q, false},
        {"Err: Timer: Send: \"N\" is no port", "Err: Timer: Send: \"" + q + "\" is no port", true},
    };
    for (const auto &e : exemples)
        EXPECT_EQ(Nomme(LaRangee(e.rangee), e.ligne), e.nomme) << e.rangee.toStdString();

    size_t lues = 0;
    std::set<QString> sansRangee;
    for (const char *dossier :
         {"codec", "contexts", "engine", "foundation", "launcher", "mainwindow", "options", "platform", "sitedata", "tools"}) {
        QDirIterator it(QString(TANDREL_SOURCE_DIR) + "/" + dossier, {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString chemin = it.next();
            for (const LigneDuCode &l : LignesDUnSource(chemin, chemin.mid(qsizetype(std::strlen(TANDREL_SOURCE_DIR)) + 1))) {
                ++lues;
                bool nommee = false;
                for (const Rangee &r : rangees)
                    nommee = nommee || Nomme(r, l.texte);
                const QString vue = QString(l.texte).replace(kQuelconque, QLatin1String("..."));
                if (nommee)
                    continue;
                sansRangee.insert(vue);
                if (!kPasEncoreDeRangee.count(vue))
                    ADD_FAILURE() << l.ou << ": no row of the handbook for \"" << vue.toStdString() << "\"";
            }
        }
    }
    EXPECT_GT(lues, 200u);
    for (const QString &l : kPasEncoreDeRangee)
        if (!sansRangee.count(l))
            ADD_FAILURE() << "has a row now, or is gone: take it out of LignesSansRangee.inc: \"" << l.toStdString()
                          << "\"";
}

TEST(LignesDuManuel, ChaqueLigneDUnDemarrageEtDUnArretASaRangee)
{
    ASSERT_GT(tests::LignesDesRangees(std::string(TANDREL_SOURCE_DIR) + "/docs/operating.md").size(), 50u);
    // No row stands for any line.
    ASSERT_EQ(SansRangee("Err: Init: a line that no row names\n", DuJournalAretenir).size(), 1u);
    enum class Fin { Sigterm, Raccroche, NouvelleCopie };
    enum class Site {
        Entier,
        MailSansServeur, // an address in the "Emails" box, "Fin du programme" ticked, no ServeurSMTP
        SansConfig,      // no VN3_Config.ini beside the program: the built-in folders
    };
    const struct {
        const char *cas;
        int port;
        bool sansDossierDExecution;
        bool lectureSeule; // the settings folder read-only
        Site site;
        Fin fin;
    } cas[] = {
        {"a start with no runtime folder, stopped by SIGTERM", 24960, true, false, Site::Entier, Fin::Sigterm},
        {"a start from a terminal, closed", 24970, false, false, Site::Entier, Fin::Raccroche},
        {"a second start takes the place of the first", 24980, false, false, Site::Entier, Fin::NouvelleCopie},
        {"a start on read-only settings", 24990, false, true, Site::Entier, Fin::Sigterm},
        {"a stop mailed with no mail server", 25000, false, false, Site::MailSansServeur, Fin::Sigterm},
        {"a start with no VN3_Config.ini", 25010, false, false, Site::SansConfig, Fin::Sigterm},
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
        const std::string options = a.dossier + "/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini";
        if (c.site == Site::MailSansServeur) {
            ASSERT_TRUE(platform::ini::WriteValue(options, "Emails", "Adresses", "exploitation@exemple.test"));
            ASSERT_TRUE(platform::ini::WriteValue(options, "Emails", "Err_1", "1"));
        }
        if (c.site == Site::SansConfig)
            ASSERT_TRUE(std::filesystem::remove(a.dossier + "/Settings/VN3_Config.ini"));
        a.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") == 1; }, kDelaiS))
            << a.Journal() << Lire(a.dossier + "/sortie.txt");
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
        const std::string j = a.Journal();
        for (const std::string &l : SansRangee(j, DuJournalAretenir))
            ADD_FAILURE() << "a line of the day log with no row: " << l;
        EXPECT_NE(Compter(j, "Application closed by"), 0u) << j;
        if (c.site == Site::MailSansServeur)
            EXPECT_NE(Compter(j, "Err: Mail: Not sent"), 0u) << j;
        if (c.site == Site::SansConfig)
            EXPECT_NE(Compter(j, "Warning: Data_Folder: "), 0u) << j;
    }
}

} // namespace
