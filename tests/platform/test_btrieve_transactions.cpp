// A transaction over several data files commits all of them or none: at
// every write and sync of its commit, whether that call fails (a full disk,
// an I/O error in a sync) or the process ends there, in its undo and in the
// recovery of the next process too, and whoever opens the files next.
#include "tests/common/ACLDeTest.h"
#include "tests/common/EcritureDAutrui.h"
#include "tests/common/GroupeDeTest.h"
#include "tests/platform/BtrieveFixture.h"
#include "tests/platform/FaultVfs.h"

#include "platform/btrieve/RecordFiles.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace btrtest;

namespace {

// Every row of a file, in key order, as this process reads it.
std::vector<std::string> Rows(const std::string &file)
{
    File f;
    EXPECT_EQ(f.open(file, 100), 0) << file;
    std::vector<std::string> rows = f.walk(0, 1, 20);
    f.close();
    return rows;
}

// Runs `body` in a child process; answers its exit status (-1 when killed).
template <typename Body> int InChild(Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

    // One change of each kind in every file, in one transaction; answers the
    // end's status, or -1 when a write failed (the transaction aborted).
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
                f.get(B_GET_EQUAL, Key8("CHANGE"), 0, &rec) != 0) {
                Transaction(B_ABORT_TRANSACTION);
                return -1;
            }
            rec.replace(8, 6, "after ");
            if (f.call(B_UPDATE, rec, key, 0) != 0 || f.get(B_GET_EQUAL, Key8("DROP"), 0, &rec) != 0 ||
                f.call(B_DELETE, rec, key, 0) != 0) {
                Transaction(B_ABORT_TRANSACTION);
                return -1;
            }
        }
        return Transaction(B_END_TRANSACTION);
    }

    // Every file as before, or every file with the transaction.
    bool WholeOrAbsent(const std::vector<std::string> &set) const
    {
        const std::vector<std::string> after{Key8("CHANGE") + "after       ", Key8("KEEP") + "before      ",
                                             Key8("NEW") + "after       "};
        bool allBefore = true, allAfter = true;
        for (size_t i = 0; i < set.size(); ++i) {
            const std::vector<std::string> rows = Rows(set[i]);
            allBefore = allBefore && rows == before[i];
            allAfter = allAfter && rows == after;
        }
        return allBefore || allAfter;
    }
    void ExpectSound()
    {
        for (const std::string &f : files) {
            std::vector<std::string> problems;
            EXPECT_EQ(platform::btrieve::CheckFile(f, problems), 0);
            EXPECT_EQ(problems, std::vector<std::string>{}) << f;
        }
    }

    // A writer that dies between its commits: when the deciding file's
    // commit begins, the others have committed. Answers its exit status.
    int DieBetweenCommits()
    {
        return InChild([&] {
            FaultVfs vfs([&](const std::string &file, IoCall call) {
                return call == IoCall::Write && file == files[0] + "-wal" ? IoFault::ExitBefore : IoFault::None;
            });
            Change(files);
        });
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


bool Hear(int fd)
{
    char c = 0;
    return read(fd, &c, 1) == 1;
}

// Every notice the record manager has for this process.
bool EndsWith(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Each sync of a WAL in turn fails inside the transaction's commit (an I/O
// error: the commit may be in the WAL all the same, and would be replayed
// at the next open), for every N until the commit meets no more syncs. The
// end answers a failure; the writer's files then hold none of the
// transaction, also after a restart on the same files, whether the writer
// went on (and did it again) or died just after the failed end.
TEST_F(TransactionsOverSeveralFiles, ASyncFailingInsideAnyCommitLeavesTheTransactionWholeOrAbsent)
{
    for (const bool dies : {false, true})
        for (int n = 1;; ++n) {
            Lay(std::string(dies ? "dies" : "goes") + std::to_string(n));
            SCOPED_TRACE(std::string(dies ? "writer dies" : "writer goes on") + " after WAL sync " +
                         std::to_string(n) + " failed");
            if (dies) {
                const int met = InChild([&] {
                    FaultVfs vfs(NthCall(IoCall::Sync, "-wal", n, IoFault::Fail));
                    const int16_t end = Change(files);
                    _exit(vfs.Met() == 0 ? 10 : end != 0 ? 11 : 12);
                });
                ASSERT_NE(met, 12) << "a failed sync reported as a commit";
                if (met == 10)
                    break;
                ASSERT_EQ(met, 11);
                EXPECT_TRUE(WholeOrAbsent(files)) << "after the restart";
                ExpectSound();
                continue;
            }
            int met = 0;
            {
                FaultVfs vfs(NthCall(IoCall::Sync, "-wal", n, IoFault::Fail));
                const int16_t end = Change(files);
                met = vfs.Met();
                if (met)
                    EXPECT_NE(end, 0) << "a failed sync reported as a commit";
                vfs.SetRule({});
                if (met)
                    ExpectAllBefore("the writer, after the failed end");
                Stop();
            }
            if (!met)
                break;
            ExpectAllBefore("after a restart");
            EXPECT_EQ(Change(files), 0);
            Stop();
            ExpectAllAfter("done again");
        }
}

// The process ends just after each WAL sync of the commit in turn: the next
// process that opens the files finds the transaction whole or absent,
// whichever file it opens first; absent, the transaction done again
// commits whole.
TEST_F(TransactionsOverSeveralFiles, AProcessEndedAtAnyCommitSyncLeavesTheTransactionWholeOrAbsent)
{
    for (size_t first = 0; first < 3; ++first)
        for (int n = 1;; ++n) {
            Lay("ended" + std::to_string(first) + "-" + std::to_string(n));
            SCOPED_TRACE("ended after WAL sync " + std::to_string(n) + ", " + files[first] + " opened first");
            const int status = InChild([&] {
                FaultVfs vfs(NthCall(IoCall::Sync, "-wal", n, IoFault::ExitAfter));
                Change(files);
            });
            if (status == 0)
                break; // the commit has no Nth sync
            ASSERT_EQ(status, kFaultExit);
            Rows(files[first]);
            ASSERT_TRUE(WholeOrAbsent(files));
            ExpectSound();
            if (Rows(files[0]) == before[0]) {
                EXPECT_EQ(Change(files), 0);
                Stop();
                ExpectAllAfter("done again");
            }
        }
}

// A transaction over one file needs no control file: a commit whose sync
// fails leaves the file as it was, one that went through stays after the
// end of the process.
TEST_F(TransactionsOverSeveralFiles, ATransactionOverOneFileCommitsAlone)
{
    const std::vector<std::string> one{files[0]};
    {
        FaultVfs vfs(NthCall(IoCall::Sync, "-wal", 1, IoFault::Fail, 1000));
        EXPECT_NE(Change(one), 0);
        vfs.SetRule({});
        Stop();
    }
    EXPECT_EQ(Rows(files[0]), before[0]);
    EXPECT_EQ(InChild([&] { _exit(Change(one) == 0 ? kFaultExit : 1); }), kFaultExit);
    EXPECT_EQ(Rows(files[0]).size(), 3u);
    EXPECT_EQ(Rows(files[0])[2], Key8("NEW") + "after       ");
}

// The disk fills up at the commit of the deciding file (written first,
// committed last), after the others committed, and stays full for their
// undo and for the process's next transaction over the same files; then
// it has room again. The failed transaction must be absent from every file
// (never left half committed by the next one), in one folder or in two.
TEST_F(TransactionsOverSeveralFiles, AnUndoThatMeetsAFullDiskIsFinishedBeforeTheFilesAreWrittenAgain)
{
    for (const int folders : {1, 2}) {
        SCOPED_TRACE(std::to_string(folders) + " folder(s)");
        std::vector<std::vector<std::string>> sets;
        for (int f = 0; f < folders; ++f) {
            Lay("full" + std::to_string(folders) + std::to_string(f));
            sets.push_back(files);
        }
        // Each folder's disk fills up once its deciding file's commit begins.
        std::set<size_t> full;
        FaultVfs vfs([&](const std::string &file, IoCall) {
            for (size_t k = 0; k < sets.size(); ++k) {
                const std::string folder = sets[k][0].substr(0, sets[k][0].find_last_of('/') + 1);
                if (file == sets[k][0] + "-wal")
                    full.insert(k);
                if (file.rfind(folder, 0) == 0)
                    return full.count(k) ? IoFault::Fail : IoFault::None;
            }
            return IoFault::None;
        });
        for (const auto &set : sets)
            EXPECT_EQ(Change(set), BTR_DISK_FULL) << "the deciding file's commit meets the full disk";
        for (const auto &set : sets)
            EXPECT_NE(Change(set), 0) << "the next transaction, the disk still full";
        vfs.SetRule({});
        for (const auto &set : sets) {
            EXPECT_EQ(Change(set), 0) << "the disk has room again";
            Stop();
            files = set;
            ExpectAllAfter("the first transaction absent, the last one whole");
        }
    }
}

// A crash between commits, then a crash at each sync of the recovery that
// the next process runs, while a third process uses the files (it reads the
// half's new row and would build on it): whatever the number of crashes,
// the third never reads the half, and the files end whole or absent, and
// sound.
TEST_F(TransactionsOverSeveralFiles, ACrashDuringTheRecoveryLeavesItToTheNextProcess)
{
    for (int n = 1;; ++n) {
        Lay("recovery" + std::to_string(n));
        SCOPED_TRACE("recovery ends after its sync " + std::to_string(n));
        ASSERT_EQ(DieBetweenCommits(), kFaultExit);
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        // 0: never met the half; 1: read it; 2: built on it.
        const pid_t user = fork();
        ASSERT_GE(user, 0);
        if (user == 0) {
            ::close(go[1]);
            if (!Hear(go[0]))
                _exit(0); // the recovery met no Nth sync
            File b;
            std::string rec, k(255, ' ');
            if (b.open(files[1], 100) != 0 || b.get(B_GET_EQUAL, Key8("NEW"), 0, &rec) != 0)
                _exit(0);
            rec.replace(8, 6, "built ");
            _exit(b.call(B_UPDATE, rec, k, 0) == 0 ? 2 : 1);
        }
        ::close(go[0]);
        const int status = InChild([&] {
            FaultVfs vfs([&, rule = NthCall(IoCall::Sync, "", n, IoFault::ExitAfter)](const std::string &file,
                                                                                    IoCall call) {
                const IoFault fault = rule(file, call);
                if (fault != IoFault::None) { // the third process comes while the recovery runs
                    if (write(go[1], "g", 1) == 1)
                        usleep(50000);
                }
                return fault;
            });
            Rows(files[1]);
        });
        ::close(go[1]);
        int used = 0;
        ASSERT_EQ(waitpid(user, &used, 0), user);
        ASSERT_TRUE(status == 0 || status == kFaultExit) << status;
        EXPECT_EQ(WEXITSTATUS(used), 0) << "a third process read the half while it was being finished";
        ExpectAllBefore("after the recovery, crashed or not");
        if (status == 0)
            break;
    }
}

// A writer died between its commits; the next process's transaction takes
// the deciding file first, then reads a file the dead writer committed: the
// half cannot be finished while the transaction holds the deciding file, so
// the read answers that the file is held (and the transaction fails) rather
// than the half; the next transaction finds the dead one undone.
TEST_F(TransactionsOverSeveralFiles, ATransactionNeverReadsTheHalfItCannotFinish)
{
    ASSERT_EQ(DieBetweenCommits(), kFaultExit);
    File a, b;
    ASSERT_EQ(a.open(files[0], 100), 0);
    ASSERT_EQ(b.open(files[1], 100), 0);
    ASSERT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
    ASSERT_EQ(a.insert(Rec(100, {{1, Key8("OTHER")}})), 0);
    const int16_t read = b.get(B_GET_EQUAL, Key8("DROP"), 0);
    EXPECT_TRUE(read == 0 || read == BTR_FILE_IN_USE) << "the half read: " << read;
    const int16_t end = Transaction(B_END_TRANSACTION);
    if (read != 0)
        EXPECT_EQ(end, BTR_FILE_IN_USE);
    Stop();
    ExpectAllBefore("after the failed transaction");
}

// A writer died between its commits; one of the files it committed was
// then put elsewhere and a link left at its name: finishing the half never
// writes where the link leads, and the link is said.
TEST_F(TransactionsOverSeveralFiles, AHalfIsNeverFinishedThroughALinkAtAFileName)
{
    ASSERT_EQ(DieBetweenCommits(), kFaultExit);
    const std::string elsewhere = path("ailleurs");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(elsewhere)));
    for (const char *suffix : {"", "-wal", "-shm"})
        if (QFile::exists(QString::fromStdString(files[1] + suffix)))
            ASSERT_EQ(rename((files[1] + suffix).c_str(), (elsewhere + "/GLIM066.bt6" + suffix).c_str()), 0);
    ASSERT_EQ(symlink((elsewhere + "/GLIM066.bt6").c_str(), files[1].c_str()), 0);
    const auto there = Snapshot(elsewhere);
    Notices();
    for (const std::string &file : {files[0], files[2]}) {
        File f;
        std::string rec;
        if (f.open(file, 100) == 0) {
            f.get(B_GET_FIRST, std::string(8, ' '), 0, &rec);
            f.insert(Rec(100, {{1, Key8("LATER")}}));
        }
    }
    Stop();
    EXPECT_EQ(Snapshot(elsewhere), there) << "nothing written where the link leads";
    EXPECT_TRUE(IsLinkTo(files[1], elsewhere + "/GLIM066.bt6"));
    const std::vector<std::string> said = Notices();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const std::string &n) {
        return n.rfind(files[1] + " is a symbolic link:", 0) == 0;
    })) << ::testing::PrintToString(said);
}

// A program that keeps a file open across the death of a writer between
// its commits reads the transaction whole or absent at its next read, not
// the half the writer left.
TEST_F(TransactionsOverSeveralFiles, AReaderConnectedAcrossAWritersCrashSeesTheTransactionWholeOrAbsent)
{
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        std::vector<File> open(files.size());
        for (size_t i = 0; i < files.size(); ++i)
            if (open[i].open(files[i], 100) != 0 || open[i].walk(0, 1, 20) != before[i])
                _exit(2);
        char c = 0;
        if (write(ready[1], "r", 1) != 1 || read(go[0], &c, 1) != 1)
            _exit(3);
        _exit(WholeOrAbsent(files) ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(DieBetweenCommits(), kFaultExit);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the reader saw the transaction half committed";
    ExpectAllBefore("after the reader");
}

// A program that keeps using a file (writes outside a transaction, reads
// after its own writes, transactions over that file alone), each use on
// the file as its last look at the marks left it, meets the half a writer
// left between two of its uses: its next use finishes the half first,
// never reads it or writes beside it.
TEST_F(TransactionsOverSeveralFiles, AUserConnectedAcrossAWritersCrashNeverUsesTheHalf)
{
    enum class Use { Write, ReadAfterWrite, TransactionOverTheFile };
    for (const Use use : {Use::Write, Use::ReadAfterWrite, Use::TransactionOverTheFile}) {
        const std::string name = std::to_string(static_cast<int>(use));
        SCOPED_TRACE("use " + name);
        Lay("use" + name);
        File b;
        ASSERT_EQ(b.open(files[1], 100), 0);
        std::vector<std::string> rows = before[1];
        int n = 0;
        const auto write = [&] {
            const std::string k = Key8("MINE" + std::to_string(++n));
            const bool own = use == Use::TransactionOverTheFile;
            if (own && Transaction(B_BEGIN_TRANSACTION) != 0)
                return int16_t{-1};
            int16_t st = b.insert(Rec(100, {{1, k}}));
            if (own) {
                const int16_t end = Transaction(st == 0 ? B_END_TRANSACTION : B_ABORT_TRANSACTION);
                st = st ? st : end;
            }
            if (st == 0)
                rows.push_back(k + std::string(12, ' '));
            return st;
        };
        const auto read = [&] {
            std::string rec;
            const int16_t st = b.get(B_GET_EQUAL, Key8("CHANGE"), 0, &rec);
            EXPECT_EQ(rec.substr(8, 6), "before") << "the half read";
            return st;
        };
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(write(), 0);
            if (use == Use::ReadAfterWrite)
                ASSERT_EQ(read(), 0);
        }
        ASSERT_EQ(DieBetweenCommits(), kFaultExit);
        const int16_t st = use == Use::ReadAfterWrite ? read() : write();
        std::vector<std::string> problems;
        EXPECT_EQ(platform::btrieve::CheckFile(files[1], problems), 0);
        if (use == Use::TransactionOverTheFile && st == BTR_FILE_IN_USE) {
            EXPECT_EQ(problems.size(), 1u) << "the half needs the file the transaction held: left to its next begin";
        } else {
            EXPECT_EQ(st, 0);
            EXPECT_EQ(problems, std::vector<std::string>{}) << "used beside the half";
        }
        Stop();
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(Rows(files[i]), i == 1 ? rows : before[i]) << files[i];
    }
}

// A writer dies between its commits and its control file is then damaged
// (one byte flipped) or gone: the transaction cannot be finished, and the
// next connection and the file check say so, naming the file and the
// transaction, once. A damaged record's files are held (85); without its
// record, what is left is read with its notice.
TEST_F(TransactionsOverSeveralFiles, AControlFileDamagedOrMissingIsSaid)
{
    struct Case {
        const char *name;
        bool remove;
        const char *checked; // what the check says of it
        const char *holds;   // what each file is said to hold
        int16_t reads;       // what a get of the half's files answers
    };
    // Without its record, what is left cannot tell a half from a file put
    // back alone from an older copy: said as both.
    for (const Case &c : {Case{"flipped", false, "cannot be finished", " holds part of transaction ", BTR_FILE_IN_USE},
                          Case{"missing", true, "is not proven whole", " holds a mark of transaction ", 0}}) {
        SCOPED_TRACE(c.name);
        Lay(c.name);
        ASSERT_EQ(DieBetweenCommits(), kFaultExit);
        const std::string control = path(std::string(c.name) + "/.btrtx2-0");
        if (c.remove) {
            ASSERT_EQ(unlink(control.c_str()), 0);
        } else {
            FILE *f = fopen(control.c_str(), "r+b");
            ASSERT_TRUE(f);
            fseek(f, 40, SEEK_SET);
            const int byte = fgetc(f);
            fseek(f, 40, SEEK_SET);
            fputc(byte ^ 0x5A, f);
            fclose(f);
        }
        Notices();
        std::vector<std::string> problems;
        EXPECT_EQ(platform::btrieve::CheckFile(files[1], problems), 0);
        ASSERT_EQ(problems.size(), 1u) << "the check names the transaction";
        EXPECT_NE(problems[0].find(c.checked), std::string::npos) << problems[0];
        for (const int i : {1, 2, 1}) {
            File f;
            ASSERT_EQ(f.open(files[i], 100), 0);
            EXPECT_EQ(f.get(B_GET_FIRST, std::string(255, ' '), 0), c.reads) << files[i];
        }
        const std::vector<std::string> said = Notices();
        ASSERT_EQ(said.size(), 2u) << "once for each file that holds part of it";
        EXPECT_NE(said[0].find(std::string("GLIM066.bt6") + c.holds), std::string::npos) << said[0];
        EXPECT_NE(said[1].find(std::string("GLIM067.bt6") + c.holds), std::string::npos) << said[1];
        Stop();
    }
}

// Whether a process holds a control file's owner lock (as one finishing its
// transaction does).
bool OwnerLockHeld(const std::string &control)
{
    const int fd = ::open(control.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// A process that waits for a word on a pipe: `body` runs after the word.
struct Waiter {
    int go[2]{-1, -1};
    pid_t pid = -1;
    template <typename Body> void Start(Body body)
    {
        ASSERT_EQ(pipe(go), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            body(go[0]);
            _exit(0);
        }
    }
    void Tell() { ASSERT_EQ(write(go[1], "g", 1), 1); }
    int Wait()
    {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            return -2;
        ::close(go[0]);
        ::close(go[1]);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// A writer dies between its commits; a program holds the deciding file in
// a transaction of its own while a second one finishes the half (it holds
// the control file, waiting for the deciding file). Meanwhile a third reads
// the half's new row and would build on it, and a fourth reads a row the
// half changed: neither is let through, nor ever read the half; once the
// deciding file is let go, the transaction is absent from every file.
TEST_F(TransactionsOverSeveralFiles, AHalfBeingFinishedByAnotherProcessIsNeitherReadNorBuiltOn)
{
    ASSERT_EQ(DieBetweenCommits(), kFaultExit);
    const std::string control = path("first/.btrtx2-0");
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    Waiter holder;
    holder.Start([&](int go) {
        File a;
        if (a.open(files[0], 100) != 0 || Transaction(B_BEGIN_TRANSACTION) != 0 ||
            a.insert(Rec(100, {{1, Key8("HOLDER")}})) != 0 || write(held[1], "h", 1) != 1)
            _exit(2);
        Hear(go);
        _exit(Transaction(B_ABORT_TRANSACTION) == 0 ? 0 : 3);
    });
    ASSERT_TRUE(Hear(held[0]));
    // The finisher waits for the deciding file longer than the others wait
    // for the finisher.
    Waiter finisher;
    finisher.Start([&](int) {
        BTRSetBusyTimeout(1500);
        File b;
        b.open(files[1], 100);
        const int16_t got = b.get(B_GET_EQUAL, Key8("NEW"), 0);
        _exit(got == BTR_FILE_IN_USE || got == BTR_KEY_NOT_FOUND ? 0 : 1);
    });
    for (int i = 0; i < 500 && !OwnerLockHeld(control); ++i)
        usleep(2000);
    ASSERT_TRUE(OwnerLockHeld(control)) << "the finisher holds the control file";
    // 0: never met the half; 1: read it; 2: built on it.
    const auto user = [&](int file, const char *key) {
        return InChild([&] {
            BTRSetBusyTimeout(200);
            File f;
            std::string rec, k(255, ' ');
            if (f.open(files[static_cast<size_t>(file)], 100) != 0)
                _exit(5);
            const int16_t got = f.get(B_GET_EQUAL, Key8(key), 0, &rec);
            if (got != 0)
                _exit(got == BTR_FILE_IN_USE || got == BTR_KEY_NOT_FOUND ? 0 : 6);
            if (rec.substr(8, 5) != "after")
                _exit(0);
            rec.replace(8, 6, "built ");
            _exit(f.call(B_UPDATE, rec, k, 0) == 0 ? 2 : 1);
        });
    };
    EXPECT_EQ(user(1, "NEW"), 0) << "a program built on the half's new row";
    EXPECT_EQ(user(2, "CHANGE"), 0) << "a program read the half's changed row";
    holder.Tell();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(finisher.Wait(), 0);
    ExpectAllBefore("once the deciding file is let go");
}

// The undo of a failed transaction meets a full disk, and the writer then
// makes no call: another program finishes it at its next use and never
// reads the half; the writer's own reads do not see it while the disk is
// full, and its timer's call finishes it once the disk takes writes.
TEST_F(TransactionsOverSeveralFiles, AnUndoThatMeetsAFullDiskLeavesNoHalfAndIsFinishedByWhoeverCan)
{
    const auto fullOnceDeciding = [](const std::vector<std::string> &set) {
        auto full = std::make_shared<bool>(false);
        const std::string folder = set[0].substr(0, set[0].find_last_of('/') + 1);
        return [=](const std::string &file, IoCall) {
            if (file == set[0] + "-wal")
                *full = true;
            return *full && file.rfind(folder, 0) == 0 ? IoFault::Fail : IoFault::None;
        };
    };
    {
        SCOPED_TRACE("the writer alone");
        FaultVfs vfs(fullOnceDeciding(files));
        ASSERT_EQ(Change(files), BTR_DISK_FULL);
        for (size_t i = 1; i < files.size(); ++i) {
            File f;
            ASSERT_EQ(f.open(files[i], 100), 0);
            std::string rec;
            EXPECT_EQ(f.get(B_GET_EQUAL, Key8("NEW"), 0, &rec), BTR_DISK_FULL) << files[i] << ": the half read";
        }
        vfs.SetRule({});
        EXPECT_EQ(BTRFinishPending(), 0) << "finished by the timer's call once the disk takes writes";
        Stop();
        ExpectAllBefore("after the timer's call");
    }
    Lay("second");
    {
        SCOPED_TRACE("another program, the writer idle");
        int failed[2];
        ASSERT_EQ(pipe(failed), 0);
        Waiter writer;
        writer.Start([&](int go) {
            FaultVfs vfs(fullOnceDeciding(files));
            const int16_t end = Change(files);
            if (write(failed[1], end == BTR_DISK_FULL ? "f" : "x", 1) != 1)
                _exit(2);
            Hear(go);
            _exit(0);
        });
        char c = 0;
        ASSERT_EQ(read(failed[0], &c, 1), 1);
        ASSERT_EQ(c, 'f');
        EXPECT_EQ(Rows(files[1]), before[1]) << "another program read the half";
        ExpectAllBefore("finished by another program");
        writer.Tell();
        EXPECT_EQ(writer.Wait(), 0);
    }
}

// A full disk fails every transaction over the same files, and each one's
// undo is finished before the next one fails (the undo fits in room the
// commit does not find): one condition, told once when the first fails and
// once when they are all finished and none failed anew for a while; a
// failure after that end is told again.
TEST_F(TransactionsOverSeveralFiles, FailedTransactionsOverTheSameFilesAreToldOnceAndTheirEndOnce)
{
    // Long while the failures come, however slow the machine; short once they ended.
    BTRSetSettleTime(60000);
    Notices(); // what earlier cases of this process left untaken
    bool armed = false, full = false;
    FaultVfs vfs([&](const std::string &file, IoCall) {
        if (!armed)
            return IoFault::None;
        if (file == files[0] + "-wal")
            full = true; // the deciding file's commit, then its undo
        return full ? IoFault::Fail : IoFault::None;
    });
    const auto failOnce = [&](int n) {
        std::vector<File> open(files.size());
        for (size_t i = 0; i < files.size(); ++i)
            ASSERT_EQ(open[i].open(files[i], 100), 0);
        ASSERT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
        for (File &f : open)
            ASSERT_EQ(f.insert(Rec(100, {{1, Key8("N" + std::to_string(n))}, {9, "after"}})), 0);
        armed = true;
        EXPECT_EQ(Transaction(B_END_TRANSACTION), BTR_DISK_FULL);
        EXPECT_EQ(BTRFinishPending(), 1) << "its undo met the full disk";
        armed = full = false; // room enough for the undo, finished at the next begin
    };
    const auto count = [](const std::vector<std::string> &notices, const std::string &part) {
        return std::count_if(notices.begin(), notices.end(),
                             [&](const std::string &n) { return n.find(part) != std::string::npos; });
    };
    const std::string names = "GLIM065.bt6, GLIM066.bt6, GLIM067.bt6";
    const std::string start = "transaction over " + names + " failed and is not undone yet (the disk takes no writes?): "
                              "these files take no writes of this program until it is, which is tried again";
    const std::string end = "the failed transactions over " + names +
                            " are finished: these files take writes of this program again";
    std::vector<std::string> notices;
    for (int n = 0; n < 20; ++n) {
        failOnce(n);
        for (std::string &t : Notices())
            notices.push_back(std::move(t));
    }
    EXPECT_EQ(BTRFinishPending(), 0);
    for (std::string &t : Notices())
        notices.push_back(std::move(t));
    EXPECT_EQ(notices, std::vector<std::string>{start}) << "one condition, told once, not yet over";
    BTRSetSettleTime(300);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(BTRFinishPending(), 0);
    notices = Notices();
    EXPECT_EQ(notices, std::vector<std::string>{end});
    EXPECT_EQ(BTRFinishPending(), 0);
    EXPECT_EQ(Notices(), std::vector<std::string>{}) << "the end is told once";
    failOnce(20);
    EXPECT_EQ(BTRFinishPending(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(BTRFinishPending(), 0);
    notices = Notices();
    EXPECT_EQ(count(notices, start), 1) << "a new condition, told again";
    EXPECT_EQ(count(notices, end), 1);
    // At the stop nothing fails anew: what is finished is told so.
    BTRSetSettleTime(60000);
    failOnce(21);
    EXPECT_EQ(BTRFinishPending(), 0);
    EXPECT_EQ(Notices(), std::vector<std::string>{start});
    Stop();
    EXPECT_EQ(Notices(), std::vector<std::string>{end});
    ExpectAllBefore("every failed transaction undone");
}

// Transactions committed whole, then the data files copied to another
// folder without their control files (the folder first kept, then gone),
// or only the control file deleted: no notice, and the check finds them
// sound. A mark names its own folder's control file.
TEST_F(TransactionsOverSeveralFiles, AWholeTransactionRaisesNothingOnceItsControlFileIsGone)
{
    const auto twoWhole = [&] {
        ASSERT_EQ(Change(files), 0);
        File a, b;
        ASSERT_EQ(a.open(files[0], 100), 0);
        ASSERT_EQ(b.open(files[1], 100), 0);
        ASSERT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
        ASSERT_EQ(b.insert(Rec(100, {{1, Key8("SECOND")}})), 0);
        ASSERT_EQ(a.insert(Rec(100, {{1, Key8("SECOND")}})), 0);
        ASSERT_EQ(Transaction(B_END_TRANSACTION), 0);
        Stop();
        Notices();
    };
    const auto expectQuiet = [&](const std::vector<std::string> &set, const std::string &when) {
        for (size_t i = 0; i < set.size(); ++i) {
            const std::string &f = set[i];
            EXPECT_EQ(Rows(f).size(), i < 2 ? 4u : 3u) << when << ": " << f;
            std::vector<std::string> problems;
            EXPECT_EQ(platform::btrieve::CheckFile(f, problems), 0);
            EXPECT_EQ(problems, std::vector<std::string>{}) << when << ": " << f;
        }
        Stop();
        EXPECT_EQ(Notices(), std::vector<std::string>{}) << when;
    };
    twoWhole();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("copy"))));
    std::vector<std::string> copies;
    for (const std::string &f : files) {
        copies.push_back(path("copy/") + f.substr(f.find_last_of('/') + 1));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(f), QString::fromStdString(copies.back())));
    }
    expectQuiet(copies, "copied, the first folder kept");
    ASSERT_TRUE(QDir(QString::fromStdString(path("first"))).removeRecursively());
    expectQuiet(copies, "copied, the first folder gone");

    Lay("deleted");
    twoWhole();
    ASSERT_EQ(unlink(path("deleted/.btrtx2-0").c_str()), 0);
    expectQuiet(files, "the control file deleted");
}

// Another process finishes a dead writer's half at each read the reader
// makes of the file in turn: whatever read it falls between, the reader
// gets the file whole or absent, never the half it read before the finish.
TEST_F(TransactionsOverSeveralFiles, AHalfFinishedByAnotherProcessDuringAReadIsNeverHandedBack)
{
    for (int n = 1;; ++n) {
        Lay("during" + std::to_string(n));
        SCOPED_TRACE("finished at read " + std::to_string(n));
        ASSERT_EQ(DieBetweenCommits(), kFaultExit);
        // The finisher is started before the read: a process forked inside a
        // call of the record manager would inherit its lock.
        int go[2], done[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(done), 0);
        const pid_t finisher = fork();
        ASSERT_GE(finisher, 0);
        if (finisher == 0) {
            ::close(go[1]);
            if (!Hear(go[0]))
                _exit(9);
            BTRSetBusyTimeout(50);
            File c; // finishes the half, unless the reader is finishing it
            c.open(files[2], 100);
            c.get(B_GET_FIRST, std::string(255, ' '), 0);
            _exit(write(done[1], "d", 1) == 1 ? 0 : 2);
        }
        ::close(go[0]);
        int reads = 0;
        bool finishedMeanwhile = false;
        {
            FaultVfs vfs({});
            vfs.SetReadHook([&](const std::string &file) {
                if (file.rfind(files[1], 0) != 0 || ++reads != n)
                    return;
                finishedMeanwhile = write(go[1], "g", 1) == 1 && Hear(done[0]);
            });
            File b;
            ASSERT_EQ(b.open(files[1], 100), 0);
            std::string rec;
            const int16_t got = b.get(B_GET_EQUAL, Key8("NEW"), 0, &rec);
            EXPECT_TRUE(got == BTR_KEY_NOT_FOUND || got == BTR_FILE_IN_USE) << "the half read: " << got;
            Stop();
        }
        ::close(go[1]);
        int status = 0;
        ASSERT_EQ(waitpid(finisher, &status, 0), finisher);
        ::close(done[0]);
        ::close(done[1]);
        ExpectAllBefore("after the read");
        if (!finishedMeanwhile)
            break;
    }
}

// Two users of one shared folder (as a program of the site started once as
// root): each can commit over several files, whoever began, and one that
// cannot finish the other's half-committed transaction says so. The folder
// is shared as /tmp is (sticky, its files anyone's to write), inside the
// test's folder that the second user alone is let into.
TEST_F(TransactionsOverSeveralFiles, TwoUsersOfOneFolderEachCommitOverSeveralFiles)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    const tests::UtilisateurDeTest other;
    ASSERT_TRUE(other.Cree()) << "useradd refused to make a user";
    const auto share = [&](const std::string &folder) {
        Lay(folder);
        ASSERT_EQ(chmod(path(folder).c_str(), 01777), 0);
        for (const std::string &f : files)
            ASSERT_EQ(chmod(f.c_str(), 0666), 0);
        EXPECT_EQ(tests::CheminsDAutrui(dir.path().toStdString(), {other.uid()}), std::vector<std::string>{});
    };
    ASSERT_TRUE(tests::OuvrirAuxComptes(dir.path().toStdString(), {other.uid()}));
    share("shared");
    const auto asOther = [&](auto body) {
        return InChild([&] {
            if (!other.Devenir())
                _exit(5);
            body();
        });
    };
    // One row of its own in each file, in one transaction: 0 when it committed.
    const auto insertEach = [](const std::vector<std::string> &set, const std::string &row) {
        std::vector<File> open(set.size());
        int bad = Transaction(B_BEGIN_TRANSACTION);
        for (size_t i = 0; i < set.size(); ++i)
            bad += open[i].open(set[i], 100) + open[i].insert(Rec(100, {{1, Key8(row)}}));
        return bad + Transaction(B_END_TRANSACTION);
    };
    EXPECT_EQ(insertEach({files[0], files[1]}, "ROOT1"), 0) << "root first";
    Stop();
    EXPECT_EQ(asOther([&] { _exit(insertEach({files[0], files[1]}, "OTHER1")); }), 0) << "then another user";
    EXPECT_EQ(asOther([&] { _exit(insertEach({files[1], files[2]}, "OTHER2")); }), 0);
    EXPECT_EQ(insertEach({files[2], files[0]}, "ROOT2"), 0) << "root again";
    Stop();
    for (const auto &[file, rows] : {std::pair{0, 3}, std::pair{1, 3}, std::pair{2, 2}})
        EXPECT_EQ(Rows(files[file]).size(), before[file].size() + rows) << files[file];
    Stop();
    share("shared2");
    // Root dies between its commits: the other user cannot finish it, and says so.
    ASSERT_EQ(DieBetweenCommits(), kFaultExit);
    EXPECT_EQ(asOther([&] {
                  File f;
                  f.open(files[1], 100);
                  std::string rec;
                  f.get(B_GET_FIRST, std::string(255, ' '), 0, &rec);
                  const std::vector<std::string> said = Notices();
                  _exit(said.size() == 1 && said[0].find("belongs to another user") != std::string::npos ? 0 : 1);
              }),
              0);
    EXPECT_TRUE(WholeOrAbsent(files)) << "root finishes it";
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

// A file whose first key allows no duplicates: a row put back by an undo
// meets any row written at its key since.
const Layout kUniqueKey{100, {{1, 8, 2}}};

// A second program's write outside a transaction waits for B's write lock
// while a writer holds B inside a transaction over A (deciding) and B that
// inserts into A and deletes B's row KR; the writer's commit of B lands
// during the wait, then the writer is killed, its commit of A fails on a
// full disk, or it finishes. The second program's insert of KR never
// answers 0 on the half: it answers what the finished file says (the
// writer's row KR gone with the whole transaction, or back with its undo),
// and the next program finds every file whole or without the transaction,
// B's committed row KR kept.
TEST_F(TransactionsOverSeveralFiles, AWriteThatWaitedForTheFileNeverLandsOnAHalf)
{
    enum class Writer { Killed, DiskFull, Finishes };
    for (const Writer way : {Writer::Killed, Writer::DiskFull, Writer::Finishes}) {
        const std::string name = "plain" + std::to_string(static_cast<int>(way));
        SCOPED_TRACE(name);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path(name))));
        const std::string a = path(name + "/GLIM065.bt6"), b = path(name + "/GLIM066.bt6");
        for (const std::string &f : {a, b})
            ASSERT_EQ(Create(f, kUniqueKey), 0);
        {
            File f;
            ASSERT_EQ(f.open(b, 100), 0);
            ASSERT_EQ(f.insert(Rec(100, {{1, Key8("KR")}, {9, "orig"}})), 0);
        }
        Stop();
        int holds[2], go[2], atA[2], waits[2];
        for (int *p : {holds, go, atA, waits})
            ASSERT_EQ(pipe(p), 0);
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            FaultVfs vfs([&](const std::string &file, IoCall call) {
                if (call != IoCall::Write || file != a + "-wal")
                    return IoFault::None;
                if (way == Writer::Killed) {
                    char c = 0;
                    if (write(atA[1], "a", 1) == 1)
                        (void)read(go[0], &c, 1); // killed meanwhile
                    _exit(3);
                }
                return way == Writer::DiskFull ? IoFault::Fail : IoFault::None;
            });
            File fa, fb;
            std::string rec, key(255, ' ');
            if (fa.open(a, 100) != 0 || fb.open(b, 100) != 0 || Transaction(B_BEGIN_TRANSACTION) != 0 ||
                fa.insert(Rec(100, {{1, Key8("NEW")}, {9, "tx"}})) != 0 || fb.get(B_GET_EQUAL, Key8("KR"), 0, &rec) != 0 ||
                fb.call(B_DELETE, rec, key, 0) != 0 || write(holds[1], "h", 1) != 1 || !Hear(go[0]))
                _exit(2);
            _exit(Transaction(B_END_TRANSACTION));
        }
        ASSERT_TRUE(Hear(holds[0])) << "the writer holds both files";
        const pid_t second = fork();
        ASSERT_GE(second, 0);
        if (second == 0) {
            FaultVfs vfs({});
            auto told = std::make_shared<bool>(false);
            vfs.SetWriteWaitHook([&, told](const std::string &file) {
                if (!*told && file == b)
                    *told = write(waits[1], "w", 1) == 1;
            });
            BTRSetBusyTimeout(60000); // the order is the pipes', not the clock's
            File f;
            if (f.open(b, 100) != 0)
                _exit(2);
            _exit(f.insert(Rec(100, {{1, Key8("KR")}, {9, "second"}})));
        }
        ASSERT_TRUE(Hear(waits[0])) << "the second program waits for B's write lock";
        ASSERT_EQ(write(go[1], "g", 1), 1);
        int status = 0;
        if (way == Writer::Killed) {
            ASSERT_TRUE(Hear(atA[0])) << "B committed, A's commit begins";
            kill(writer, SIGKILL);
        }
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        if (way == Writer::Killed)
            EXPECT_TRUE(WIFSIGNALED(status));
        else
            EXPECT_EQ(WEXITSTATUS(status), way == Writer::DiskFull ? BTR_DISK_FULL : 0) << "the writer's end";
        ASSERT_EQ(waitpid(second, &status, 0), second);
        ASSERT_TRUE(WIFEXITED(status));
        const int wrote = WEXITSTATUS(status);
        for (int *p : {holds, go, atA, waits}) {
            ::close(p[0]);
            ::close(p[1]);
        }
        if (way == Writer::Finishes) {
            EXPECT_EQ(wrote, 0) << "the second program's insert, on the whole transaction";
            EXPECT_EQ(Rows(a), std::vector<std::string>{Key8("NEW") + "tx" + std::string(10, ' ')});
            EXPECT_EQ(Rows(b), std::vector<std::string>{Key8("KR") + "second" + std::string(6, ' ')});
        } else {
            EXPECT_TRUE(wrote == BTR_DUPLICATE_KEY || wrote == BTR_FILE_IN_USE)
                << "the second program's insert answered " << wrote << " on the half";
            EXPECT_EQ(Rows(a), std::vector<std::string>{});
            EXPECT_EQ(Rows(b), std::vector<std::string>{Key8("KR") + "orig" + std::string(8, ' ')})
                << "B's committed row";
        }
        for (const std::string &f : {a, b}) {
            std::vector<std::string> problems;
            EXPECT_EQ(platform::btrieve::CheckFile(f, problems), 0);
            EXPECT_EQ(problems, std::vector<std::string>{}) << f;
        }
        Stop();
    }
}

// A program keeps A and B open from before a transaction over A
// (deciding) and B; a backup of their folder is taken (cp -a) while the
// writer is between its commits, the writer then finishes and the program
// reads both files whole; then the backup is put back in place (cp -a
// backup/. folder/): B's bytes, and so its data version, are what the
// program read, A's are without the transaction. The program never lists
// A without the transaction and B with it, and the next program finds
// both without it.
TEST_F(TransactionsOverSeveralFiles, AProgramThatReadTheFilesNoticesThemPutBackInPlace)
{
    Lay("restored");
    const std::vector<std::string> pair{files[0], files[1]};
    const std::string folder = path("restored"), backup = path("backup");
    int atA[2], go[2], ask[2], found[2];
    for (int *p : {atA, go, ask, found})
        ASSERT_EQ(pipe(p), 0);
    // Reads NEW in A and B at each word, and says what it found.
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        ::close(ask[1]);
        std::vector<File> open(2);
        if (open[0].open(files[0], 100) != 0 || open[1].open(files[1], 100) != 0)
            _exit(2);
        while (Hear(ask[0])) {
            std::array<int16_t, 2> got{};
            for (size_t i = 0; i < 2; ++i)
                got[i] = open[i].get(B_GET_EQUAL, Key8("NEW"), 0);
            if (write(found[1], got.data(), sizeof got) != static_cast<ssize_t>(sizeof got))
                _exit(3);
        }
        _exit(0);
    }
    const auto look = [&] {
        std::array<int16_t, 2> got{-1, -1};
        EXPECT_EQ(write(ask[1], "?", 1), 1);
        EXPECT_EQ(::read(found[0], got.data(), sizeof got), static_cast<ssize_t>(sizeof got));
        return got;
    };
    ASSERT_EQ(look(), (std::array<int16_t, 2>{BTR_KEY_NOT_FOUND, BTR_KEY_NOT_FOUND})) << "before the transaction";
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        FaultVfs vfs([&, once = std::make_shared<bool>(false)](const std::string &file, IoCall call) {
            if (call == IoCall::Write && file == files[0] + "-wal" && !*once) {
                *once = true;
                if (write(atA[1], "a", 1) != 1 || !Hear(go[0]))
                    _exit(3);
            }
            return IoFault::None;
        });
        _exit(Change(pair) == 0 ? 0 : 1);
    }
    ASSERT_TRUE(Hear(atA[0])) << "B committed, A not yet";
    ASSERT_EQ(std::system(("cp -a " + folder + " " + backup).c_str()), 0);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the writer's transaction";
    ASSERT_EQ(look(), (std::array<int16_t, 2>{0, 0})) << "the transaction whole";
    ASSERT_EQ(std::system(("cp -a " + backup + "/. " + folder + "/").c_str()), 0);
    const std::array<int16_t, 2> got = look();
    ::close(ask[1]);
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int *p : {atA, go, ask, found}) {
        ::close(p[0]);
        if (p != ask)
            ::close(p[1]);
    }
    EXPECT_FALSE(got[0] == BTR_KEY_NOT_FOUND && got[1] == 0)
        << "the program listed A without the transaction and B with it";
    EXPECT_TRUE(got[0] == got[1] || got[0] == BTR_FILE_IN_USE || got[1] == BTR_FILE_IN_USE)
        << "A:NEW " << got[0] << ", B:NEW " << got[1];
    EXPECT_TRUE(WholeOrAbsent(pair)) << "after the program";
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(Rows(files[i]), before[i]) << "the backup's transaction, never whole: " << files[i];
}

} // namespace
