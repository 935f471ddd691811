#pragma once
// The message boxes of the settings start-up go through one seam, so that
// tests answer them from a script and nothing waits on a person. Texts are
// Windows-1252.
#include <functional>
#include <string>
#include <vector>

// Buttons, icons and answers as the original's message box numbers them.
namespace boite {
constexpr int OKOnly = 0;
constexpr int YesNoCancel = 3;
constexpr int Question = 32;
constexpr int Information = 64;
constexpr int OK = 1;
constexpr int Cancel = 2;
constexpr int Yes = 6;
constexpr int No = 7;
} // namespace boite

struct DemandeBoite {
    std::string texte;
    int boutons = boite::OKOnly; // buttons + icon
    std::string titre;
};

// Shows a modal message box (or asks the script) and returns the answer.
int BoiteMessage(const std::string &texte, int boutons, const std::string &titre);

// Answers the boxes from a script while alive and records every box asked.
class ScopedBoitesMessage {
public:
    explicit ScopedBoitesMessage(std::function<int(const DemandeBoite &)> reponse);
    ~ScopedBoitesMessage();
    ScopedBoitesMessage(const ScopedBoitesMessage &) = delete;
    ScopedBoitesMessage &operator=(const ScopedBoitesMessage &) = delete;
    const std::vector<DemandeBoite> &posees() const { return posees_; }

private:
    std::function<int(const DemandeBoite &)> precedent_;
    std::vector<DemandeBoite> posees_;
};
