/*
 * Checks the path texts first, which need no disk, then the folder helpers on a directory tree
 * standing for drive C. The folder helpers share a cache of lists: folders found, absent, verified
 * and failed. Several tests therefore call twice and compare the number of disk searches or traces
 * to tell a remembered answer from a new one. Drives, shares and mounts come from a path table,
 * which a test copies, changes and sets again before the call that needs it.
 */
#include "FileTreeFixture.h"

#include "foundation/Pickers.h"

namespace {

TEST(PathTexts, CheckRep)
{
    EXPECT_EQ(CheckRep(""), "");
    EXPECT_EQ(CheckRep("C:\\Data"), "C:\\Data\\");
    EXPECT_EQ(CheckRep("C:\\Data\\"), "C:\\Data\\");
    // Blanks are not trimmed: only a truly empty text stays without a backslash.
    EXPECT_EQ(CheckRep("  "), "  \\");
}

TEST(PathTexts, EclateRepFicExt)
{
    struct Case {
        std::string in, rep, fic, ext;
    };
    // Outer blanks go and the last dot starts the extension, even when it belongs to a folder:
    // C:\Data.old\Log gives ".old\Log". The folder part then ends at the last backslash before
    // that dot, which leaves "C:\" and "Data".
    const std::vector<Case> cases = {
        {" C:\\Logs\\Jour.Log ", "C:\\Logs\\", "Jour", ".Log"},
        {"Config.ini", "", "Config", ".ini"},
        {".ini", "", "", ".ini"},
        {"C:\\Logs\\", "C:\\Logs\\", "", ""},
        {"C:\\Data.old\\Log", "C:\\", "Data", ".old\\Log"},
        {"C:\\Logs\\20240101.a.log", "C:\\Logs\\", "20240101.a", ".log"},
    };
    for (const auto &c : cases) {
        // The three parts come back in the global PbTEclateRepFicExt, so they must be read before
        // the next call replaces them.
        EclateRepFicExt(c.in);
        EXPECT_EQ(PbTEclateRepFicExt.Rep, c.rep) << c.in;
        EXPECT_EQ(PbTEclateRepFicExt.Fic, c.fic) << c.in;
        EXPECT_EQ(PbTEclateRepFicExt.Ext, c.ext) << c.in;
    }
}

TEST(PathTexts, NettoieNomDeDossier)
{
    struct Case {
        std::string in, out;
    };
    // The drive's colon and the two leading backslashes of a share stay; other forbidden
    // characters, the comma and the percent sign included, become blanks. "Jingles: A" thus has
    // two blanks, which stay, while three shrink to one. Blanks before a backslash go, and a level
    // made of dots alone is emptied, leaving two backslashes side by side.
    const std::vector<Case> cases = {
        {"D:\\Jingles: A/B\\..\\Pubs \\", "D:\\Jingles  A B\\\\Pubs\\"},
        {"\\\\Serveur\\Part:age\\", "\\\\Serveur\\Part age\\"},
        {"C:\\a*b?c\"d<e>f|g,h\\", "C:\\a b c d e f g h\\"},
        {"C:\\100%\\...\\x", "C:\\100\\\\x"},
        {"C:\\a:::b", "C:\\a b"},  // three blanks become one
    };
    for (const auto &c : cases)
        EXPECT_EQ(NettoieNomDeDossier(c.in), c.out) << c.in;
}

TEST(PathTexts, NomFichierCorrect)
{
    EXPECT_TRUE(NomFichierCorrect("Settings.ini"));
    // A whole path is accepted, with its colon, backslashes and blanks, and so are angle brackets;
    // the names refused below hold a bar, a star, a question mark or quotes.
    EXPECT_TRUE(NomFichierCorrect("C:\\a b\\<x>.ini"));
    for (const char *bad : {"A|B.ini", "*.ini", "a?.ini", "\"a\".ini"})
        EXPECT_FALSE(NomFichierCorrect(bad)) << bad;
}

class FoldersTest : public FileTreeFixture {};

TEST_F(FoldersTest, FolderFoundMakesMissingFoldersAndRemembers)
{
    EXPECT_FALSE(FolderFound("   "));
    EXPECT_TRUE(FolderFound("C:\\Data\\Sub\\"));
    EXPECT_TRUE(exists(onC("Data/Sub")));
    // The count of disk searches is kept here; finding it unchanged after the next calls shows
    // that they were answered from memory.
    const int searches = FolderCacheState().disqueRecherches;
    // Listed: answered from memory, whatever the case and even once gone.
    QDir(QString::fromStdString(onC("Data"))).removeRecursively();
    EXPECT_TRUE(FolderFound("c:\\data\\"));
    EXPECT_TRUE(FolderFound("C:\\Data\\Sub\\"));
    EXPECT_EQ(FolderCacheState().disqueRecherches, searches);
    // Any entry of that name counts, a file too.
    writeFile(onC("Fichier.txt"), "x");
    EXPECT_TRUE(FolderFound("C:\\fichier.TXT"));
}

TEST_F(FoldersTest, FolderThatCannotBeMadeIsLookedUpOnce)
{
    writeFile(onC("Fichier"), "x"); // a file where a folder level should be
    EXPECT_FALSE(FolderFound("C:\\Fichier\\A\\"));
    const int searches = FolderCacheState().disqueRecherches;
    EXPECT_FALSE(FolderFound("C:\\Fichier\\A\\"));
    // A failure is remembered like a success: the second call does not search the disk. The single
    // trace names the level that blocks, C:\Fichier\, not the folder asked for.
    EXPECT_EQ(FolderCacheState().disqueRecherches, searches);
    EXPECT_EQ(tracesContaining("Folder 'C:\\Fichier\\' not found"), 1);
}

TEST_F(FoldersTest, CreationGoesLevelByLevelAndReportsEachFailureOnce)
{
    VerificationEtCreationRepertoire("C:\\Un\\Deux\\Trois", true);
    EXPECT_TRUE(exists(onC("Un/Deux/Trois")));
    // The list is separated by commas and holds each level with its closing backslash, parents
    // first, although the path was given without one. The comma in front makes sure the first
    // entry is matched whole.
    EXPECT_NE(FolderCacheState().ListeDossiersVerifies.find(",C:\\Un\\,C:\\Un\\Deux\\,C:\\Un\\Deux\\Trois\\,"),
              std::string::npos);

    // Drive X is a file: no level below it can be made.
    auto t = platform::paths::Table();
    t.drives['X'] = onC("Fichier");
    platform::paths::SetTable(t);
    writeFile(onC("Fichier"), "x");
    VerificationEtCreationRepertoire("X:\\A\\", true);
    VerificationEtCreationRepertoire("X:\\A\\B\\", true);
    VerificationEtCreationRepertoire("X:\\A\\B\\", true); // the same path again: nothing
    VerificationEtCreationRepertoire("X:\\Q\\", false);   // no trace without the flag
    EXPECT_EQ(tracesContaining("Folder 'X:\\A\\' not found"), 1);
    EXPECT_EQ(tracesContaining("Folder 'X:\\A\\B\\' not found"), 1);
    EXPECT_EQ(tracesContaining("Folder 'X:\\Q\\' not found"), 0);
    EXPECT_EQ(FolderCacheState().ListeDossiersEnEchec, "X:\\A\\,X:\\A\\B\\,X:\\Q\\,");
    // Each failed make is traced with the path asked for, at every attempt
    // and whatever the flag.
    const std::string source = " |Source: Lib_Systeme:VerificationEtCreationRepertoire:50";
    EXPECT_EQ(tracesContaining("Err: 76: Folder not found: X:\\A\\" + source), 1);
    EXPECT_EQ(tracesContaining("Err: 76: Folder not found: X:\\A\\B\\" + source), 2);
    EXPECT_EQ(tracesContaining("Err: 76: Folder not found: X:\\Q\\" + source), 1);
}

TEST_F(FoldersTest, FailedFolderSearchIsTracedAndNotRemembered)
{
    // A name of 300 characters exceeds the 255 bytes that common Linux file systems allow, so the
    // search itself fails instead of answering "absent".
    const std::string tooLong = "C:\\" + std::string(300, 'a') + "\\";
    EXPECT_FALSE(FolderFound(tooLong));
    EXPECT_EQ(tracesContaining("Err: Folder not found: " + tooLong + " |Source: Lib_Systeme:FolderFound:30 |Dossier: False"),
              1);
    // A failed search says nothing about the folder, so neither list may take it; the second call
    // has to search again.
    EXPECT_EQ(FolderCacheState().ListeDossiersAbsents, "");
    EXPECT_EQ(FolderCacheState().ListeDossiersTrouves, "");
    EXPECT_FALSE(FolderFound(tooLong)); // not remembered: searched and traced again
    EXPECT_EQ(tracesContaining("Err: Folder not found: " + tooLong), 2);
}

TEST_F(FoldersTest, UncCreationSkipsTheServerLevel)
{
    auto t = platform::paths::Table();
    t.mounts.emplace_back("\\\\Server\\Share", onC("mnt"));
    platform::paths::SetTable(t);
    // The directory behind the share must be there first, since a share is not something the
    // helper can be expected to create.
    QDir().mkpath(QString::fromStdString(onC("mnt")));
    VerificationEtCreationRepertoire("\\\\Server\\Share\\A\\B\\", true);
    EXPECT_TRUE(exists(onC("mnt/A/B")));
    const std::string &v = FolderCacheState().ListeDossiersVerifies;
    // A server name alone is not a folder that can be looked up or made, so the levels begin with
    // the share.
    EXPECT_EQ(v.find("\\\\Server\\,"), std::string::npos);
    EXPECT_NE(v.find(",\\\\Server\\Share\\,\\\\Server\\Share\\A\\,\\\\Server\\Share\\A\\B\\,"), std::string::npos);
}

TEST_F(FoldersTest, UncPathOfThisComputerBecomesLocal)
{
    auto t = platform::paths::Table();
    t.shares.push_back({"Partage", "C:\\Musique"});
    platform::paths::SetTable(t);
    // The share is matched without regard to case, its part of the path is replaced by the local
    // folder, and the resulting folder is made on the disk.
    EXPECT_EQ(ChangeUNCFolder2LocalFolder(0, "\\\\PC1\\partage\\Jingles\\", "PC1"), "C:\\Musique\\Jingles\\");
    EXPECT_TRUE(exists(onC("Musique/Jingles")));
    EXPECT_EQ(tracesContaining("00: UNC: Path change from: \\\\PC1\\partage\\Jingles\\ to: C:\\Musique\\Jingles\\"), 1);
    // PC2 is not the computer name passed as last argument, so the path comes back unchanged.
    EXPECT_EQ(ChangeUNCFolder2LocalFolder(0, "\\\\PC2\\Partage\\Jingles\\", "PC1"), "\\\\PC2\\Partage\\Jingles\\");

    // A share whose local path ends with its backslash.
    t.shares = {{"Racine", "C:\\"}};
    platform::paths::SetTable(t);
    // The local path already ends with a backslash, and the join must not add a second one.
    EXPECT_EQ(ChangeUNCFolder2LocalFolder(0, "\\\\PC1\\Racine\\Jingles\\", "PC1"), "C:\\Jingles\\");
}

TEST_F(FoldersTest, FolderSelectAnswersStarWhenNothingIsChosen)
{
    std::string initial;
    std::optional<std::string> answer;
    // The picker captures answer by reference, so each assignment below changes what the next call
    // receives; initial records the folder it was asked to open in.
    ScopedPickers pickers([&](const PickerRequest &r) { initial = r.initialFolder; return answer; }, nullptr);
    EXPECT_EQ(FolderSelect(nullptr, "", ""), "*");
    EXPECT_EQ(initial, "C:\\Prog\\");
    answer = std::string(); // a virtual item without a file-system path
    // The starting path names a file, and the picker opens in that file's folder.
    EXPECT_EQ(FolderSelect(nullptr, "C:\\Logs\\a.log", "t"), "*");
    EXPECT_EQ(initial, "C:\\Logs\\");
    // A chosen folder comes back with its closing backslash and is made if it does not exist.
    answer = std::string("C:\\Choisi");
    EXPECT_EQ(FolderSelect(nullptr, "", ""), "C:\\Choisi\\");
    EXPECT_TRUE(exists(onC("Choisi")));
}

} // namespace
