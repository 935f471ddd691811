/*
 * Checks the file helpers on a real directory tree that stands for drive C. A test writes files by
 * their real path, obtained from onC, then calls the helper with the Windows path, and looks at
 * the answer, the disk, the code and flags of the last operation, and the traces. Traces add up
 * within a test, so a later count includes what earlier calls wrote, and the order of the calls
 * matters.
 */
#include "FileTreeFixture.h"

#include "foundation/FileOps.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileOpsTest : public FileTreeFixture {
protected:
    // LibSize is expected to write "1,023.00", so the default locale is fixed to one that groups
    // digits with a comma. It is set after the base fixture is ready.
    void SetUp() override
    {
        FileTreeFixture::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        // The default locale belongs to the whole process, so it is put back before the base
        // fixture is taken down, or later tests would format numbers with it.
        QLocale::setDefault(QLocale::c());
        FileTreeFixture::TearDown();
    }
};

TEST_F(FileOpsTest, FileExist)
{
    writeFile(onC("Sons/Song.mp3"), "x");
    writeFile(onC("Sons/Titre .wav"), "x");
    writeFile(onC("Sons/vide.txt"), "");
    // With nonVide set, an empty file counts as absent; without it, the name alone is enough.
    struct Case {
        std::string path;
        bool nonVide, expected;
    };
    // Blank names are answered false. Case is ignored for plain names and for wildcards alike, so
    // *.MP3 finds Song.mp3, while *.ogg has nothing to match.
    const std::vector<Case> cases = {
        {"", false, false},
        {"   ", false, false},
        {"C:\\Sons\\Song .mp3", false, true},   // tried as Song.mp3 first
        {"C:\\Sons\\Titre .wav", false, true},  // then as given
        {"C:\\sons\\SONG.MP3", false, true},
        {"C:\\Sons\\vide.txt", false, true},
        {"C:\\Sons\\vide.txt", true, false},    // empty
        {"C:\\Sons", false, true},              // a folder counts
        {"C:\\Sons\\*.mp3", false, true},       // so does a wildcard match
        {"C:\\Sons\\*.MP3", false, true},
        {"C:\\Sons\\*.ogg", false, false},
        {"C:\\Sons\\Absent.mp3", false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(File_Exist(c.path, "Test:Case", c.nonVide), c.expected) << c.path << " " << c.nonVide;
}

TEST_F(FileOpsTest, SizesAre64Bits)
{
    // The size is 3221225477 bytes, beyond 2147483647, the signed 32-bit maximum; kept in 32 bits
    // it would come out as -1073741819.
    sparse(onC("big.bin"), (int64_t{3} << 30) + 5);
    EXPECT_EQ(TailleDuFichier("C:\\big.bin"), (int64_t{3} << 30) + 5);
    EXPECT_EQ(File_Size("C:\\big.bin", "Test:Size"), (int64_t{3} << 30) + 5);
    // A missing file gives -1, which cannot be mistaken for the 0 of an empty one.
    EXPECT_EQ(TailleDuFichier("C:\\absent.bin"), -1);
    // File_Size frames its work with a start and an end line that name the caller; TailleDuFichier
    // takes no caller name and adds nothing to these counts.
    EXPECT_EQ(tracesContaining("File_Size: Start |Sub: Test:Size"), 1);
    EXPECT_EQ(tracesContaining("File_Size: End |Sub: Test:Size"), 1);
}

TEST_F(FileOpsTest, CopyKeepsTheTargetAndNamesItsFailures)
{
    writeFile(onC("a.txt"), "new");
    writeFile(onC("Dest/a.txt"), "old");
    // The target exists as a.txt and is asked for as A.TXT: the existing file gets the new
    // content, and no second file differing only in case may take it instead.
    EXPECT_TRUE(File_Copy("C:\\a.txt", "C:\\Dest\\A.TXT", 5764, nullptr));
    EXPECT_EQ(readFile(onC("Dest/a.txt")), "new");
    // The flags passed in come back with 16 added: 5764 becomes 5780.
    EXPECT_EQ(DerniereOperationFlags(), 5764 + 16);
    EXPECT_TRUE(File_Copy("C:\\a.txt", "C:\\Neuf\\Sous\\b.txt", 0, nullptr)); // folders made
    EXPECT_EQ(readFile(onC("Neuf/Sous/b.txt")), "new");

    // Source and target differ only in case, so they are one file, and the copy is refused with
    // code 113 before it could damage its own source.
    EXPECT_FALSE(File_Copy("C:\\a.txt", "c:\\A.txt", 0, nullptr));
    EXPECT_EQ(DerniereOperationCode(), 113);
    EXPECT_EQ(tracesContaining("File_Copy: Err: 113 |Fichiers source et cible identiques. Source: C:\\a.txt  Target: c:\\A.txt"),
              1);
    // The failed copy also traces the free space of the target's drive, with the letter as the
    // caller wrote it.
    EXPECT_EQ(tracesContaining("Free space for c:\\: "), 1);

    // A target folder that cannot be made (a file stands in its way), on a share.
    auto t = platform::paths::Table();
    // The share gets a real directory behind it, and Bloc is then written there as a plain file,
    // so no folder of that name can be made and the copy ends with code 53.
    t.mounts.emplace_back("\\\\PC2\\Data", onC("mnt"));
    platform::paths::SetTable(t);
    writeFile(onC("mnt/Bloc"), "file");
    EXPECT_FALSE(File_Copy("C:\\a.txt", "\\\\PC2\\Data\\Bloc\\a.txt", 0, nullptr));
    EXPECT_EQ(DerniereOperationCode(), 53);
    EXPECT_EQ(tracesContaining("File_Copy: Err: 53 |Folder not found. Source: C:\\a.txt  Target: \\\\PC2\\Data\\Bloc\\a.txt"), 1);
    // Still 1: that line is from the refused copy onto c: above.
    EXPECT_EQ(tracesContaining("Free space for "), 1); // none for a share

    EXPECT_FALSE(File_Copy(" ", "C:\\x", 0, nullptr));
    EXPECT_EQ(tracesContaining("Warning: File_Copy: File name null"), 1);
    EXPECT_FALSE(File_Copy("C:\\absent.txt", "C:\\x", 0, nullptr));
    EXPECT_EQ(tracesContaining("Warning: File_Copy: File not found: C:\\absent.txt"), 1);
    // Route.GPX does not exist either, but unlike absent.txt it is refused without a warning.
    // Comparing the number of traces before and after shows that.
    const size_t before = traces().size();
    EXPECT_FALSE(File_Copy("C:\\Route.GPX", "C:\\x", 0, nullptr));
    EXPECT_EQ(traces().size(), before); // no trace at all
}

// A link at the target's name (planted by whoever may write that folder) is
// refused, never written through: neither the file it leads to nor a new
// file at the name it gives is written.
TEST_F(FileOpsTest, CopyNeverWritesThroughALinkAtTheTarget)
{
    writeFile(onC("a.txt"), "new");
    writeFile(onC("Ailleurs/garde.txt"), "kept");
    writeFile(onC("Dest/autre.txt"), "x");
    // The second link leads to a name that does not exist yet. A test that follows links would
    // call the target free, and writing there would create the file elsewhere.
    const struct {
        const char *nom, *cible, *lien;
    } cas[] = {
        {"a link to a file kept elsewhere", "Ailleurs/garde.txt", "Dest/lien.txt"},
        {"a link to a new name elsewhere", "Ailleurs/nouveau.txt", "Dest/neuf.txt"},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_EQ(::symlink(onC(c.cible).c_str(), onC(c.lien).c_str()), 0);
        // lien is kept with slashes for symlink and lstat, and is turned to backslashes for the
        // Windows path.
        EXPECT_FALSE(File_Copy("C:\\a.txt", "C:\\" + QString(c.lien).replace('/', '\\').toStdString(), 0, nullptr));
        EXPECT_EQ(DerniereOperationCode(), 5);
        struct stat st {};
        // lstat looks at the link itself, where stat would follow it. The refusal must leave the
        // link as it was, not replace it with a regular file.
        ASSERT_EQ(::lstat(onC(c.lien).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(readFile(onC("Ailleurs/garde.txt")), "kept");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(onC("Ailleurs/nouveau.txt"))));
}

TEST_F(FileOpsTest, DeleteTakesNamesLiterally)
{
    writeFile(onC("Logs/a.log"), "x");
    writeFile(onC("Logs/b.log"), "x");
    // The star is taken as a character of the name. No file is called *.log, so the answer is "not
    // found" and both logs survive; a.log is checked just below and b.log at the end.
    EXPECT_FALSE(File_Delete("C:\\Logs\\*.log", "Test:Del", 0, nullptr));
    EXPECT_EQ(DerniereOperationCode(), 2);
    // On this failure the flags are set to 1168, whatever the caller passed; the successful delete
    // below gives back the caller's 20 unchanged.
    EXPECT_EQ(DerniereOperationFlags(), 1168);
    // The helper adds its own name to the caller's, after ">", so the trace shows the chain of
    // calls.
    EXPECT_EQ(tracesContaining("File_Delete: Warning: 2 |File not found: C:\\Logs\\*.log |Sub: Test:Del>Lib_Systeme:File_Delete"),
              1);
    EXPECT_TRUE(exists(onC("Logs/a.log")));
    EXPECT_TRUE(File_Delete("C:\\Logs\\A.log", "Test:Del", 20, nullptr));
    EXPECT_EQ(DerniereOperationFlags(), 20);
    EXPECT_FALSE(exists(onC("Logs/a.log")));
    EXPECT_FALSE(File_Delete("C:\\Logs", "Test:Del", 0, nullptr)); // never a folder
    EXPECT_TRUE(exists(onC("Logs/b.log")));
    EXPECT_EQ(tracesContaining("File_Delete: Err: 5 |C:\\Logs |Sub: Test:Del>Lib_Systeme:File_Delete"), 1);
    EXPECT_FALSE(File_Delete("", "Test:Del", 0, nullptr));
    EXPECT_EQ(tracesContaining("Warning: File_Delete: File name null |Sub: Test:Del>Lib_Systeme:File_Delete"), 1);
}

TEST_F(FileOpsTest, RenameNeverReplaces)
{
    writeFile(onC("a.log"), "a");
    writeFile(onC("b.log"), "b");
    // B.log and b.log are the same name when case is ignored, so the target is taken: code 183,
    // and both files keep their content.
    EXPECT_FALSE(File_Rename("C:\\a.log", "C:\\B.log", 0, nullptr, "Test:Ren", true));
    EXPECT_EQ(DerniereOperationCode(), 183);
    EXPECT_EQ(readFile(onC("b.log")), "b");
    EXPECT_EQ(tracesContaining("File_Rename: Err: 183 |Target file already exists: Source: C:\\a.log |Target: C:\\B.log |Sub: Test:Ren"),
              1);
    EXPECT_TRUE(File_Rename("C:\\a.log", "C:\\c.log", 0, nullptr, "Test:Ren", true));
    EXPECT_EQ(readFile(onC("c.log")), "a");
    EXPECT_FALSE(exists(onC("a.log")));
    // A successful rename is traced as well. The refused one does not count here, because its line
    // has "Err: 183" between the procedure's name and "Source:".
    EXPECT_EQ(tracesContaining("File_Rename: Source: C:\\a.log |Target: C:\\c.log |Sub: Test:Ren"), 1);

    writeFile(onC("vide.log"), "");
    // With the last argument true, an empty source is treated as missing and stays where it is,
    // which is why the same rename can succeed below once the argument is false.
    EXPECT_FALSE(File_Rename("C:\\vide.log", "C:\\d.log", 0, nullptr, "Test:Ren", true));
    EXPECT_EQ(tracesContaining("Warning: File_Rename: File not found: C:\\vide.log |Sub: Test:Ren"), 1);
    EXPECT_TRUE(File_Rename("C:\\vide.log", "C:\\d.log", 0, nullptr, "Test:Ren", false));
}

TEST_F(FileOpsTest, RemoveFlagClearsOnlyReadOnly)
{
    writeFile(onC("ro.txt"), "x");
    ::chmod(onC("ro.txt").c_str(), 0444);
    // Taking off another flag must leave the read-only state alone.
    File_RemoveFlag("C:\\ro.txt", fattr::Hidden);
    EXPECT_TRUE(readOnly(onC("ro.txt")));
    File_RemoveFlag("C:\\ro.txt", fattr::ReadOnly);
    EXPECT_FALSE(readOnly(onC("ro.txt")));
    writeFile(onC("vide.txt"), "");
    ::chmod(onC("vide.txt").c_str(), 0444);
    // An empty file counts as not found here, so it keeps its read-only state and only a warning
    // is written.
    File_RemoveFlag("C:\\vide.txt", fattr::ReadOnly);
    EXPECT_TRUE(readOnly(onC("vide.txt")));
    EXPECT_EQ(tracesContaining("Warning: File_RemoveFlag: File not found: C:\\vide.txt"), 1);
}

TEST_F(FileOpsTest, LibSizeAndFreeSpace)
{
    struct Case {
        double in;
        std::string out;
    };
    // Each unit is 1024 times the one before, and it is chosen before rounding: 1048575 is still
    // below 1048576, so it is written in Ko, as 1,024.00. Yo, at 1024 to the power 8, is the last
    // unit; one step further gives an empty text.
    const std::vector<Case> cases = {
        {0, "0.00 Octets"},
        {1023, "1,023.00 Octets"},
        {1024, "1.00 Ko"},
        {1048575, "1,024.00 Ko"},
        {1048576, "1.00 Mo"},
        {3.0 * 1024 * 1024 * 1024, "3.00 Go"},
        {std::pow(1024.0, 8) * 2, "2.00 Yo"},
        {std::pow(1024.0, 9), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LibSize(c.in), c.out) << c.in;
    EXPECT_EQ(EspaceLibreDisque(""), 0.0);
    // The real free space changes from one machine to another, so only a positive answer can be
    // asked for.
    EXPECT_GT(EspaceLibreDisque("C:\\"), 0.0);
    EXPECT_EQ(EspaceLibreDisque("Q:\\"), 0.0); // a drive that does not exist
}

} // namespace
