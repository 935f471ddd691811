#pragma once
// The link-state table: one record per link number, kept by the link test,
// the answers taken in by reception and the data sender. Booleans are
// 16-bit integers, True being -1; ticks are TickCountMilliSec values.
#include <array>
#include <cstdint>
#include <string>

struct EtatLiaison {
    int16_t Utilisable = 0;        // the link's send socket is usable
    int16_t QuestionEnAttente = 0; // a question waits for its answer
    int64_t EcheanceReponse = 0;   // until when the current test waits
    int16_t ReponseRecue = 0;      // the answer to the last question arrived
    int16_t ConnexionPerdue = 0;   // the last test found no answer, none came since
    int64_t TickDerniereReponse = 0; // when the last answer arrived
    // Why this computer's remote listener did not listen, as the link's last
    // test told it ("" once a test could ask): told once, again when it changes.
    std::string EcoutePanneDite;
};

constexpr int16_t VRAI = -1;
constexpr int16_t FAUX = 0;

// One record more than there are send peers (0 to 15); the last is never tested.
constexpr int NbEtatsLiaison = 17;
extern std::array<EtatLiaison, NbEtatsLiaison> EtatLiaisons;

// The record of a link; error 9 outside 0 to 16.
EtatLiaison &EtatLiaisonDe(int n);
