/*
 * Checks reading and writing of INI files at two levels. FindValue and EditBytes work on the bytes
 * of a whole file in memory, so their cases are tables of input and expected output. ReadValue,
 * ReadSection and WriteValue work on paths and are tried in temporary folders, for refusals as
 * well as results. Keys and values are passed and returned as Windows-1252 bytes even when the
 * file holds UTF-8, which is why many cases turn on how a file's encoding is judged before and
 * after a write.
 */
#include "platform/ini/Ini.h"
#include "platform/text/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ini::EditBytes;
using platform::ini::FindValue;

namespace {

// Holds what a reader can trip over: Nom twice in different case, blanks around names and values,
// a second "=" in a value, and [Site] twice. Asking Site for Nom must give "Radio Nord", not
// "second", and Autre, which stands only in the later [Site], must not be found.
const std::string kFile = "; site settings\r\n"
                          "[Site]\r\n"
                          "Nom = Radio Nord \r\n"
                          "Vide=\r\n"
                          "NOM=second\r\n"
                          "  Url=http://a/b=c\r\n"
                          "\r\n"
                          "[base_01]\r\n"
                          "Lib=Base 1\r\n"
                          "[Site]\r\n"
                          "Autre=later section\r\n";

struct ReadCase {
    const char *name; // the case's name in the test list
    const char *section, *key;
    // An empty string means the key is there without a value; nullopt means no such key or
    // section.
    std::optional<std::string> expected;
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsValuesAsWindowsDoes)
{
    const auto &c = GetParam();
    EXPECT_EQ(FindValue(kFile, c.section, c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(ReadCase{"Trimmed", "Site", "Nom", "Radio Nord"},     // blanks around the value go
                      ReadCase{"AnyCase", "SITE", "nom", "Radio Nord"},     // no regard to case, first match wins
                      ReadCase{"Empty", "Site", "Vide", ""},                // present and empty
                      ReadCase{"FirstEquals", "Site", "Url", "http://a/b=c"}, // the first "=" splits
                      ReadCase{"OtherSection", "Base_01", "LIB", "Base 1"},
                      ReadCase{"FirstOnly", "Site", "Autre", std::nullopt}, // only the first section of a name
                      ReadCase{"CommentIsNoKey", "Site", "; site settings", std::nullopt},
                      ReadCase{"NoSection", "Absente", "Nom", std::nullopt},
                      ReadCase{"NoKey", "Site", "Manque", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

struct EditCase {
    const char *name; // the case's name in the test list
    // Free text shown on failure; the name above cannot serve for it, as gtest allows only
    // letters, digits and underscores there.
    const char *what;
    std::string before;
    const char *section, *key, *value;
    std::string after;
};

class IniEdit : public ::testing::TestWithParam<EditCase> {};

// Compares the whole file, so a changed comment, blank line, line end or encoding elsewhere fails
// the case too.
TEST_P(IniEdit, ChangesOnlyWhatItWrites)
{
    const auto &c = GetParam();
    EXPECT_EQ(EditBytes(c.before, c.section, c.key, c.value), c.after) << c.what;
}

// InPlace shows what a replacement touches: in "  Cle = old " all up to the "=" stays, and the
// value goes with the blanks around it, giving "  Cle =new". In LastCarriageReturn the final "\r"
// is part of the line, not a line end. A lone "\n" after it would turn the two into one CRLF, so
// "\r\n" is added there, though the new line itself ends in the file's "\n".
INSTANTIATE_TEST_SUITE_P(
    Cases, IniEdit,
    ::testing::Values(
        EditCase{"InPlace", "replace in place, CRLF and comments kept", "; c\r\n[A]\r\n  Cle = old \r\nX=1\r\n", "a",
                 "CLE", "new", "; c\r\n[A]\r\n  Cle =new\r\nX=1\r\n"},
        EditCase{"AddToSection", "add at the end of its section, before the blank line", "[A]\nX=1\n\n[B]\nY=2\n", "A",
                 "Z", "3", "[A]\nX=1\nZ=3\n\n[B]\nY=2\n"},
        EditCase{"NewSection", "new section at the end, LF kept", "[A]\nX=1\n", "B", "K", "v",
                 "[A]\nX=1\n[B]\nK=v\n"},
        EditCase{"NoLastLineEnd", "file without a last line end", "[A]\r\nX=1", "A", "Y", "",
                 "[A]\r\nX=1\r\nY=\r\n"},
        EditCase{"LastCarriageReturn", "last line ending in a carriage return keeps it", "[A]\nX=1\r", "A", "Y", "2",
                 "[A]\nX=1\r\r\nY=2\n"},
        EditCase{"EmptyFile", "empty file gets Windows line ends", "", "S", "K", "V", "[S]\r\nK=V\r\n"},
        EditCase{"Cp1252Kept", "Windows-1252 file stays so", "[A]\r\nN=\xE9t\xE9\r\n", "A", "M", "\xE0",
                 "[A]\r\nN=\xE9t\xE9\r\nM=\xE0\r\n"},
        EditCase{"Utf8Kept", "UTF-8 file stays UTF-8", "[A]\nN=\xC3\xA9t\xC3\xA9\n", "A", "M", "\xE0",
                 "[A]\nN=\xC3\xA9t\xC3\xA9\nM=\xC3\xA0\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A value written reads back byte for byte, and every other value of the file
// reads as it did, whatever encoding the file held before the write.
TEST(IniEdit, WrittenValueReadsBackUnchanged)
{
    struct Case {
        const char *name;
        std::string before, key, value;
    };
    std::string everyByte; // all bytes a value can hold: no line end, no blank at its ends
    // Starts above the blank, so control characters are left out as well. The counter is an int
    // because an unsigned char would never reach 0x100.
    for (int b = 0x21; b < 0x100; ++b)
        everyByte += static_cast<char>(b);
    // The danger is a write that changes how the whole file is judged. In the fourth case \xE9
    // before "\r" is not valid UTF-8, so U reads as the two bytes \xC3\xA9. Once K is "e", those
    // two are the only high bytes left; taken for UTF-8, U would read as \xE9.
    const std::vector<Case> cases = {
        {"ASCII file, Windows-1252 value that looks like UTF-8", "[A]\r\nX=1\r\n", "K", "\xC3\xA9t\xC3\xA9"},
        {"empty file, the same value", "", "K", "\xC3\xA9"},
        {"Windows-1252 file whose only high bytes are replaced", "[A]\r\nK=\xE9\r\n", "K", "\xC3\xA9"},
        {"Windows-1252 file, another key looks like UTF-8", "[A]\r\nU=\xC3\xA9\r\nK=\xE9\r\n", "K", "e"},
        {"UTF-8 file, undefined code page bytes", "[A]\nU=\xC3\xA9\n", "K", "\x81\x8D\x8F\x90\x9D"},
        {"ASCII file, every byte", "[A]\r\nX=1\r\n", "K", everyByte},
        {"UTF-8 file, every byte", "[A]\nU=\xE2\x82\xAC\n", "K", everyByte},
        {"Windows-1252 file, every byte", "[A]\nU=\x80\n", "K", everyByte},
        {"last line without a line end ends in a carriage return", "[A]\nU=\xC3\xA9\nX=1\r", "K", "e"},
        {"the same before a new section", "[B]\nX=1\r", "K", "e"},
    };
    for (const auto &c : cases) {
        const std::string after = EditBytes(c.before, "A", c.key, c.value);
        EXPECT_EQ(FindValue(after, "A", c.key), c.value) << c.name;
        // A key missing from a section gives nullopt on both sides, so this also catches a key
        // that the write made appear in the wrong place.
        for (const char *section : {"A", "B"})
            for (const char *other : {"X", "U"})
                if (c.key != other)
                    EXPECT_EQ(FindValue(after, section, other), FindValue(c.before, section, other))
                        << c.name << " " << section << "/" << other;
    }
}

TEST(IniRead, Utf8FileReadsAsWindows1252)
{
    // The euro sign's three UTF-8 bytes come back as the single byte \x80.
    EXPECT_EQ(FindValue("[A]\nN=\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n", "a", "n"), std::string("\xE9t\xE9 \x80"));
}

// Opened without QIODevice::Text, so "\r\n" reaches the comparison unchanged.
std::string slurp(const QString &p)
{
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll().toStdString();
}

TEST(IniWrite, WritesAtomicallyAndRefusesWhatWindowsRefuses)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("a.ini").toStdString();
    ASSERT_TRUE(platform::ini::WriteValue(file, "S", "K", "1"));
    // The second write must replace the value: K stands once in the file afterwards.
    ASSERT_TRUE(platform::ini::WriteValue(file, "S", "K", "2"));
    EXPECT_EQ(slurp(dir.filePath("a.ini")), "[S]\r\nK=2\r\n");
    EXPECT_EQ(platform::ini::ReadValue(file, "s", "k"), std::string("2"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);

    // A missing folder is not made for the caller; the write fails.
    EXPECT_FALSE(platform::ini::WriteValue(dir.filePath("missing/b.ini").toStdString(), "S", "K", "1"));

    ::chmod(file.c_str(), 0444);
    // Replacing a file by a rename asks for rights on its folder, not on the file, so the mode
    // 0444 would not stop it by itself. The content is checked as well, since a false result alone
    // does not show that the file was left as it was.
    EXPECT_FALSE(platform::ini::WriteValue(file, "S", "K", "3"));
    EXPECT_EQ(slurp(dir.filePath("a.ini")), "[S]\r\nK=2\r\n");
}

// A settings file that its folder's owner replaced by a link: the write is
// refused with its reason, and neither the file the link leads to nor a file
// of that name elsewhere is written, read into the settings, or made.
TEST(IniWrite, ALinkInPlaceOfTheFileIsNotFollowed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("ailleurs")));
    const struct {
        const char *nom;
        const char *contenu; // of the file the link leads to; nullptr: none
    } cas[] = {
        {"a link to a file kept elsewhere", "[Secret]\r\nK=kept\r\n"},
        {"a link to a new name elsewhere", nullptr},
    };
    int n = 0;
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        // The counter goes up here and is used again for the link, so target and link share a
        // number: ailleurs/1.ini and 1.ini.
        const QString cible = dir.filePath("ailleurs/" + QString::number(++n) + ".ini");
        const std::string lien = dir.filePath(QString::number(n) + ".ini").toStdString();
        if (c.contenu) {
            // The inner block closes the file, and so flushes it, before the link is made and the
            // write tried.
            QFile f(cible);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.contenu);
        }
        ASSERT_EQ(::symlink(QFile::encodeName(cible).constData(), lien.c_str()), 0);
        std::string why;
        EXPECT_FALSE(platform::ini::WriteValue(lien, "Version", "Current", "1", &why));
        EXPECT_EQ(why, "Symbolic link, not followed");
        if (c.contenu)
            EXPECT_EQ(slurp(cible), c.contenu);
        else
            EXPECT_FALSE(QFile::exists(cible));
        struct stat st {};
        // lstat looks at the link itself; stat would follow it, and would fail in the second case,
        // where the target does not exist. A write that put a plain file in the link's place would
        // be caught here.
        ASSERT_EQ(::lstat(lien.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

TEST(IniWrite, ReadSectionListsFirstOfEachKey)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("t.ini").toStdString();
    QFile f(QString::fromStdString(file));
    f.open(QIODevice::WriteOnly);
    f.write("[L]\nC=/srv/c\nD=/srv/d\nc=/other\n; x=y\n[M]\nE=1\n");
    // Closing flushes Qt's buffer; ReadSection opens the file by its path and would otherwise find
    // it empty.
    f.close();
    auto s = platform::ini::ReadSection(file, "l");
    // Two, because "c=/other" repeats C in another case, the line with ";" is a comment and E
    // belongs to [M]. The check is fatal since the next lines index the result.
    ASSERT_EQ(s.size(), 2u);
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(s[0], (std::pair<std::string, std::string>{"C", "/srv/c"}));
    EXPECT_EQ(s[1], (std::pair<std::string, std::string>{"D", "/srv/d"}));
    EXPECT_TRUE(platform::ini::ReadSection(file, "none").empty());
}

} // namespace
