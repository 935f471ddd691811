#pragma once
// A launcher's refusal as the operator reads it: "REASON: WORDS" groups
// separated by "; ", WORDS the paths to mend as shell words. The handbook's
// mend of a reason is run on WORDS as written, through /bin/sh.
#include <QProcess>
#include <QString>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tests {

// The groups of REFUS (reason, words as written). A "; " inside quotes
// belongs to a word.
inline std::vector<std::pair<std::string, std::string>> GroupesDuRefus(const std::string &refus)
{
    std::vector<std::pair<std::string, std::string>> groupes;
    size_t p = 0;
    while (p < refus.size()) {
        const size_t deuxPoints = refus.find(": ", p);
        if (deuxPoints == std::string::npos) {
            groupes.emplace_back(refus.substr(p), "");
            break;
        }
        size_t q = deuxPoints + 2;
        bool simples = false, doubles = false;
        while (q < refus.size()) {
            const char c = refus[q];
            if (!simples && c == '\\') {
                q += 2;
                continue;
            }
            if (!doubles && c == '\'')
                simples = !simples;
            else if (!simples && c == '"')
                doubles = !doubles;
            else if (!simples && !doubles && refus.compare(q, 2, "; ") == 0)
                break;
            ++q;
        }
        groupes.emplace_back(refus.substr(p, deuxPoints - p), refus.substr(deuxPoints + 2, q - deuxPoints - 2));
        p = q + 2;
    }
    return groupes;
}

// The shell word that starts at P in TEXTE, as a line writes it: up to a
// blank, ", " or ": " outside quotes (a word that needs none of these
// stays bare).
inline std::string MotALaPosition(const std::string &texte, size_t p)
{
    bool simples = false, doubles = false;
    size_t q = p;
    for (; q < texte.size(); ++q) {
        const char c = texte[q];
        if (!simples && c == '\\')
            ++q;
        else if (!doubles && c == '\'')
            simples = !simples;
        else if (!simples && c == '"')
            doubles = !doubles;
        else if (!simples && !doubles &&
                 (c == ' ' || texte.compare(q, 2, ", ") == 0 || texte.compare(q, 2, ": ") == 0))
            break;
    }
    return texte.substr(p, std::min(q, texte.size()) - p);
}

// Runs "COMMAND WORDS" through /bin/sh as the operator types it; its exit code.
inline int CommandeDuManuel(const std::string &commande, const std::string &mots)
{
    return QProcess::execute("/bin/sh", {"-c", QString::fromStdString(commande + " " + mots)});
}

} // namespace tests
