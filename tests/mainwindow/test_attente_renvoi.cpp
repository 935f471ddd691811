// The longest wait between two tries of a change, read from the options file.
#include "engine/Delivery.h"
#include "foundation/FormState.h"
#include "mainwindow/LiensFrmMain.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

// Each pass writes a fresh options file, reads it and looks at the engine's delivery settings.
// Both limits are accepted; 9, 901, a negative number, letters or no entry give 900 seconds.
TEST(AttenteMaxRenvoi, ReadFromTheOptionsFileWithin10To900Seconds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string avant = DossierConfig;
    DossierConfig = dir.path().toStdString() + "/";
    struct Cas {
        const char *ligne;
        int64_t attenduMs;
    };
    for (const Cas &c : {Cas{"AttenteMaxRenvoiSec=10", 10000}, Cas{"AttenteMaxRenvoiSec=45", 45000},
                         Cas{"AttenteMaxRenvoiSec=900", 900000}, Cas{"AttenteMaxRenvoiSec=9", 900000},
                         Cas{"AttenteMaxRenvoiSec=901", 900000}, Cas{"AttenteMaxRenvoiSec=abc", 900000},
                         Cas{"AttenteMaxRenvoiSec=-20", 900000}, Cas{"Autre=1", 900000}}) {
        std::ofstream(DossierConfig + "VN3_Tools_Tandrel.Ini", std::ios::trunc) << "[General]\r\n" << c.ligne << "\r\n";
        // 1 ms is expected by no case, so a read that sets nothing fails.
        engine::LivraisonsMoteur().DefinirReglages({.ReprisePlafondMs = 1});
        LireAttenteMaxRenvoi();
        // Seconds become milliseconds: 45 gives 45000.
        EXPECT_EQ(engine::LivraisonsMoteur().Reglages().ReprisePlafondMs, c.attenduMs) << c.ligne;
        EXPECT_EQ(engine::LivraisonsMoteur().Reglages().RepriseInitialeMs, 10000) << c.ligne;
    }
    // The settings belong to the whole process, so the defaults go back for later tests.
    engine::LivraisonsMoteur().DefinirReglages({});
    DossierConfig = avant;
}
