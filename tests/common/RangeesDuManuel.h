#pragma once
// The handbook's rows as the operator matches a line to them: the texts
// between double quotes in the first cell of a row, "..." and a word in
// capitals (FILE, PATH, N) standing for any text.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tests {

// The texts between double quotes in the first cell of every row of the
// handbook's tables, those indented under a list's item too.
inline QStringList TextesDesRangees(const std::string &manuel)
{
    std::ifstream f(manuel, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    QStringList textes;
    for (const QString &ligne : QString::fromStdString(s.str()).split('\n')) {
        const QString l = ligne.trimmed();
        if (!l.startsWith(QLatin1String("| \"")))
            continue;
        const QString cellule = l.mid(2, l.indexOf(QLatin1String(" | "), 2) - 2);
        // A table cell writes a bar as "\|", and a line's own double quote as
        // \" (Markdown shows both as the character).
        const QStringList morceaux = QString(cellule)
                                         .replace(QLatin1String("\\|"), QLatin1String("|"))
                                         .replace(QLatin1String("\\\""), QChar(0x1))
                                         .split('"');
        for (qsizetype i = 1; i < morceaux.size(); i += 2)
            textes << QString(morceaux[i]).replace(QChar(0x1), QLatin1Char('"'));
    }
    return textes;
}

// What stands for any text in a row's text: "..." and a word in capitals.
inline const QRegularExpression &MotQuelconque()
{
    static const QRegularExpression mot(QStringLiteral("\\.\\.\\.|\\b[A-Z][A-Z0-9_-]*\\b"));
    return mot;
}

// A text that would stand for any line of its kind ("Err: ...", "Warning:"),
// as a row that only describes the lines it is about writes it.
inline bool TexteVague(const QString &texte)
{
    QString reste = QString(texte).remove(MotQuelconque());
    reste.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
    return reste.isEmpty() || reste == QLatin1String("Err") || reste == QLatin1String("Warning");
}

inline std::vector<QRegularExpression> LignesDesRangees(const std::string &manuel)
{
    std::vector<QRegularExpression> motifs;
    for (const QString &texte : TextesDesRangees(manuel)) {
        if (TexteVague(texte))
            continue;
        QString motif;
        qsizetype fait = 0;
        for (auto m = MotQuelconque().globalMatch(texte); m.hasNext();) {
            const auto trouve = m.next();
            motif += QRegularExpression::escape(texte.mid(fait, trouve.capturedStart() - fait)) + ".*";
            fait = trouve.capturedEnd();
        }
        motif += QRegularExpression::escape(texte.mid(fait));
        motifs.emplace_back(motif + QStringLiteral("$"));
    }
    return motifs;
}

// The lines of TEXTE (one a line, a day log's \r dropped) kept by RETENUE
// that no row of MOTIFS names.
inline std::vector<std::string> SansRangee(const std::vector<QRegularExpression> &motifs, const std::string &texte,
                                           const std::function<bool(const std::string &)> &retenue)
{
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

} // namespace tests
