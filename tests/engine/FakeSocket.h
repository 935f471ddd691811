/*
 * Answers each call of engine::PriseEnvoi from a ScriptPrises and notes there what was asked of
 * it, so no network is touched. A test fills the script, lets the sender work on a FausePrise,
 * then reads the lists and counters. Sockets hold the script by reference: it must outlive them,
 * and its counters run on across sockets that share it. The open flag and the last error belong to
 * each socket.
 */
#pragma once
// A send socket that records what the senders do and fails on request.
#include "engine/DataSenders.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct ScriptPrises {
    std::map<std::string, std::string> noms;     // host name -> dotted address
    int32_t resultatOuverture = 0;
    std::vector<int> ecrituresEnEchec;           // 1-based write numbers that fail
    std::deque<int32_t> lectures;                // results of the read-back reads
    std::function<void()> pendantEcriture;       // runs inside a write

    // What happened, over every socket made.
    struct Ouverture {
        std::string locale, hote;
        int32_t port;
    };
    std::vector<Ouverture> ouvertures;
    int fermetures = 0;
    std::vector<std::string> ecrits;
    int ecritures = 0;
};

class FausePrise : public engine::PriseEnvoi {
public:
    explicit FausePrise(ScriptPrises &s) : s_(s) {}
    int32_t Resoudre(const std::string &hote, std::string &adresse) override
    {
        auto it = s_.noms.find(hote);
        if (it == s_.noms.end())
            return erreur_ = 11001;
        adresse = it->second;
        return 0;
    }
    bool EstOuverte() const override { return ouverte_; }
    int32_t Ouvrir(const std::string &locale, const std::string &hote, int32_t port) override
    {
        s_.ouvertures.push_back({locale, hote, port});
        ouverte_ = s_.resultatOuverture == 0;
        return erreur_ = s_.resultatOuverture;
    }
    int32_t Fermer() override
    {
        ++s_.fermetures;
        ouverte_ = false;
        return 0;
    }
    int32_t Ecrire(const std::string &texte) override
    {
        const int n = ++s_.ecritures;
        // The write already has its number, so a write made by the hook takes the next one. The
        // hook is moved to a local first, because it may install another hook while it runs.
        if (s_.pendantEcriture) {
            auto f = std::move(s_.pendantEcriture);
            f();
        }
        // A write that is to fail counts in ecritures but is not kept in ecrits: with {2}, three
        // writes leave the first and third text.
        for (int k : s_.ecrituresEnEchec)
            if (k == n) {
                erreur_ = 10054;
                return -1;
            }
        s_.ecrits.push_back(texte);
        return static_cast<int32_t>(texte.size());
    }
    bool DonneesEnAttente() override { return !s_.lectures.empty(); }
    // Needs a queued result, since front() of an empty deque is undefined. A result of 5 gives
    // five 'x', 0 or less an empty text.
    int32_t Lire(std::string &texte, int32_t) override
    {
        const int32_t r = s_.lectures.front();
        s_.lectures.pop_front();
        texte.assign(static_cast<size_t>(std::max(r, 0)), 'x');
        if (r < 0)
            erreur_ = 10061; // the peer's computer refused it
        return r;
    }
    int32_t DerniereErreur() const override { return erreur_; }
    std::string TexteDerniereErreur() const override { return "fake error"; }

private:
    ScriptPrises &s_;
    bool ouverte_ = false;
    int32_t erreur_ = 0;
};
