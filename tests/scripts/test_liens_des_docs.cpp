// The links of README.md and the docs lead somewhere: a link to a file of
// the checkout to a file that is there, and a link to a place in a page
// ("#a-heading") to a heading of that page or an anchor (<a id="...">) of
// it, as the forge names them. The handbook's rows send the operator to
// their full text below the table by such links.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <string>

namespace {

QString Lire(const QString &chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The page's text outside code blocks and code spans, a line an item.
QStringList HorsCode(const QString &texte)
{
    static const QRegularExpression span(QStringLiteral("`[^`]*`"));
    QStringList lignes;
    bool bloc = false;
    for (const QString &l : texte.split('\n')) {
        if (l.trimmed().startsWith(QLatin1String("```"))) {
            bloc = !bloc;
            continue;
        }
        if (!bloc)
            lignes << QString(l).remove(span);
    }
    return lignes;
}

// The places a link may name in the page: its headings as the forge writes
// them (small letters, no punctuation, a hyphen for each blank, "-1" and on
// for a heading met again) and its anchors.
QSet<QString> Ancres(const QString &texte)
{
    static const QRegularExpression titre(QStringLiteral("^#{1,6}\\s+(.*?)\\s*$"));
    static const QRegularExpression ponctuation(QStringLiteral("[^\\w\\- ]"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression ancre(QStringLiteral("<a id=\"([^\"]+)\""));
    QSet<QString> ancres;
    std::map<QString, int> vus;
    for (const QString &l : HorsCode(texte)) {
        if (const auto m = titre.match(l); m.hasMatch()) {
            const QString nom = m.captured(1).toLower().remove(ponctuation).replace(' ', '-');
            const int n = vus[nom]++;
            ancres.insert(n == 0 ? nom : nom + "-" + QString::number(n));
        }
        for (auto it = ancre.globalMatch(l); it.hasNext();)
            ancres.insert(it.next().captured(1));
    }
    return ancres;
}

// The links of the pages that lead nowhere, as "page: link".
QStringList LiensCasses(const QStringList &pages)
{
    static const QRegularExpression lien(QStringLiteral("\\]\\(([^)\\s]+)\\)"));
    QStringList casses;
    for (const QString &page : pages) {
        for (const QString &l : HorsCode(Lire(page))) {
            for (auto it = lien.globalMatch(l); it.hasNext();) {
                const QString cible = it.next().captured(1);
                if (cible.contains(QLatin1String("://")) || cible.startsWith(QLatin1String("mailto:")))
                    continue;
                const QString fichier = cible.section('#', 0, 0);
                const QString chemin = fichier.isEmpty() ? page : QFileInfo(page).dir().filePath(fichier);
                const bool ici = QFileInfo::exists(chemin) &&
                                 (!cible.contains('#') || Ancres(Lire(chemin)).contains(cible.section('#', 1)));
                if (!ici)
                    casses << QFileInfo(page).fileName() + ": " + cible;
            }
        }
    }
    return casses;
}

void Ecrire(const QString &chemin, const QString &texte)
{
    QFile f(chemin);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(texte.toUtf8());
}

TEST(LiensDesDocs, UnLienQuiNeMeneNullePartEstTrouve)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Ecrire(dir.filePath("autre.md"), "# Autre\n\n## Check a data file\n\n#### A \"80\" that was never sent\n\n"
                                     "## Check a data file\n\n<a id=\"the-stop-command\"></a>**x**\n");
    const struct {
        const char *lien;
        bool casse;
    } cas[] = {
        {"[x](autre.md)", false},
        {"[x](autre.md#check-a-data-file)", false},
        {"[x](autre.md#check-a-data-file-1)", false},
        {"[x](autre.md#check-a-data-file-2)", true},
        {"[x](autre.md#a-80-that-was-never-sent)", false},
        {"[x](autre.md#the-stop-command)", false},
        {"[x](autre.md#check-a-data)", true},
        {"[x](absent.md)", true},
        {"[x](#page)", false},
        {"[x](#in-full)", true},
        {"`[x](#in-full)`", false},
        {"[x](https://example.org/#nowhere)", false},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.lien);
        Ecrire(dir.filePath("page.md"), QString("# Page\n\n| a | ") + c.lien + " |\n");
        EXPECT_EQ(LiensCasses({dir.filePath("page.md")}).size(), c.casse ? 1 : 0);
    }
}

TEST(LiensDesDocs, ChaqueLienDuREADMEEtDesDocsMeneQuelquePart)
{
    const QString racine = TANDREL_SOURCE_DIR;
    QStringList pages{racine + "/README.md"};
    for (const char *dossier : {"docs", "platform", "tools"}) {
        QDirIterator it(racine + "/" + dossier, {"*.md"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            pages << it.next();
    }
    ASSERT_GT(pages.size(), 5);
    const QStringList casses = LiensCasses(pages);
    EXPECT_TRUE(casses.isEmpty()) << casses.join('\n').toStdString();
}

} // namespace
