#pragma once
// Engine tests: a manual clock, an empty log buffer, and the log lines' texts.
#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : clock_(QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0)), 100000), scoped_(clock_) { Reset(); }
    ~EngineTest() override { Reset(); }

    static void Reset()
    {
        state::Frm_MainBis.ListeLogTemp.Clear();
        state::Frm_Main.ListeIncidents.Clear();
        FrmSetupChargee = false;
        PbBQuitterApplication = false;
        PbBFermetureApplication = false;
        PbTErreur = TErreur{};
    }

    // The text of each log line, after the time, the three columns and the gap.
    static std::vector<std::string> Lignes()
    {
        std::vector<std::string> textes;
        for (const std::string &l : state::Frm_MainBis.ListeLogTemp.items()) {
            size_t pos = 0;
            for (int i = 0; i < 8 && pos != std::string::npos; ++i)
                pos = l.find(':', pos) + 1;
            textes.push_back(pos == 0 ? l : l.substr(pos));
        }
        return textes;
    }
    // Lines that contain a piece of text.
    static int Compte(const std::string &morceau)
    {
        const auto l = Lignes();
        return static_cast<int>(
            std::count_if(l.begin(), l.end(), [&](const std::string &t) { return t.find(morceau) != std::string::npos; }));
    }

    foundation::ManualClock clock_;
    foundation::ScopedClock scoped_;
};
