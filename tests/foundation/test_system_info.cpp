/*
 * Checks what the program reports about itself and its computer: its version as a date, the host
 * address, the system name, memory figures, and values looked up by registry root, key and name.
 * The registry test first writes an Ini file on the fixture's C: drive, one section per key, then
 * queries it row by row.
 */
#include "FileTreeFixture.h"

#include "foundation/SystemInfo.h"

#include <QRegularExpression>

namespace {

TEST(Version, FromVersionNumbers)
{
    struct Case {
        int32_t major, minor, revision;
        QDateTime date;
        std::string version;
    };
    // The numbers read as year, month-day and hour-minute: 622 is month 6, day 22, and revision 5
    // is 00:05. Day 0 of March is 28 February, which hour 24 moves on to 1 March. The 1999 row
    // comes out as the start of 2000.
    const std::vector<Case> cases = {
        {2023, 622, 1047, QDateTime(QDate(2023, 6, 22), QTime(10, 47)), "2023.0622.1047"},
        {2024, 101, 5, QDateTime(QDate(2024, 1, 1), QTime(0, 5)), "2024.0101.0005"},
        {2023, 1301, 0, QDateTime(QDate(2024, 1, 1), QTime(0, 0)), "2024.0101.0000"}, // month 13 carries over
        {2023, 300, 2400, QDateTime(QDate(2023, 3, 1), QTime(0, 0)), "2023.0301.0000"},  // day 0, hour 24
        {1999, 622, 1047, QDateTime(QDate(2000, 1, 1), QTime(0, 0)), "2000.0101.0000"},
    };
    for (const auto &c : cases) {
        const QDateTime d = DateDepuisVersion(c.major, c.minor, c.revision);
        EXPECT_EQ(d, c.date) << c.major << "." << c.minor << "." << c.revision;
        EXPECT_EQ(VersionDepuisDate(d), c.version);
    }
}

TEST(Version, StampedAtBuildTime)
{
    const std::string v = VersionApplication();
    EXPECT_TRUE(QRegularExpression("^20\\d\\d\\.\\d{4}\\.\\d{4}$").match(QString::fromStdString(v)).hasMatch()) << v;
    EXPECT_EQ(v, VersionDepuisDate(DateApplication()));
    EXPECT_LE(DateApplication(), QDateTime::currentDateTime().addSecs(60));
}

TEST(SystemFacts, HostAddressAndComputer)
{
    const std::string a = GetHostName();
    // rfind from position 0 is a prefix test: it returns 0 only for a loopback address.
    EXPECT_NE(a.rfind("127.", 0), 0u) << a;
    EXPECT_FALSE(ComputerName().empty());
    EXPECT_GT(GetMemoryUsage(), 0);
    // Cleared first, so the 10 expected below has to come from the call.
    CodeOS = 0;
    EXPECT_FALSE(GetOSDisplayString().empty());
    EXPECT_EQ(CodeOS, 10);
    const TMemoryStatus m = GlobalMemoryStatusEx();
    EXPECT_GT(m.TotalPhys, 0u);
    EXPECT_LE(m.MemoryLoad, 100u);
}

class RegistryTest : public FileTreeFixture {};

TEST_F(RegistryTest, ReadsTheProgramsOwnFile)
{
    // Reg_GetValue is given no path, so this folder has to be the one the Ini file is written to.
    DossierSettings = "C:\\Prog\\Settings\\VN3_Tools_Tandrel\\";
    writeFile(onC("Prog/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel_Registre.Ini"),
              "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager]\r\n"
              "ThemeActive=1\r\nVide=\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Suite\\App Paths\\Menu.exe]\r\n@=C:\\Suite\\Menu.exe\r\n");
    struct Case {
        uint32_t root;
        std::string key, value;
        int32_t code;
        std::string data;
    };
    // Names match in any case, and an empty value name reads the "@" entry. An absent value, or a
    // key under the wrong root, gives code 0 with empty data, while an empty key gives 1010.
    const std::vector<Case> cases = {
        {hkey::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager", "ThemeActive", 0, "1"},
        {hkey::CurrentUser, "software\\microsoft\\windows\\currentversion\\thememanager", "themeactive", 0, "1"},
        {hkey::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager", "Vide", 0, ""},
        {hkey::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager", "Absent", 0, ""},
        {hkey::LocalMachine, "Software\\Suite\\App Paths\\Menu.exe", "", 0, "C:\\Suite\\Menu.exe"},
        {hkey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager", "ThemeActive", 0, ""},
        {hkey::CurrentUser, "", "ThemeActive", 1010, ""},
    };
    for (const auto &c : cases) {
        // Preset so that an empty result shows the call cleared it.
        std::string data = "junk";
        EXPECT_EQ(Reg_GetValue(c.root, c.key, c.value, data), c.code) << c.key;
        EXPECT_EQ(data, c.data) << c.key << " " << c.value;
    }
}

} // namespace
