#include "platform/text/ShellWord.h"

#include <gtest/gtest.h>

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
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::text::ShellWord(c.path), c.word) << c.path;
}

} // namespace
