#include "platform/text/ShellWord.h"

#include "platform/text/Cp1252.h"

#include "tests/common/DossierTemporaire.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// A native path as the terminal lines give it: ordinary paths as they
// always were, and a control character never breaking the line.
TEST(ShellWord, NativePathAsOneWord)
{
    const struct {
        std::string path, word;
    } cases[] = {
        {"/opt/site/VN3_Tools_Tandrel", "/opt/site/VN3_Tools_Tandrel"},
        {"/a/b-c.d,e:f+g=h@i%j", "/a/b-c.d,e:f+g=h@i%j"},
        {"alice", "alice"},
        {"", "''"},
        {"/mes sites/site", "'/mes sites/site'"},
        {"/l'autre/site", "'/l'\\''autre/site'"},
        {"/été/site", "'/été/site'"},
        {"/a\nb", "'/a'\"$(printf '\\012\\142')\""},
        {"/a\tb", "'/a'\"$(printf '\\011')\"'b'"},
        // A byte that is no UTF-8, and a sequence that is not one.
        {"/d\xff x", "'/d'\"$(printf '\\377')\"' x'"},
        {"/d\xc3(", "'/d'\"$(printf '\\303')\"'('"},
        {"/d\xc0\x80", "'/d'\"$(printf '\\300\\200')\""},
        {"/d\xed\xa0\x80", "'/d'\"$(printf '\\355\\240\\200')\""},
        // UTF-8, but no letter of the log's code page; and one that is.
        {"/\xd0\x96", "'/'\"$(printf '\\320\\226')\""},
        {"/\xe2\x82\xac", "'/\xe2\x82\xac'"},
        // A newline ending a path that is no folder: as it is, quoted.
        {"/nulle/part/a\n", "'/nulle/part/a''\n'"},
        {"/nulle/part/a\n\n", "'/nulle/part/a''\n\n'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::text::ShellWord(c.path), c.word) << c.path;
}

// The status of "stat" on WORD run by SHELL, and its output: the device
// and inode of the file the word names, not followed.
std::pair<int, std::string> StatDuMot(const char *shell, const std::string &word)
{
    QProcess p;
    p.start(shell, {"-c", QString::fromStdString("stat -c %d:%i -- " + word)});
    p.waitForFinished(-1);
    return {p.exitCode(), p.readAllStandardOutput().trimmed().toStdString()};
}

// Every word, run as written by sh and bash, names the very file or folder
// whose name it was made of, and stays one line the day log (Windows-1252)
// carries as it is, but for the newlines that end a name of no folder.
TEST(ShellWord, NamesTheRealFileInShAndBash)
{
    const tests::DossierTemporaire dir;
    ASSERT_TRUE(dir.valide());
    const std::string racine = dir.chemin();
    enum Sorte { Fichier, Dossier, Lien };
    const struct {
        std::string nom;
        Sorte sorte;
    } cases[] = {
        {"a b", Fichier},
        {"l'autre \"x\"", Dossier},
        {"$HOME `id` \\ * ?", Fichier},
        {"d\xff x", Dossier},
        {"d\xff x", Fichier},
        {"e\xcc\x81t\xc3\xa9", Fichier},
        {"\xd0\x96\xe2\x82\xac", Fichier},
        {"bad\xc3(", Fichier},
        {"t\tb\x01\x7f\xc2\x85", Fichier},
        {"mi\nlieu", Fichier},
        {"mi\n\nlieu\n", Dossier},
        {"fin\n", Dossier},
        {"fin\n\n", Dossier},
        {"fin\n", Fichier},
        {"fin\n\n", Fichier},
        {"lien\n", Lien},
        {"\n", Dossier},
        {"\xff\n", Fichier},
    };
    for (const auto &c : cases) {
        const std::string chemin = racine + "/" + std::to_string(&c - cases) + c.nom;
        if (c.sorte == Dossier)
            ASSERT_EQ(::mkdir(chemin.c_str(), 0700), 0) << chemin;
        else if (c.sorte == Lien)
            ASSERT_EQ(::symlink(racine.c_str(), chemin.c_str()), 0) << chemin;
        else {
            const int fd = ::open(chemin.c_str(), O_CREAT | O_WRONLY, 0600);
            ASSERT_GE(fd, 0) << chemin;
            ::close(fd);
        }
        struct stat st {};
        ASSERT_EQ(::lstat(chemin.c_str(), &st), 0);
        const std::string attendu = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);

        const std::string word = platform::text::ShellWord(chemin);
        const bool finDeLigne = c.sorte != Dossier && c.nom.back() == '\n';
        EXPECT_EQ(word.find_first_of("\r\n") != std::string::npos, finDeLigne) << word;
        EXPECT_TRUE(platform::text::isValidUtf8(word)) << word;
        EXPECT_EQ(platform::text::toUtf8(platform::text::fromUtf8(word)), word) << word;
        for (const unsigned char b : platform::text::fromUtf8(word))
            EXPECT_TRUE((b >= 0x20 || (finDeLigne && b == '\n')) && b != 0x7F && b != 0x81 && b != 0x8D &&
                        b != 0x8F && b != 0x90 && b != 0x9D)
                << word;
        EXPECT_EQ(word.find("$'"), std::string::npos) << word;
        EXPECT_EQ(StatDuMot("bash", word), std::make_pair(0, attendu)) << word;
        EXPECT_EQ(StatDuMot("sh", word), std::make_pair(0, attendu)) << word;
        // The QString form of a path that UTF-8 holds gives the same word.
        if (platform::text::isValidUtf8(chemin))
            EXPECT_EQ(platform::text::ShellWord(QString::fromStdString(chemin)).toStdString(), word);
    }
}

} // namespace
