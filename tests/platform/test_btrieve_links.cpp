// The record manager never creates, opens or replaces a data file through a
// symbolic link at its name, nor at the name of its -wal, -shm, -journal or
// of a control file, whoever runs it: what the link leads to stays as it
// was. Folders reached through links (a site's drive letters) still serve.
#include "tests/platform/BtrieveFixture.h"

#include "platform/btrieve/RecordFiles.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace btrtest;

namespace {

class Links : public BtrieveTest {
protected:
    void SetUp() override
    {
        // What a link may lead to: another user's (root's) folder with a
        // data file of ours holding a row, and a plain file.
        target = path("cible");
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(target)));
        ASSERT_EQ(Create(target + "/GLIMA23.bt6", kGlim023), 0);
        File f;
        ASSERT_EQ(f.open(target + "/GLIMA23.bt6", 100), 0);
        ASSERT_EQ(f.insert(Rec(100, {{1, Key8("SECRET")}})), 0);
        Stop();
        QFile plain(QString::fromStdString(target + "/texte"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("root's own\n");
        plain.close();
        before = Snapshot(target);
    }
    std::string target;
    std::map<std::string, std::string> before;
};

} // namespace

// A link at the data file's name, dangling or not, or at the name of its
// -wal, -shm or -journal: create (either mode) and open answer 46, a notice
// names the link once, and neither the link nor what it leads to changes.
TEST_F(Links, ALinkAtANameOfADataFileIsNeverFollowed)
{
    struct Case {
        const char *what;
        const char *suffix;   // where the link is: the data file's name or a name beside it
        const char *leadsTo;  // in the target folder
        bool dataFilePresent; // a data file of ours at the name itself
    };
    const std::vector<Case> cases = {
        {"dangling link at the name", "", "nouveau.bt6", false},
        {"link at the name to a data file", "", "GLIMA23.bt6", false},
        {"link at the name to a plain file", "", "texte", false},
        {"dangling link at the -wal", "-wal", "nouveau-wal", true},
        {"link at the -wal to a file", "-wal", "texte", true},
        {"link at the -shm to a file", "-shm", "texte", true},
        {"dangling link at the -journal", "-journal", "nouveau-journal", false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string site = path("site" + std::to_string(n++));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(site)));
        const std::string file = site + "/GLIMA23.bt6";
        if (c.dataFilePresent)
            ASSERT_EQ(Create(file, kGlim023), 0);
        const std::string link = file + c.suffix, leadsTo = target + "/" + c.leadsTo;
        ASSERT_EQ(symlink(leadsTo.c_str(), link.c_str()), 0);
        Notices();

        EXPECT_EQ(Create(file, kGlim023, -1), BTR_ACCESS_DENIED) << "create where none is";
        EXPECT_EQ(Create(file, kGlim023, 0), BTR_ACCESS_DENIED) << "create that replaces";
        File f;
        EXPECT_EQ(f.open(file, 100), BTR_ACCESS_DENIED);
        EXPECT_NE(f.insert(Rec(100, {{1, Key8("PLANTED")}})), 0);
        platform::btrieve::FileSpec spec;
        EXPECT_EQ(platform::btrieve::ReadFileSpec(file, spec), BTR_ACCESS_DENIED);
        std::vector<std::string> words;
        EXPECT_EQ(platform::btrieve::AcceptMarks(file, words), BTR_ACCESS_DENIED);
        EXPECT_EQ(platform::btrieve::CheckFile(file, words), BTR_ACCESS_DENIED);
        Stop();

        EXPECT_EQ(Notices(), std::vector<std::string>{link + " is a symbolic link: the record manager never creates, "
                                                              "opens or replaces a data file, nor its -wal, -shm or "
                                                              "-journal, through a link at its name (status 46)"});
        EXPECT_TRUE(IsLinkTo(link, leadsTo)) << "the link stays as it was";
        EXPECT_EQ(Snapshot(target), before) << "nothing appears or changes where the link leads";
    }
}

// The name checked at the open is checked again when the file is first
// used: a data file replaced by a link in between is not followed.
TEST_F(Links, ADataFileReplacedByALinkAfterItsOpenIsNotFollowed)
{
    const std::string site = path("site");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(site)));
    const std::string file = site + "/GLIMA23.bt6", planted = site + "/planted";
    ASSERT_EQ(Create(file, kGlim023), 0);
    File f;
    ASSERT_EQ(f.open(file, 100), 0);
    ASSERT_EQ(symlink((target + "/GLIMA23.bt6").c_str(), planted.c_str()), 0);
    ASSERT_EQ(rename(planted.c_str(), file.c_str()), 0);
    Notices();

    EXPECT_EQ(f.insert(Rec(100, {{1, Key8("PLANTED")}})), BTR_ACCESS_DENIED);
    EXPECT_EQ(f.get(B_GET_FIRST, std::string(8, ' '), 0), BTR_ACCESS_DENIED);
    Stop();
    EXPECT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Snapshot(target), before);
}

// A folder on the way may be a link, as a site's drive letters are: only
// the file's own names are not followed.
TEST_F(Links, AFolderReachedThroughALinkServesAsBefore)
{
    const std::string site = path("site"), drive = path("lecteur");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(site)));
    ASSERT_EQ(symlink(site.c_str(), drive.c_str()), 0);
    for (const char *name : {"GLIM065.bt6", "GLIM066.bt6"})
        ASSERT_EQ(Create(drive + "/" + name, kGlim023), 0) << name;
    File a, b, again;
    ASSERT_EQ(a.open(drive + "/GLIM065.bt6", 100), 0);
    ASSERT_EQ(b.open(drive + "/GLIM066.bt6", 100), 0);
    ASSERT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
    ASSERT_EQ(a.insert(Rec(100, {{1, Key8("BOTH")}})), 0);
    ASSERT_EQ(b.insert(Rec(100, {{1, Key8("BOTH")}})), 0);
    ASSERT_EQ(Transaction(B_END_TRANSACTION), 0);
    ASSERT_EQ(again.open(site + "/GLIM066.bt6", 100), 0);
    EXPECT_EQ(again.walk(0, 1, 8), std::vector<std::string>{Key8("BOTH")});
    Stop();
    struct stat st {};
    EXPECT_EQ(lstat((site + "/GLIM065.bt6").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "made in the folder the link leads to";
    EXPECT_EQ(Notices(), std::vector<std::string>{});
}

// A control file's name held by a link (dangling or not) is passed by: the
// transaction takes another control file and what the links lead to stays.
TEST_F(Links, ALinkAtAControlFileNameIsPassedBy)
{
    const std::string site = path("site");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(site)));
    ASSERT_EQ(symlink((target + "/texte").c_str(), (site + "/.btrtx2-0").c_str()), 0);
    ASSERT_EQ(symlink((target + "/controle").c_str(), (site + "/.btrtx2-1").c_str()), 0);
    File a, b;
    for (File *f : {&a, &b}) {
        const std::string name = site + (f == &a ? "/GLIM065.bt6" : "/GLIM066.bt6");
        ASSERT_EQ(Create(name, kGlim023), 0);
        ASSERT_EQ(f->open(name, 100), 0);
    }
    ASSERT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
    ASSERT_EQ(a.insert(Rec(100, {{1, Key8("BOTH")}})), 0);
    ASSERT_EQ(b.insert(Rec(100, {{1, Key8("BOTH")}})), 0);
    EXPECT_EQ(Transaction(B_END_TRANSACTION), 0);
    Stop();
    EXPECT_TRUE(IsLinkTo(site + "/.btrtx2-0", target + "/texte"));
    EXPECT_TRUE(IsLinkTo(site + "/.btrtx2-1", target + "/controle"));
    EXPECT_EQ(Snapshot(target), before);
}
