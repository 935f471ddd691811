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

inline std::vector<QRegularExpression> LignesDesRangees(const std::string &manuel)
{
    std::ifstream f(manuel, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    std::vector<QRegularExpression> motifs;
    const QStringList lignes = QString::fromStdString(s.str()).split('\n');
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
