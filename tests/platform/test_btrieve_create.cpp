// A create takes nothing it did not make: a file another process made a
// moment before is that process's, a file some process has open (answered
// 0, whether or not it called since) is neither emptied nor removed, by any
// path, and a failed or refused create leaves the folder as it found it.
#include "tests/platform/BtrieveFixture.h"
#include "tests/platform/FaultVfs.h"

#include "platform/btrieve/RecordFiles.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <functional>
#include <string>
#include <vector>

using namespace btrtest;

namespace {
// A name whose access() fails as on a failing disk (EIO), while set.
std::string g_accessFails;
} // namespace

// The system's access(), but for that name: taken before the C library's by
// every library of the test program.
extern "C" int access(const char *name, int mode)
{
    if (!g_accessFails.empty() && g_accessFails == name) {
        errno = EIO;
        return -1;
    }
    return faccessat(AT_FDCWD, name, mode, 0);
}

namespace {

struct ShortWaits {
    ShortWaits() { BTRSetBusyTimeout(100); }
    ~ShortWaits() { BTRSetBusyTimeout(2000); }
};

// A process of the test that acts when told: each `step` runs at a byte
// from the test and answers its bytes; the process ends when told to, its
// files open until then.
class Other {
public:
    explicit Other(std::vector<std::function<std::string()>> steps)
    {
        if (pipe(toChild_) != 0 || pipe(toParent_) != 0)
            return;
        pid_ = fork();
        if (pid_ != 0)
            return;
        for (auto &step : steps) {
            char go = 0;
            if (read(toChild_[0], &go, 1) != 1 || go == 'q')
                _exit(0);
            std::string said = step();
            said.insert(said.begin(), static_cast<char>(said.size()));
            if (write(toParent_[1], said.data(), said.size()) != static_cast<ssize_t>(said.size()))
                _exit(2);
        }
        char end = 0;
        _exit(read(toChild_[0], &end, 1) == 1 ? 0 : 2);
    }
    ~Other()
    {
        End();
        for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]})
            close(fd);
    }
    // Runs the next step and answers what it said.
    std::string Next()
    {
        char n = 0;
        if (pid_ <= 0 || write(toChild_[1], "g", 1) != 1 || read(toParent_[0], &n, 1) != 1)
            return "?";
        std::string said(static_cast<size_t>(n), '\0');
        return read(toParent_[0], said.data(), said.size()) == n ? said : "?";
    }
    void End()
    {
        if (pid_ <= 0)
            return;
        if (write(toChild_[1], "q", 1) != 1)
            kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    int toChild_[2] = {-1, -1}, toParent_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// The rows of a file ("ROW1"...), read through a new open.
std::vector<std::string> Rows(const std::string &file)
{
    File f;
    if (f.open(file, 100) != 0)
        return {"not opened"};
    std::vector<std::string> rows = f.walk(0, 1, 4);
    f.close();
    return rows;
}

// Inserts rows ROW1..ROWn; answers how many were answered 0.
char InsertRows(File &f, int n)
{
    char done = 0;
    for (int i = 1; i <= n; ++i)
        done = static_cast<char>(done + (f.insert(Rec(100, {{1, "ROW" + std::to_string(i)}})) == 0));
    return done;
}

const std::vector<std::string> kFive = {"ROW1", "ROW2", "ROW3", "ROW4", "ROW5"};

// Files of 20-byte records keyed on their first 10 bytes, and of 40-byte
// records keyed on their first 30.
const Layout kTwenty{20, {{1, 10, 3}}};
const Layout kForty{40, {{1, 30, 3}}};

size_t KeysOf(const Layout &layout)
{
    size_t n = 0;
    for (const Segment &s : layout.segments)
        n += (s.flags & 16) == 0; // the last segment of its key
    return n;
}

// A file of the layout with rows ROW1..ROWn, no process connected to it.
void MakeWithRows(const std::string &file, const Layout &layout, int n)
{
    ASSERT_EQ(Create(file, layout, -1), 0);
    File f;
    ASSERT_EQ(f.open(file, layout.recordLength), 0);
    for (int i = 1; i <= n; ++i)
        ASSERT_EQ(f.insert(Rec(layout.recordLength, {{1, "ROW" + std::to_string(i)}})), 0);
    f.close();
    Stop();
}

// SQL run on a connection of its own, as another program runs it.
int Sql(const std::string &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

bool WalBeside(const std::string &file)
{
    struct stat st{};
    return lstat((file + "-wal").c_str(), &st) == 0 && st.st_size > 0;
}

// The format stamp in the header of the file itself (its -wal aside).
uint32_t StampOnDisk(const std::string &file)
{
    unsigned char h[64] = {};
    const int fd = ::open(file.c_str(), O_RDONLY);
    const bool read = fd >= 0 && pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
    if (fd >= 0)
        close(fd);
    return read ? static_cast<uint32_t>(h[60]) << 24 | static_cast<uint32_t>(h[61]) << 16 |
                      static_cast<uint32_t>(h[62]) << 8 | h[63]
                : 0xFFFFFFFF;
}

class Creates : public BtrieveTest {};

// Two creates of one missing file, the second made between the first's
// look at the name and its open of the file: one makes it (0), the other
// finds it there (59, with key number -1 "make it when missing", as for a
// file that was there before; 85 over a file another process has open), and
// the file stays, with every row answered 0 to the process that wrote
// there, whether it still has the file open or not.
TEST_F(Creates, TwoCreatesOfOneMissingFileNeverTakeTheOthersFile)
{
    struct Case {
        const char *what;
        int8_t firstKey, otherKey; // each process's create
        bool otherKeepsItOpen;
        int16_t first, other; // what each create answers
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"both make it when missing, the other keeps it open", -1, -1, true, 0, BTR_FILE_EXISTS, {}},
        {"both make it when missing, the other let it go", -1, -1, false, 0, BTR_FILE_EXISTS, {}},
        {"the other creates over what is there and keeps it open", -1, 0, true, BTR_FILE_EXISTS, 0, kFive},
        {"the other creates over what is there and let it go", -1, 0, false, BTR_FILE_EXISTS, 0, kFive},
        {"both create over what is there, the other keeps it open", 0, 0, true, BTR_FILE_IN_USE, 0, kFive},
    };
    const ShortWaits shortWaits;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "GLIMA80-" + std::to_string(&c - cases.data()) + ".bt6";
        const std::string file = path(name);
        Other other({[&] {
            const int16_t made = Create(file, kGlim023, c.otherKey);
            File o;
            char written = 0;
            if (o.open(file, 100) == 0)
                written = InsertRows(o, 5);
            if (!c.otherKeepsItOpen)
                Stop();
            return std::string{static_cast<char>(made), written};
        }});
        FaultVfs vfs({});
        std::string said;
        vfs.SetOpenHook([&](const std::string &opened) {
            if (said.empty() && opened.size() > name.size() && opened.ends_with("/" + name))
                said = other.Next(); // the other create runs here, between the look and the open
        });
        const int16_t first = Create(file, kGlim023, c.firstKey);
        vfs.SetOpenHook({});
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(static_cast<int16_t>(said[0]), c.other);
        EXPECT_EQ(said[1], static_cast<char>(c.rows.size())) << "rows the other process was answered 0 for";
        EXPECT_EQ(Rows(file), c.rows) << "the file is there, with its rows";
        other.End();
        EXPECT_EQ(Rows(file), c.rows);
        Stop();
    }
}

// A file another process, or this one, opened (answered 0) and has not used
// since, reached by the create through another name (a hard link, a folder
// by a link, ".."): the create answers 85 and changes nothing; the opener
// then reads every row.
TEST_F(Creates, AnOpenAnsweredZeroKeepsItsFileFromEveryCreateByAnyPath)
{
    ASSERT_EQ(mkdir(path("links").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.path().toStdString().c_str(), path("alias").c_str()), 0);
    struct Case {
        const char *what;
        std::string opened, created; // names under the folder
        bool sameProcess;
    };
    const std::vector<Case> cases = {
        {"same name, another process", "GLIMA81.bt6", "GLIMA81.bt6", false},
        {"a hard link, another process", "links/GLIMA81.bt6", "GLIMA81.bt6", false},
        {"a folder by a link and '..', another process", "alias/GLIMA81.bt6", "sub/../GLIMA81.bt6", false},
        {"a hard link, this process", "GLIMA81.bt6", "links/GLIMA81.bt6", true},
    };
    const ShortWaits shortWaits;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("GLIMA81.bt6");
        unlink(path("links/GLIMA81.bt6").c_str());
        unlink(file.c_str());
        ASSERT_EQ(Create(file, kGlim023, -1), 0);
        {
            File f;
            ASSERT_EQ(f.open(file, 100), 0);
            ASSERT_EQ(InsertRows(f, 5), 5);
        }
        Stop();
        ASSERT_EQ(link(file.c_str(), path("links/GLIMA81.bt6").c_str()), 0);
        File mine;
        Other other({[&] {
                         File *kept = new File; // open until the process ends
                         return std::string{static_cast<char>(kept->open(path(c.opened), 100))};
                     },
                     [&] {
                         File o;
                         const int16_t opened = o.open(path(c.opened), 100);
                         return std::string{static_cast<char>(opened), static_cast<char>(o.walk(0, 1, 4).size())};
                     }});
        if (c.sameProcess)
            ASSERT_EQ(mine.open(path(c.opened), 100), 0);
        else
            ASSERT_EQ(other.Next(), std::string(1, '\0'));
        const auto before = Snapshot(dir.path().toStdString());
        EXPECT_EQ(Create(path(c.created), kGlim023), BTR_FILE_IN_USE);
        EXPECT_EQ(Snapshot(dir.path().toStdString()), before) << "nothing emptied or removed";
        if (c.sameProcess)
            EXPECT_EQ(mine.walk(0, 1, 4), kFive) << "the opener reads every row";
        else
            EXPECT_EQ(other.Next(), (std::string{0, 5})) << "the opener reads every row";
        mine.close();
        Stop();
        other.End();
        EXPECT_EQ(Create(path(c.created), kGlim023), 0) << "let go";
        EXPECT_TRUE(Rows(file).empty());
        Stop();
    }
}

// What a create may not do leaves the folder as it was, and its status says
// why; a create over a file leaves nothing beside it.
TEST_F(Creates, ACreateChangesOnlyWhatItMayAndSaysWhy)
{
    const ShortWaits shortWaits;
    const std::string file = path("GLIMA82.bt6");
    ASSERT_EQ(Create(file, kGlim023, -1), 0);
    {
        File f;
        ASSERT_EQ(f.open(file, 100), 0);
        ASSERT_EQ(InsertRows(f, 5), 5);
    }
    Stop();

    // The read-only attribute (no write permission for anyone) holds for
    // root too, as it does for the open.
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    auto before = Snapshot(dir.path().toStdString());
    EXPECT_EQ(Create(file, kGlim023), BTR_ACCESS_DENIED) << "read-only";
    EXPECT_EQ(Snapshot(dir.path().toStdString()), before);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(Rows(file), kFive);
    Stop();

    // A create over a file: the file alone, empty.
    ASSERT_EQ(Create(file, kGlim023), 0);
    std::vector<std::string> names;
    for (const auto &[n, digest] : Snapshot(dir.path().toStdString()))
        names.push_back(n);
    EXPECT_EQ(names, std::vector<std::string>{"GLIMA82.bt6"}) << "nothing left beside it (no -journal)";
    EXPECT_TRUE(Rows(file).empty());
    Stop();

    // A file whose write permission cannot be looked at is not read-only:
    // the open and the create go on.
    g_accessFails = file;
    File f;
    EXPECT_EQ(f.open(file, 100), 0) << "access() failing otherwise than for a refusal";
    EXPECT_EQ(f.insert(Rec(100, {{1, "ROW9"}})), 0);
    Stop();
    EXPECT_EQ(Create(file, kGlim023), 0);
    g_accessFails.clear();
    EXPECT_TRUE(Rows(file).empty());
    Stop();

    // A folder this user cannot write: 46, as for any write refused.
    ASSERT_EQ(mkdir(path("closed").c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.path().toStdString().c_str(), 0755), 0);
    const std::string inClosed = path("closed/GLIMA83.bt6");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        _exit(Create(inClosed, kGlim023, -1));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), BTR_ACCESS_DENIED) << "a folder that cannot be written";
    EXPECT_EQ(access(inClosed.c_str(), F_OK), -1);
}

// A process that opened a file (held from its open; a former copy of the
// record manager, connected) reads it, writes it and closes it while this
// one waits to take the file alone, to create it over or carry it over. The
// holder cannot fold its -wal back at its close; what the step answers 0 for
// is what every later open finds: the create's empty file, of its layout
// however many pages the holder wrote, or the carried-over file with every
// row of the holder and a counter past their places.
TEST_F(Creates, WhatAHolderWritesWhileAStepWaitsForTheFileAloneIsNeverReplayedOverIt)
{
    struct Case {
        const char *what;
        Layout had, made; // the file's layout, the create's
        int written;      // rows the holder inserts while the step waits
        bool carryOver;   // the step is a carry-over, the holder a former copy
    };
    const std::vector<Case> cases = {
        {"a create of the same layout", kGlim023, kGlim023, 1, false},
        {"a create of another record length", kTwenty, kForty, 1, false},
        {"a create while the holder's writes reach many pages", kGlim023, kGlim023, 400, false},
        {"the carry-over of a file of the former format", kGlim023, kGlim023, 5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "GLIMA84-" + std::to_string(&c - cases.data()) + ".bt6";
        const std::string file = path(name);
        const int length = c.had.recordLength;
        MakeWithRows(file, c.had, 5);
        if (c.carryOver)
            ASSERT_EQ(Sql(file, "UPDATE btr_file SET format = 1; PRAGMA user_version = 0"), SQLITE_OK);
        File *kept = nullptr;
        sqlite3 *former = nullptr;
        Other holder({[&] {
                          if (c.carryOver)
                              return std::string{static_cast<char>(
                                  sqlite3_open_v2(file.c_str(), &former, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
                                  sqlite3_exec(former, "SELECT format FROM btr_file", nullptr, nullptr, nullptr) !=
                                      SQLITE_OK)};
                          kept = new File;
                          return std::string{static_cast<char>(kept->open(file, length))};
                      },
                      [&] {
                          if (c.carryOver) {
                              // Rows of its own places, past the file's counter.
                              const int rc = sqlite3_exec(former,
                                                          "INSERT INTO records(data, k0, s0, k1, s1, k2, s2) SELECT "
                                                          "data, k0, s0 + 100, k1, s1 + 100, k2, s2 + 100 FROM records",
                                                          nullptr, nullptr, nullptr);
                              sqlite3_close(former);
                              return std::string{static_cast<char>(rc != SQLITE_OK), 0};
                          }
                          const char read = static_cast<char>(kept->walk(0, 1, 4).size());
                          int written = 0;
                          for (int i = 6; i < 6 + c.written; ++i)
                              written += kept->insert(Rec(length, {{1, "ROW" + std::to_string(i)}})) == 0;
                          kept->close();
                          return std::string{read, static_cast<char>(written != c.written)};
                      }});
        ASSERT_EQ(holder.Next(), std::string(1, '\0')) << "the holder's open";
        FaultVfs vfs({});
        std::string said;
        bool walLeft = false;
        vfs.SetLockWaitHook([&](const std::string &locked) {
            if (said.empty() && locked.ends_with("/" + name)) {
                said = holder.Next(); // the holder reads, writes and closes here, while the step waits
                walLeft = WalBeside(file);
            }
        });
        int16_t status;
        if (c.carryOver) {
            File q;
            EXPECT_EQ(q.open(file, length), 0);
            status = q.insert(Rec(length, {{1, "MINE"}}));
        } else {
            status = Create(file, c.made);
        }
        vfs.SetLockWaitHook({});
        Stop();
        holder.End();
        EXPECT_EQ(status, 0);
        ASSERT_EQ(said, (std::string{c.carryOver ? '\0' : '\5', '\0'})) << "the holder wrote while the step waited";
        EXPECT_TRUE(walLeft) << "and left its -wal at its close";

        platform::btrieve::FileSpec spec;
        ASSERT_EQ(platform::btrieve::ReadFileSpec(file, spec), 0);
        EXPECT_EQ(spec.recordLength, c.made.recordLength) << "the key description every later open reads";
        ASSERT_EQ(spec.keys.size(), KeysOf(c.made));
        EXPECT_EQ(spec.keys[0].segments[0].length, c.made.segments[0].length);
        if (c.carryOver) {
            EXPECT_EQ(RowsSeenFromOutside(file), 11) << "the file's rows, the holder's and the one written after";
            std::vector<std::string> problems;
            EXPECT_EQ(platform::btrieve::CheckFile(file, problems), 0);
            EXPECT_EQ(problems, std::vector<std::string>{}) << "the counter is past every place the holder wrote";
        } else {
            EXPECT_EQ(RowsSeenFromOutside(file), 0) << "another program reads the file the create made";
            File f;
            ASSERT_EQ(f.open(file, c.made.recordLength), 0);
            EXPECT_EQ(f.get(B_GET_FIRST, std::string(255, ' '), 0), BTR_END_OF_FILE) << "and so does a new open";
        }
        Stop();
    }
}

// A process that opened a file and made no call since keeps no other
// process from a step that needs the file alone: the switch to WAL of a
// file whose create was cut short before it, the carry-over of a file of the
// former format. Their first call answers 0, and so does the idle opener's.
TEST_F(Creates, AnIdleOpenerKeepsNoOtherProcessFromAStepThatNeedsTheFileAlone)
{
    struct Case {
        const char *what;
        const char *sql; // what makes the file so
    };
    const std::vector<Case> cases = {
        {"a file whose create was cut short before its switch to WAL", "PRAGMA journal_mode=DELETE"},
        {"a file of the former format", "UPDATE btr_file SET format = 1; PRAGMA user_version = 0"},
    };
    const ShortWaits shortWaits;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("GLIMA85-" + std::to_string(&c - cases.data()) + ".bt6");
        MakeWithRows(file, kGlim023, 5);
        ASSERT_EQ(Sql(file, c.sql), SQLITE_OK);
        File *kept = nullptr;
        Other idle({[&] {
                        kept = new File;
                        return std::string{static_cast<char>(kept->open(file, 100))};
                    },
                    [&] { return std::string{static_cast<char>(kept->walk(0, 1, 4).size())}; }});
        ASSERT_EQ(idle.Next(), std::string(1, '\0')) << "the idle opener's open";
        File f;
        ASSERT_EQ(f.open(file, 100), 0);
        for (int i = 6; i <= 8; ++i)
            EXPECT_EQ(f.insert(Rec(100, {{1, "ROW" + std::to_string(i)}})), 0) << "call " << i - 5;
        Stop();
        EXPECT_EQ(idle.Next(), std::string{8}) << "the idle opener reads every row";
        idle.End();
    }
}

// A file made before the format was stamped in its header, stamped since by
// its first connection, whose process was killed: the stamp is in its -wal
// only. An open holds it all the same: a create answers 85 and changes
// nothing, and the opener reads every row.
TEST_F(Creates, AnOpenHoldsAFileWhoseStampIsInItsWalOnly)
{
    const std::string file = path("GLIMA86.bt6");
    MakeWithRows(file, kGlim023, 5);
    ASSERT_EQ(Sql(file, "PRAGMA user_version = 0"), SQLITE_OK);
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        File f;
        _exit(f.open(file, 100) == 0 && f.get(B_GET_FIRST, std::string(8, ' '), 0) == 0 ? 0 : 1); // no close
    }
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(StampOnDisk(file), 0u) << "the file's own header is not stamped";
    ASSERT_TRUE(WalBeside(file));

    File *kept = nullptr;
    Other opener({[&] {
                      kept = new File;
                      return std::string{static_cast<char>(kept->open(file, 100))};
                  },
                  [&] { return std::string{static_cast<char>(kept->walk(0, 1, 4).size())}; }});
    ASSERT_EQ(opener.Next(), std::string(1, '\0'));
    const ShortWaits shortWaits;
    const auto before = Snapshot(dir.path().toStdString());
    EXPECT_EQ(Create(file, kGlim023), BTR_FILE_IN_USE) << "open in another process";
    EXPECT_EQ(Snapshot(dir.path().toStdString()), before) << "nothing emptied or removed";
    EXPECT_EQ(opener.Next(), std::string{5}) << "the opener reads every row";
}

} // namespace
