#pragma once
// The end of a test: every program stopped, and nothing left in its journals.
#include "Poste.h"

#include <gtest/gtest.h>

#include <vector>

namespace e2e {

// Ends each program (null ones skipped) and checks that it ended cleanly
// and that its journal grids held no row at the unload: the change was
// closed on both sides, not only in the files.
inline void ArreterJournauxVides(const std::vector<Poste *> &postes)
{
    for (Poste *p : postes) {
        if (!p)
            continue;
        ASSERT_EQ(p->Arreter(), 0) << p->nom << " did not end cleanly";
        EXPECT_EQ(p->RestesJournalALArret(), "0 0 0 0") << p->nom << "\n" << p->Journal();
    }
}

} // namespace e2e
