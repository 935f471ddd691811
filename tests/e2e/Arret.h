#pragma once
// The end of a test: every program stopped, nothing left in its journals,
// every data file sound.
#include "Poste.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// Every data file of the site passes "glimdb check".
inline void FichiersSains(const Poste &p)
{
    for (const auto &f : std::filesystem::directory_iterator(p.dossier + "/C/VN_Data"))
        if (f.path().extension() == ".bt6") {
            std::string sortie;
            EXPECT_TRUE(Verifier(f.path().string(), sortie)) << p.nom << " " << f.path() << ": " << sortie;
        }
}

} // namespace e2e
