// The nightly restart's time, read from the options file.
#include "engine/Frm_MainBis.h"
#include "foundation/FormState.h"
#include "mainwindow/LiensFrmMain.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

// Adds up the matching lines of both log lists, so one message written to both lists would count
// as two.
int LignesContenant(const std::string &texte)
{
    int n = 0;
    for (const auto *liste : {&state::Frm_MainBis.ListeLogTemp, &state::FrmSetup.ListeLog})
        n += static_cast<int>(std::count_if(liste->items().begin(), liste->items().end(),
                                            [&](const std::string &l) { return l.find(texte) != std::string::npos; }));
    return n;
}

} // namespace

TEST(HeureRelanceNocturne, ReadFromTheOptionsFileAsHoursMinutesAndSeconds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Saved only after the ASSERT above, so an early return leaves the global folder unchanged.
    // The checks further down are EXPECTs, which carry on after a failure and so still reach the
    // restore at the end.
    const std::string avant = DossierConfig;
    DossierConfig = dir.path().toStdString() + "/";
    constexpr int kDefaut = HeureRelanceNocturneParDefautSec;
    // A missing key or an empty value gives the default silently, while a value of the wrong shape
    // or out of range gives it with a warning. Spaces around the value are accepted, but a
    // one-digit hour is not. Example: 14:30:15 is 14*3600 + 30*60 + 15 = 52215.
    const struct {
        const char *ligne;
        int attendu; // seconds from midnight
        bool avertissement;
    } cas[] = {
        {"HeureRelanceNocturne=03:00", kDefaut, false},
        {"HeureRelanceNocturne=14:30", 52200, false},
        {"HeureRelanceNocturne=14:30:15", 52215, false},
        {"HeureRelanceNocturne= 00:00:00 ", 0, false},
        {"HeureRelanceNocturne=23:59:59", 86399, false},
        {"Autre=1", kDefaut, false},
        {"HeureRelanceNocturne=", kDefaut, false},
        {"HeureRelanceNocturne=24:00", kDefaut, true},
        {"HeureRelanceNocturne=12:60", kDefaut, true},
        {"HeureRelanceNocturne=12:00:60", kDefaut, true},
        {"HeureRelanceNocturne=3:00", kDefaut, true},
        {"HeureRelanceNocturne=03h00", kDefaut, true},
        {"HeureRelanceNocturne=03:00:00:00", kDefaut, true},
        {"HeureRelanceNocturne=-1:00", kDefaut, true},
        {"HeureRelanceNocturne=trois", kDefaut, true},
    };
    for (const auto &c : cas) {
        // The unnamed stream is destroyed at the end of this statement, which closes the file
        // before it is read back. Truncating drops the previous case's line.
        std::ofstream(DossierConfig + "VN3_Tools_Tandrel.Ini", std::ios::trunc) << "[General]\r\n" << c.ligne << "\r\n";
        // No case expects 1, so a read that left the variable untouched would fail even where the
        // default is due.
        HeureRelanceNocturneSec = 1;
        state::Frm_MainBis.ListeLogTemp.Clear();
        state::FrmSetup.ListeLog.Clear();
        LireHeureRelanceNocturne();
        EXPECT_EQ(HeureRelanceNocturneSec, c.attendu) << c.ligne;
        EXPECT_EQ(LignesContenant("Warning:"), c.avertissement ? 1 : 0) << c.ligne;
        // Pins the full wording, where the count above accepts any warning. The key and its equals
        // sign take 21 characters, so substr(21) leaves the value as typed, such as 24:00.
        if (c.avertissement)
            EXPECT_EQ(LignesContenant("Warning: InitSettings: " + DossierConfig +
                                      "VN3_Tools_Tandrel.Ini: [General] HeureRelanceNocturne: \"" +
                                      std::string(c.ligne).substr(21) + "\" is not HH:MM or HH:MM:SS, 03:00:00 taken"),
                      1)
                << c.ligne;
    }
    HeureRelanceNocturneSec = kDefaut;
    state::Frm_MainBis.ListeLogTemp.Clear();
    DossierConfig = avant;
}
