#pragma once
// The end of a test: every program stopped, and nothing left in its journals.
#include "Poste.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {

// Ends each program (null ones skipped) and checks that it ended cleanly
// and that its journal grids held no row at the unload: the change was
// closed on both sides, not only in the files. Its start-up found every
// hook filled.
inline void ArreterJournauxVides(const std::vector<Poste *> &postes)
{
    for (Poste *p : postes) {
        if (!p)
            continue;
        ASSERT_EQ(p->Arreter(), 0) << p->nom << " did not end cleanly";
        const std::string j = p->Journal();
        EXPECT_EQ(p->RestesJournalALArret(), "0 0 0 0") << p->nom << "\n" << j;
        ASSERT_NE(j.find("marrage de VN3_Tools_Tandrel -----"), std::string::npos) << p->nom << "\n" << j;
        EXPECT_EQ(j.find("Hook not filled at start-up"), std::string::npos) << p->nom << "\n" << j;
    }
}

} // namespace e2e
