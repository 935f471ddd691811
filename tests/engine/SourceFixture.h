#pragma once
// The source side's tests: the clean engine, at 09:00:00, and the texts of
// the log lines.
#include "EngineFixture.h"

class SourceTest : public EngineTest {
protected:
    SourceTest() { clock_.setNow(QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0))); }

    // The text of each log line, after the time, the three columns and the gap.
    static std::vector<std::string> Textes()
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
    static int Compte(const std::string &morceau) { return LignesContenant(morceau); }
};
