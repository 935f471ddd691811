// The commands that README.md and the docs give, read as the operator reads
// them: none runs anything as another user (from root, each would share
// root's terminal, session or keys with that user's processes), and none
// that they give root changes an owner or a mode, removes, moves or reads
// what a line or the site names: such a path may lead into a folder that
// another user can change, where a link or a second name of any file may
// stand.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

namespace {

struct Commande {
    QString fichier, texte;
    QString avant; // the sentence that gives it, up to the command
};

// The commands of the Markdown file FICHIER: its code spans and the lines
// of its code blocks, each with the sentence before it in its paragraph,
// list item or table row.
std::vector<Commande> Commandes(const QString &fichier)
{
    QFile f(fichier);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << fichier.toStdString();
    std::vector<Commande> commandes;
    QStringList unites;
    QString unite;
    bool bloc = false;
    const auto finir = [&] {
        if (!unite.isEmpty())
            unites << unite;
        unite.clear();
    };
    for (const QString &brute : QString::fromUtf8(f.readAll()).split('\n')) {
        const QString ligne = brute.trimmed();
        if (ligne.startsWith(QLatin1String("```"))) {
            bloc = !bloc;
            continue;
        }
        if (bloc) {
            // A block's lines are commands of the paragraph before it.
            if (!ligne.isEmpty() && !ligne.startsWith('#'))
                commandes.push_back({fichier, ligne, unites.isEmpty() ? QString() : unites.back()});
            continue;
        }
        static const QRegularExpression debut(QStringLiteral("^(\\||- |\\d+\\. )"));
        if (ligne.isEmpty() || debut.match(ligne).hasMatch())
            finir();
        unite += (unite.isEmpty() ? QString() : QStringLiteral(" ")) + ligne;
        if (ligne.startsWith('|'))
            finir();
    }
    finir();
    for (const QString &u : unites) {
        const QString texte = QString(u).replace(QLatin1String("\\|"), QLatin1String("|"));
        qsizetype phrase = 0; // where the sentence of the text read so far starts
        for (qsizetype k = 0; k < texte.size(); ++k) {
            if (texte[k] == '`') {
                const qsizetype j = texte.indexOf('`', k + 1);
                if (j < 0)
                    break;
                commandes.push_back({fichier, texte.mid(k + 1, j - k - 1), texte.mid(phrase, k - phrase)});
                k = j;
                continue;
            }
            const QString deux = texte.mid(k, 2);
            if (deux == QLatin1String(". ") || deux == QLatin1String("; ") || deux == QLatin1String("| "))
                phrase = k + 2;
        }
    }
    return commandes;
}

// The simple commands that "&&", "||", ";" or "|" join.
QStringList Simples(const QString &commande)
{
    static const QRegularExpression joint(QStringLiteral("&&|\\|\\||;|\\|"));
    return commande.split(joint);
}

std::vector<Commande> CommandesDesDocs()
{
    std::vector<Commande> toutes = Commandes(QStringLiteral(TANDREL_SOURCE_DIR "/README.md"));
    const QDir docs(QStringLiteral(TANDREL_SOURCE_DIR "/docs"));
    for (const QString &nom : docs.entryList({QStringLiteral("*.md")}, QDir::Files)) {
        const std::vector<Commande> c = Commandes(docs.filePath(nom));
        toutes.insert(toutes.end(), c.begin(), c.end());
    }
    return toutes;
}

TEST(CommandesDesDocs, AucuneNeLanceRienCommeUnAutreUtilisateur)
{
    const std::vector<Commande> commandes = CommandesDesDocs();
    ASSERT_GT(commandes.size(), 100u);
    static const QRegularExpression autre(QStringLiteral(
        "\\b(runuser|setpriv|pkexec|doas|newgrp|machinectl)\\b|(^|[\\s;&|(])(su|sg)(\\s|$)|\\bsudo\\s+(-\\w*u|--user)"
        "|\\bchroot\\s+--userspec|\\bstart-stop-daemon\\b"));
    for (const Commande &c : commandes)
        EXPECT_FALSE(autre.match(c.texte).hasMatch()) << c.fichier.toStdString() << ": " << c.texte.toStdString();
}

TEST(CommandesDesDocs, AucuneDeRootNAgitSurUnCheminQueDonneUneLigneOuLeSite)
{
    const std::vector<Commande> commandes = CommandesDesDocs();
    // A command that changes an owner or a mode, removes, moves or reads a
    // file, among those joined.
    static const QRegularExpression verbe(QStringLiteral(
        "^[\\s({!]*(chown|chgrp|chmod|setfacl|setfattr|setcap|rm|mv|cp|ln|cat|tee|dd|tar|truncate|install)\\s"));
    // A path that a line, the site or the checkout gives, not one of the system's.
    static const QRegularExpression chemin(
        QStringLiteral("\\b(PATH|FOLDER|FILE|LINK|TARGET|DIR|PROGRAM)\\b|(^|[\\s\"'])(site|build|\\.|\\$PWD)/"));
    static const QRegularExpression root(QStringLiteral("\\bas root\\b"), QRegularExpression::CaseInsensitiveOption);
    const auto agit = [](const QString &commande) {
        for (const QString &simple : Simples(commande))
            if (verbe.match(simple).hasMatch() && chemin.match(simple).hasMatch())
                return true;
        return false;
    };
    int deRoot = 0;
    for (const Commande &c : commandes) {
        if (!root.match(c.avant).hasMatch())
            continue;
        ++deRoot;
        EXPECT_FALSE(agit(c.texte))
            << c.fichier.toStdString() << ": root is given " << c.texte.toStdString() << "\n  after: "
            << c.avant.toStdString();
    }
    EXPECT_GT(deRoot, 0) << "no command is given to root: the reading of the docs is at fault";
}

// What a line names may be another user's file, or one another user can
// write: whoever copies or links it in takes what that user put there. The
// docs have the program built or installed again, or the file made anew;
// they copy it only where their sentence has `ls -l` show the site's owner.
TEST(CommandesDesDocs, AucuneNAdopteCeQueNommeUneLigne)
{
    static const QRegularExpression verbe(QStringLiteral("^[\\s({!]*(cp|ln|install|rsync)\\s"));
    static const QRegularExpression chemin(QStringLiteral("\\b(PATH|FOLDER|FILE|LINK|TARGET)\\b|\\breadlink\\b"));
    static const QRegularExpression blancs(QStringLiteral("\\s+"));
    // The words of a simple command that are not its verb, its options or
    // its last word (where it copies or links to).
    const auto sources = [](const QString &simple) {
        QStringList mots = simple.trimmed().split(blancs, Qt::SkipEmptyParts);
        mots.removeFirst();
        mots.removeIf([](const QString &m) { return m.startsWith('-'); });
        if (!mots.isEmpty())
            mots.removeLast();
        return mots.join(' ');
    };
    static const QRegularExpression siteSien(QStringLiteral("`ls -l\\w* [A-Z]+` names the site's owner"));
    for (const Commande &c : CommandesDesDocs())
        for (const QString &simple : Simples(c.texte))
            EXPECT_FALSE(verbe.match(simple).hasMatch() && chemin.match(sources(simple)).hasMatch() &&
                         !siteSien.match(c.avant).hasMatch())
                << c.fichier.toStdString() << ": " << c.texte.toStdString();
}

// The site's low ports are its user's alone: no line lowers the system's
// first unprivileged port, which opens it to every user, nor gives the
// program file a capability, which whoever runs it takes with an
// environment of their own. The README and the network page give
// authbind, and the page the service unit.
TEST(CommandesDesDocs, LesPortsBasNeSontDonnesQuAuSeulUtilisateurDuSite)
{
    static const QRegularExpression aTous(QStringLiteral("ip_unprivileged_port_start\\s*=|\\bsetcap\\s+\\S"));
    QStringList authbind, unite;
    for (const Commande &c : CommandesDesDocs()) {
        EXPECT_FALSE(aTous.match(c.texte).hasMatch()) << c.fichier.toStdString() << ": " << c.texte.toStdString();
        const QString nom = QFileInfo(c.fichier).fileName();
        if (c.texte.contains(QLatin1String("authbind --deep ")))
            authbind << nom;
        if (nom == QLatin1String("network.md") &&
            (c.texte == QLatin1String("User=radio") || c.texte == QLatin1String("AmbientCapabilities=CAP_NET_BIND_SERVICE")))
            unite << c.texte;
    }
    EXPECT_TRUE(authbind.contains(QLatin1String("README.md")) && authbind.contains(QLatin1String("network.md")))
        << authbind.join(' ').toStdString();
    EXPECT_EQ(unite.join(' ').toStdString(), "User=radio AmbientCapabilities=CAP_NET_BIND_SERVICE");
}

} // namespace
