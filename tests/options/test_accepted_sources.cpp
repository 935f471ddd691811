// The "accepted sources" option travels through the options file like every
// other setting.
#include "OptionsFixture.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;

// Saves the accepted sources text to the options file, wipes the store and loads it back, then
// checks that a file without the key gives an empty text.
TEST_F(OptionsTest, AcceptedSourcesAreSavedAndLoadedBack)
{
    FrmSetup_InstallerGestionnaires();
    state::FrmSetup.TexteSourcesAcceptees.SetText("10.0.0.8; poste-c");
    EXPECT_TRUE(PbBOptionsModifiees);
    FrmSetup_SaveSettings();
    EXPECT_THAT(lireOctets(), HasSubstr("[Periph_UDP_In_Distant]"));
    EXPECT_THAT(lireOctets(), HasSubstr("SourcesAcceptees=10.0.0.8; poste-c\r\n"));

    // The reset also clears DossierConfig, so the folder is kept aside and put back; otherwise the
    // load would not look at the file just saved.
    const std::string dossier = DossierConfig;
    Remettre();
    DossierConfig = dossier;
    installerReseau();
    FrmSetup_InitSettings();
    EXPECT_EQ(state::FrmSetup.TexteSourcesAcceptees.Text(), "10.0.0.8; poste-c");
    EXPECT_FALSE(PbBOptionsModifiees);
}

TEST_F(OptionsTest, WithoutTheKeyNoOtherSourceIsAccepted)
{
    ecrireFichier({"[Periph_UDP_In_Distant]", "Settings_00=0|0||200|"});
    FrmSetup_InitSettings();
    EXPECT_EQ(state::FrmSetup.TexteSourcesAcceptees.Text(), "");
}
