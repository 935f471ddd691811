// A transaction over several data files commits all of them or none: at
// every file commit, whether that commit fails (a full disk) or the process
// ends just after it, and whoever opens the files next.
#include "tests/platform/BtrieveFixture.h"

#include "platform/btrieve/CommitFault.h"
#include "platform/btrieve/RecordFiles.h"

#include <sqlite3.h>

#include <QDir>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace btrtest;
using platform::btrieve::CommitFault;
using platform::btrieve::SetCommitFault;

namespace {

int16_t Transaction(uint16_t op)
{
    uint32_t len = 0;
    return BTRCALL(op, nullptr, nullptr, &len, nullptr, 0, 0);
}

void Stop()
{
    uint32_t len = 0;
    BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
}

std::string Key8(const std::string &text)
{
    std::string k = text;
    k.resize(8, ' ');
    return k;
}

// Every row of a file, in key order, as this process reads it.
std::vector<std::string> Rows(const std::string &file)
{
    File f;
    EXPECT_EQ(f.open(file, 100), 0) << file;
    std::vector<std::string> rows = f.walk(0, 1, 20);
    f.close();
    return rows;
}

class TransactionsOverSeveralFiles : public BtrieveTest {
protected:
    void SetUp() override { Lay("first"); }
    // The three files, each with three rows, in a folder of their own.
    void Lay(const std::string &folder)
    {
        files.clear();
        before.clear();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path(folder))));
        for (const char *name : {"GLIM065.bt6", "GLIM066.bt6", "GLIM067.bt6"}) {
            files.push_back(path(folder + "/" + name));
            ASSERT_EQ(Create(files.back(), kGlim023), 0);
            File f;
            ASSERT_EQ(f.open(files.back(), 100), 0);
            for (const char *k : {"KEEP", "CHANGE", "DROP"})
                ASSERT_EQ(f.insert(Rec(100, {{1, Key8(k)}, {9, "before"}})), 0);
        }
        Stop();
        for (const std::string &f : files)
            before.push_back(Rows(f));
        Stop();
    }
    void TearDown() override
    {
        SetCommitFault(0, CommitFault::None);
        BtrieveTest::TearDown();
    }

    // One change of each kind in every file, in one transaction; answers the
    // end's status, or -1 when a write failed.
    static int16_t Change(const std::vector<std::string> &files)
    {
        std::vector<File> open(files.size());
        for (size_t i = 0; i < files.size(); ++i)
            if (open[i].open(files[i], 100) != 0)
                return -1;
        if (Transaction(B_BEGIN_TRANSACTION) != 0)
            return -1;
        for (File &f : open) {
            std::string rec, key(255, ' ');
            if (f.insert(Rec(100, {{1, Key8("NEW")}, {9, "after"}})) != 0 ||
                f.get(B_GET_EQUAL, Key8("CHANGE"), 0, &rec) != 0)
                return -1;
            rec.replace(8, 6, "after ");
            if (f.call(B_UPDATE, rec, key, 0) != 0 || f.get(B_GET_EQUAL, Key8("DROP"), 0, &rec) != 0 ||
                f.call(B_DELETE, rec, key, 0) != 0)
                return -1;
        }
        return Transaction(B_END_TRANSACTION);
    }

    void ExpectAllBefore(const std::string &when)
    {
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(Rows(files[i]), before[i]) << when << ": " << files[i];
            std::vector<std::string> problems;
            EXPECT_EQ(platform::btrieve::CheckFile(files[i], problems), 0);
            EXPECT_EQ(problems, std::vector<std::string>{}) << files[i];
        }
    }
    void ExpectAllAfter(const std::string &when)
    {
        const std::vector<std::string> after{Key8("CHANGE") + "after       ", Key8("KEEP") + "before      ",
                                             Key8("NEW") + "after       "};
        for (const std::string &f : files)
            EXPECT_EQ(Rows(f), after) << when << ": " << f;
    }

    std::vector<std::string> files;
    std::vector<std::vector<std::string>> before;
};

// The commit of each file in turn fails: the end answers the failure and no
// file keeps anything of the transaction, also those committed before it;
// the same transaction tried again then commits in every file.
TEST_F(TransactionsOverSeveralFiles, AFailedCommitAtAnyFileLeavesNoFileChanged)
{
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("commit " + std::to_string(n) + " fails");
        Lay("fails" + std::to_string(n));
        SetCommitFault(n, CommitFault::Fail);
        EXPECT_EQ(Change(files), BTR_DISK_FULL);
        Stop();
        ExpectAllBefore("after the failure");
        SetCommitFault(0, CommitFault::None);
        EXPECT_EQ(Change(files), 0);
        Stop();
        ExpectAllAfter("tried again");
    }
}

// The process ends just after each file commit in turn: the next process
// that opens the files finds none of them changed, whichever file it opens
// first, and the transaction done again commits whole; after the last
// commit (the file written first, which decides), every file keeps it,
// although the transaction was not settled.
TEST_F(TransactionsOverSeveralFiles, AProcessEndedAfterAnyFileCommitLeavesNoFileChanged)
{
    for (int n = 1; n <= 3; ++n)
        for (size_t first = 0; first < 3; ++first) {
            Lay("ended" + std::to_string(n) + std::to_string(first));
            SCOPED_TRACE("ended after commit " + std::to_string(n) + ", " + files[first] + " opened first");
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                SetCommitFault(n, CommitFault::Exit);
                Change(files);
                _exit(0); // the fault was not met
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), 70) << "the process ended at the commit";
            Rows(files[first]);
            if (n == 3) {
                ExpectAllAfter("the last commit decided");
                continue;
            }
            ExpectAllBefore("after the restart");
            EXPECT_EQ(Change(files), 0);
            Stop();
            ExpectAllAfter("done again");
        }
}

// A transaction over one file needs no control file: a commit that fails
// leaves the file as it was, one that went through stays after the end of
// the process.
TEST_F(TransactionsOverSeveralFiles, ATransactionOverOneFileCommitsAlone)
{
    const std::vector<std::string> one{files[0]};
    SetCommitFault(1, CommitFault::Fail);
    EXPECT_EQ(Change(one), BTR_DISK_FULL);
    Stop();
    EXPECT_EQ(Rows(files[0]), before[0]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetCommitFault(1, CommitFault::Exit);
        Change(one);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 70);
    EXPECT_EQ(Rows(files[0]).size(), 3u);
    EXPECT_EQ(Rows(files[0])[2], Key8("NEW") + "after       ");
}

// Two writers take two files in opposite orders, each inside a transaction
// that already holds the other's file: neither waits for the other for
// good. One that meets the held file fails whole (its end answers 85 and
// it leaves nothing in either file); one that goes through has both rows.
TEST_F(TransactionsOverSeveralFiles, TwoWritersTakingTwoFilesInOppositeOrdersNeverWaitForEachOther)
{
    Stop();
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    // Each writer: its first file, a word with the other, its second file, its end.
    const auto write2 = [](const std::string &first, const std::string &second, const std::string &row, int tell,
                           int hear) {
        File f1, f2;
        char c = 0;
        int bad = f1.open(first, 100) + f2.open(second, 100) + Transaction(B_BEGIN_TRANSACTION);
        bad += f1.insert(Rec(100, {{1, Key8(row)}}));
        bad += write(tell, "1", 1) != 1;
        bad += read(hear, &c, 1) != 1;
        const int16_t st = f2.insert(Rec(100, {{1, Key8(row)}}));
        const int16_t end = Transaction(B_END_TRANSACTION);
        return bad != 0 ? 1 : st == 0 && end == 0 ? 10 : st == BTR_FILE_IN_USE && end == BTR_FILE_IN_USE ? 11 : 12;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) // another program of the site: GLIM067, then GLIM065
        _exit(write2(files[2], files[0], "OTHER", toParent[1], toChild[0]));
    const int ours = write2(files[0], files[2], "OURS", toChild[1], toParent[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int other = WEXITSTATUS(status);
    for (const auto &[who, outcome] : {std::pair{std::string("OURS"), ours}, std::pair{std::string("OTHER"), other}}) {
        SCOPED_TRACE(who);
        ASSERT_TRUE(outcome == 10 || outcome == 11) << outcome;
        for (const std::string &f : {files[0], files[2]}) {
            const std::vector<std::string> rows = Rows(f);
            const bool has = std::find(rows.begin(), rows.end(), Key8(who) + std::string(12, ' ')) != rows.end();
            EXPECT_EQ(has, outcome == 10) << f;
        }
    }
}

} // namespace
