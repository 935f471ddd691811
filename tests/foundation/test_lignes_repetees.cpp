// A line repeated without news: written when its fault starts, then once a
// period with the meetings it stands for; its subject's end, or a period
// without it, makes the next meeting news again.
#include "foundation/LignesRepetees.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LignesRepetees, UneLigneSeDitQuandElleCommencePuisUneFoisParPeriode)
{
    struct Rencontre {
        const char *sujet;
        const char *cle;
        int64_t tick;
        int64_t fois; // 0: not written
    };
    const struct {
        const char *nom;
        std::vector<Rencontre> rencontres;
    } cas[] = {
        {"met again and again for two periods",
         {{"L0", "a", 1000, 1}, {"L0", "a", 2000, 0}, {"L0", "a", 60999, 0}, {"L0", "a", 61000, 3},
          {"L0", "a", 62000, 0}, {"L0", "a", 121000, 2}}},
        {"two lines, two subjects: each its own",
         {{"L0", "a", 1000, 1}, {"L0", "b", 1000, 1}, {"L1", "a", 1000, 1}, {"L0", "b", 2000, 0},
          {"L1", "a", 2000, 0}}},
        {"the subject's fault ends: said at once",
         {{"L0", "a", 1000, 1}, {"L0", "a", 2000, 0}, {"L0", nullptr, 2500, 0}, {"L0", "a", 3000, 1},
          {"L0", "a", 4000, 0}}},
        {"another subject's end leaves it",
         {{"L0", "a", 1000, 1}, {"L1", nullptr, 1500, 0}, {"L0", "a", 2000, 0}}},
        {"met again after a silent period: news",
         {{"L0", "a", 1000, 1}, {"L0", "a", 2000, 0}, {"L0", "a", 200000, 1}, {"L0", "a", 201000, 0}}},
        {"the tick went back: written",
         {{"L0", "a", 50000, 1}, {"L0", "a", 51000, 0}, {"L0", "a", 1000, 2}, {"L0", "a", 2000, 0}}},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        foundation::LignesRepetees r(60000);
        for (const Rencontre &m : c.rencontres) {
            if (m.cle == nullptr) {
                r.Fin(m.sujet);
                continue;
            }
            EXPECT_EQ(r.Rencontre(m.sujet, m.cle, m.tick), m.fois) << m.sujet << " " << m.cle << " " << m.tick;
        }
    }
}

// A line that names what it is about each time (a change sent again) is
// written so many times a period; beyond them it is counted as the others.
TEST(LignesRepetees, UneLigneNommeeSeDitAutantDeFoisParPeriodePuisSeCompte)
{
    foundation::LignesRepetees r(60000);
    std::vector<int64_t> fois;
    for (int64_t tick : {1000, 2000, 3000, 4000, 5000, 60999, 61000, 62000, 63000, 64000})
        fois.push_back(r.Rencontre("From: 10.0.0.9", "named", tick, 3));
    EXPECT_EQ(fois, (std::vector<int64_t>{1, 1, 1, 0, 0, 0, 4, 1, 1, 0}));
    EXPECT_EQ(r.Rencontre("From: 10.0.0.8", "named", 64000, 3), 1) << "another sender has its own";
    EXPECT_EQ(r.Rencontre("From: 10.0.0.9", "other", 64000, 3), 1) << "another kind has its own";
}

} // namespace
