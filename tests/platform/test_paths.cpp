#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform::paths;

namespace {

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path().toStdString();
        QDir d(dir.path());
        d.mkpath("c/Vorlane/Settings");
        d.mkpath("d");
        d.mkpath("musique/Jingles");
        d.mkpath("mnt/pc2");
        QFile f(d.filePath("c/Vorlane/Settings/QZ_SYS.ini"));
        f.open(QIODevice::WriteOnly);
        f.close();
        PathTable t;
        t.computerName = "PC1";
        t.drives['C'] = root + "/c";
        t.drives['D'] = root + "/d";
        t.defaultDriveRoot = root + "/prog/Lecteurs";
        t.shares.push_back({"Partage", root + "/musique"});
        t.shares.push_back({"Lettre", "C:\\Vorlane"});
        t.mounts.emplace_back("\\\\PC2\\Data", root + "/mnt/pc2");
        SetTable(t);
    }
    void TearDown() override { SetTable(LoadTable(root + "/none", {})); }

    QTemporaryDir dir;
    std::string root;
};

TEST_F(PathsTest, MapsProgramPaths)
{
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"C:\\Vorlane\\Settings\\QZ_SYS.ini", "/c/Vorlane/Settings/QZ_SYS.ini"},
        {"c:\\VORLANE\\settings\\Qz_sys.INI", "/c/Vorlane/Settings/QZ_SYS.ini"}, // one file whatever the case
        {"C:\\Vorlane\\Settings\\", "/c/Vorlane/Settings/"},                    // folders keep their end
        {"C:/Vorlane\\settings/New\\Nouveau.ini", "/c/Vorlane/Settings/New/Nouveau.ini"}, // new names as given
        {"d:\\", "/d/"},
        {"E:\\x", "/prog/Lecteurs/E/x"},                                        // unlisted drive
        {"C:\\..\\..\\etc\\passwd", "/c/etc/passwd"},                           // never above the drive
        {"\\\\pc1\\PARTAGE\\jingles\\", "/musique/Jingles/"},                  // this computer's share
        {"\\\\PC1\\Lettre\\Settings\\qz_sys.ini", "/c/Vorlane/Settings/QZ_SYS.ini"}, // share of a program path
        {"\\\\pc2\\data\\Sons\\a.wav", "/mnt/pc2/Sons/a.wav"},                   // another computer's mount
        {"\\\\PC3\\Autre\\a.wav", "/prog/UNC/PC3/Autre/a.wav"},                 // unmapped: inside the program tree
    };
    for (const auto &c : cases)
        EXPECT_EQ(ToNativePath(c.in), root + c.out) << c.in;
}

// ".." never climbs above the folder a path's drive or share maps to, and a
// UNC path that names no share gives no native path at all.
TEST_F(PathsTest, NoPathLeavesItsRoot)
{
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"C:..\\..\\etc", root + "/c/etc"},
        {"C:\\Vorlane\\..\\..\\..\\etc\\", root + "/c/etc/"},
        {"E:\\..\\..\\etc", root + "/prog/Lecteurs/E/etc"},
        {"\\\\PC1\\Partage\\..\\..\\etc", root + "/musique/etc"},
        {"\\\\PC1\\Partage\\Jingles\\..\\..\\..\\etc", root + "/musique/etc"},
        {"\\\\PC1\\Lettre\\..\\Settings", root + "/c/Vorlane/Settings"}, // share of a program path
        {"\\\\PC2\\Data\\..\\..\\etc", root + "/mnt/pc2/etc"},             // mounted share
        {"//PC2/Data/../../etc", root + "/mnt/pc2/etc"},
        {"\\\\AUTRE\\Dossier\\..\\..\\etc", root + "/prog/UNC/AUTRE/Dossier/etc"},
        {"\\\\AUTRE\\Dossier\\.\\..\\x", root + "/prog/UNC/AUTRE/Dossier/x"},
        {"/../../etc", "/etc"},                                               // native: the root is its root
    };
    for (const auto &c : cases)
        EXPECT_EQ(ToNativePath(c.in), c.out) << c.in;
    for (const std::string bad : {"\\\\AUTRE\\..\\etc", "\\\\..\\..\\etc", "\\\\.\\C:\\etc", "\\\\PC2",
                                  "\\\\PC2\\", "\\\\"})
        EXPECT_EQ(ToNativePath(bad), "") << bad;
}

TEST_F(PathsTest, NativePathsPassThrough)
{
    const std::string native = root + "/c/Vorlane/Settings/QZ_SYS.ini";
    EXPECT_EQ(ToNativePath(native), native);
    EXPECT_EQ(ToNativePath(root + "/c/vorlane\\SETTINGS\\"), root + "/c/Vorlane/Settings/");
    EXPECT_EQ(ToNativePath("/nonexistent/A/b"), "/nonexistent/A/b");
    EXPECT_EQ(ToNativePath(""), "");
}

// A relative path that names the current folder names it, not nothing.
TEST_F(PathsTest, TheCurrentFolderIsAFolder)
{
    struct Case {
        std::string in, out;
    };
    for (const Case &c : std::vector<Case>{{".", "."}, {"./", "./"}, {".\\", "./"}, {"x/..", "."}, {"x/../", "./"}})
        EXPECT_EQ(ToNativePath(c.in), c.out) << c.in;
}

TEST(PathsTable, ReadsSettingsAndSambaUserShares)
{
    QTemporaryDir dir;
    QDir d(dir.path());
    d.mkpath("prog/Settings/VN3_Tools_Tandrel");
    d.mkpath("usershares");
    QFile s(d.filePath("prog/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini"));
    s.open(QIODevice::WriteOnly);
    s.write("[Lecteurs]\r\nC=/srv/c\r\nd:=/srv/d\r\nbad=/x\r\n[Partages]\r\nSons=/srv/sons\r\n"
            "[Montages]\r\n\\\\PC2\\Data=/mnt/pc2\r\n");
    s.close();
    d.mkpath("jingles");
    const std::string jingles = d.filePath("jingles").toStdString();
    QFile u(d.filePath("usershares/jingles"));
    u.open(QIODevice::WriteOnly);
    u.write(("#VERSION 2\npath=" + jingles + "\ncomment=\nusershare_acl=S-1-1-0:F\nguest_ok=n\nsharename=Jingles\n").c_str());
    u.close();
    const PathTable t = LoadTable(d.filePath("prog").toStdString(), d.filePath("usershares").toStdString());
    EXPECT_EQ(t.drives.size(), 2u);
    EXPECT_EQ(t.drives.at('C'), "/srv/c");
    EXPECT_EQ(t.drives.at('D'), "/srv/d");
    EXPECT_EQ(t.defaultDriveRoot, d.filePath("prog/Lecteurs").toStdString());
    ASSERT_EQ(t.shares.size(), 2u);
    EXPECT_EQ(t.shares[0].name, "Sons");
    EXPECT_EQ(t.shares[1].name, "Jingles");
    EXPECT_EQ(t.shares[1].localPath, jingles);
    ASSERT_EQ(t.mounts.size(), 1u);
    EXPECT_EQ(t.mounts[0].first, "\\\\PC2\\Data");
}

// A member of the share group may write any file of the user shares
// folder: only a share that Samba itself would believe is taken.
TEST(PathsTable, BelievesOnlyTheUserSharesSambaBelieves)
{
    QTemporaryDir dir;
    QDir d(dir.path());
    d.mkpath("prog");
    d.mkpath("usershares");
    d.mkpath("data");
    d.mkpath("autre");
    const std::string data = d.filePath("data").toStdString(), autre = d.filePath("autre").toStdString();
    const auto share = [](const std::string &nom, const std::string &path) {
        return "#VERSION 2\npath=" + path + "\nusershare_acl=S-1-1-0:F\nsharename=" + nom + "\n";
    };
    const auto ecrire = [&](const std::string &fichier, const std::string &contenu) {
        QFile f(d.filePath(QString::fromStdString("usershares/" + fichier)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contenu.c_str());
    };
    // Listed first, and naming the share of another file.
    ecrire("0evil", share("data", autre));
    // A link to a share file, and one to a pipe that nobody writes.
    ecrire("vrai", share("vrai", data));
    ASSERT_EQ(::symlink(d.filePath("usershares/vrai").toStdString().c_str(),
                        d.filePath("usershares/lien").toStdString().c_str()), 0);
    ASSERT_EQ(::mkfifo(d.filePath("tube").toStdString().c_str(), 0644), 0);
    ASSERT_EQ(::symlink(d.filePath("tube").toStdString().c_str(),
                        d.filePath("usershares/tube").toStdString().c_str()), 0);
    ASSERT_EQ(::mkfifo(d.filePath("usershares/pipe").toStdString().c_str(), 0644), 0);
    ecrire("data", share("Data", data));
    // A share naming a folder its owner does not own (root may give it away).
    if (::geteuid() == 0 && ::chown(autre.c_str(), 31239, 31239) == 0)
        ecrire("etranger", share("etranger", autre));
    const PathTable t = LoadTable(d.filePath("prog").toStdString(), d.filePath("usershares").toStdString());
    std::vector<std::pair<std::string, std::string>> lues;
    for (const Share &s : t.shares)
        lues.emplace_back(s.name, s.localPath);
    const std::vector<std::pair<std::string, std::string>> attendues{{"Data", data}, {"vrai", data}};
    EXPECT_EQ(lues, attendues);
}

} // namespace
