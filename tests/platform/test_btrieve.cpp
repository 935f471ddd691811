#include "tests/platform/BtrieveFixture.h"

#include "platform/btrieve/RecordFiles.h"

#include <sqlite3.h>

#include <QFile>

#include <algorithm>
#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace btrtest;

namespace {

std::string Key8(const std::string &prefix, char fill)
{
    std::string k = prefix;
    k.resize(8, fill);
    return k;
}

// Runs `work` in a child process, which then waits with its files open and
// is killed (SIGKILL); answers the byte `work` answered (0: all went well).
char KilledAfter(const std::function<char()> &work)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        close(pipefd[0]);
        const char st = work();
        if (write(pipefd[1], &st, 1) != 1)
            _exit(2);
        pause(); // killed here, the files still open
        _exit(0);
    }
    close(pipefd[1]);
    char st = -1;
    if (read(pipefd[0], &st, 1) != 1)
        st = -1;
    close(pipefd[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return st;
}

// A child process that inserts `count` rows "C1000"... of the category
// into `file` and exits with 0 when every insert answered 0.
pid_t ChildInserting(const std::string &file, int count, const std::string &category)
{
    const pid_t child = fork();
    if (child == 0) {
        File c;
        int bad = c.open(file, 100) != 0;
        for (int i = 0; i < count; ++i)
            bad += c.insert(Rec(100, {{1, "C" + std::to_string(1000 + i)}, {9, category}})) != 0;
        _exit(bad == 0 ? 0 : 1);
    }
    return child;
}

// The rows a walk on `key` meets (their text at [pos, pos+8)), from a start
// (first or last, or greater, greater-or-equal, less, less-or-equal than the
// lowest or highest key) on with next or previous, in the order met.
std::vector<std::string> WalkFrom(File &f, int8_t key, int keyLength, uint16_t start, int pos)
{
    const bool backward = start == B_GET_LAST || start == B_GET_LESS || start == B_GET_LE_OR_EQ;
    std::vector<std::string> met;
    std::string rec;
    int16_t st = f.get(start, std::string(static_cast<size_t>(keyLength), backward ? '\xFF' : '\0'), key, &rec);
    while (st == 0 && met.size() < 1000) {
        met.push_back(rec.substr(static_cast<size_t>(pos - 1), 8));
        st = f.get(backward ? B_GET_PREVIOUS : B_GET_NEXT, std::string(static_cast<size_t>(keyLength), ' '), key, &rec);
    }
    EXPECT_EQ(st, BTR_END_OF_FILE);
    return met;
}

// Every walk on every key of the file meets each row once, in one order.
void ExpectEveryWalkMeetsEachRowOnce(File &f, const std::string &file, std::vector<std::string> rows, int pos)
{
    platform::btrieve::FileSpec spec;
    ASSERT_EQ(platform::btrieve::ReadFileSpec(file, spec), 0);
    std::sort(rows.begin(), rows.end());
    for (size_t n = 0; n < spec.keys.size(); ++n) {
        const auto key = static_cast<int8_t>(n);
        const int length = spec.keys[n].length;
        const std::vector<std::string> forward = WalkFrom(f, key, length, B_GET_FIRST, pos);
        std::vector<std::string> sorted = forward;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, rows) << "key " << n;
        for (uint16_t start : {B_GET_GREATER, B_GET_GT_OR_EQ, B_GET_LAST, B_GET_LESS, B_GET_LE_OR_EQ}) {
            std::vector<std::string> met = WalkFrom(f, key, length, start, pos);
            if (start == B_GET_LAST || start == B_GET_LESS || start == B_GET_LE_OR_EQ)
                std::reverse(met.begin(), met.end());
            EXPECT_EQ(met, forward) << "key " << n << ", walk from get " << start;
        }
    }
}

// A place as the former record manager numbered it: one past the last of
// the row's group on key n (bound at ?p).
std::string FormerPlace(int n, int p)
{
    const std::string s = "s" + std::to_string(n), k = "k" + std::to_string(n);
    return "(SELECT coalesce(max(x." + s + "), 0) + 1 FROM records AS x WHERE x." + k + " = ?" + std::to_string(p) +
           ")";
}

// A write of the former record manager to a file of three duplicate keys:
// the insert of `rec` (the table numbers the row), or the update of the row
// whose key 0 is `row`, a changed key moving it past its new group's last.
int FormerWrite(sqlite3 *db, const platform::btrieve::FileSpec &spec, const std::string &rec, const char *row)
{
    std::string sql;
    if (!row) {
        sql = "INSERT INTO records(data, k0, s0, k1, s1, k2, s2) VALUES(?1, ?2, " + FormerPlace(0, 2) + ", ?3, " +
              FormerPlace(1, 3) + ", ?4, " + FormerPlace(2, 4) + ")";
    } else {
        sql = "UPDATE records AS r SET data = ?1";
        for (int n = 0; n < 3; ++n) {
            const std::string k = "k" + std::to_string(n), s = "s" + std::to_string(n), p = "?" + std::to_string(2 + n);
            sql += ", " + k + " = " + p + ", " + s + " = CASE WHEN r." + k + " = " + p + " THEN r." + s + " ELSE " +
                   FormerPlace(n, 2 + n) + " END";
        }
        sql += " WHERE r.k0 = ?5";
    }
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    const auto *bytes = reinterpret_cast<const unsigned char *>(rec.data());
    std::vector<std::string> keys;
    sqlite3_bind_blob(st, 1, rec.data(), static_cast<int>(rec.size()), SQLITE_STATIC);
    for (int n = 0; n < 3; ++n)
        keys.push_back(spec.keyOf(bytes, n, true));
    for (int n = 0; n < 3; ++n) {
        const std::string &k = keys[static_cast<size_t>(n)];
        sqlite3_bind_blob(st, 2 + n, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    }
    std::string rowKey = row ? Key8(row, ' ') : std::string();
    if (row)
        sqlite3_bind_blob(st, 5, rowKey.data(), static_cast<int>(rowKey.size()), SQLITE_STATIC);
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Connections to the file of this name get a page limit at their size when
// they are made: a write that needs one more page finds the disk full, and
// SQLite rolls the connection's transaction back on its own.
std::string g_pageLimited;

int LimitPages(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    const char *name = sqlite3_db_filename(db, "main");
    const std::string path = name ? name : "";
    if (!g_pageLimited.empty() && path.size() >= g_pageLimited.size() &&
        path.compare(path.size() - g_pageLimited.size(), g_pageLimited.size(), g_pageLimited) == 0)
        sqlite3_exec(db, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

// Calls wait 50 ms for a file held by another process, for the time it lives.
struct ShortBusyTimeout {
    ShortBusyTimeout() { BTRSetBusyTimeout(50); }
    ~ShortBusyTimeout() { BTRSetBusyTimeout(2000); }
};

} // namespace

// ---------------------------------------------------------------- statuses

TEST_F(BtrieveTest, StatusesOfFailedCalls)
{
    File f;
    make(f, kGlim021);
    ASSERT_EQ(f.insert(Rec(980, {{1, "0000000001"}, {11, "Rock      "}})), 0);
    ASSERT_EQ(f.insert(Rec(980, {{1, "0000000002"}, {11, "Jazz      "}})), 0);

    struct Case {
        const char *what;
        uint16_t op;
        std::string data;
        std::string key;
        int8_t keyNumber;
        int16_t status;
    };
    const std::string rec = Rec(980, {{1, "0000000003"}});
    const std::vector<Case> cases = {
        {"unknown operation", 99, rec, "0000000001", 0, BTR_INVALID_OPERATION},
        {"get equal, key absent", B_GET_EQUAL, rec, "0000000009", 0, BTR_KEY_NOT_FOUND},
        {"insert, unique key taken", B_INSERT, Rec(980, {{1, "0000000001"}}), "", 0, BTR_DUPLICATE_KEY},
        {"key number past the keys", B_GET_EQUAL, rec, "0000000001", 2, BTR_INVALID_KEY_NUMBER},
        {"negative key number", B_GET_FIRST, rec, "0000000001", -1, BTR_INVALID_KEY_NUMBER},
        {"insert on a key number past the keys", B_INSERT, rec, "", 5, BTR_INVALID_KEY_NUMBER},
        {"get greater past the last key", B_GET_GREATER, rec, "0000000002", 0, BTR_END_OF_FILE},
        {"get less before the first key", B_GET_LESS, rec, "0000000001", 0, BTR_END_OF_FILE},
        {"get with a short data length", B_GET_EQUAL, std::string(979, ' '), "0000000001", 0,
         BTR_DATA_BUFFER_TOO_SHORT},
        {"insert with a short data length", B_INSERT, std::string(979, '7'), "", 0, BTR_DATA_BUFFER_TOO_SHORT},
    };
    for (const Case &c : cases) {
        std::string data = c.data, key = c.key;
        key.resize(255, ' ');
        EXPECT_EQ(f.call(c.op, data, key, c.keyNumber), c.status) << c.what;
    }
    // None of the failed inserts left a row behind.
    EXPECT_EQ(f.walk(0, 1, 10), (std::vector<std::string>{"0000000001", "0000000002"}));
}

TEST_F(BtrieveTest, PositioningStatuses)
{
    File f;
    make(f, kGlim021);
    std::string data = Rec(980, {}), key(255, ' ');
    EXPECT_EQ(f.call(B_UPDATE, data, key, 0), BTR_INVALID_POSITIONING) << "update before any get";
    EXPECT_EQ(f.call(B_DELETE, data, key, 0), BTR_INVALID_POSITIONING) << "delete before any get";
    EXPECT_EQ(f.call(B_GET_NEXT, data, key, 0), BTR_INVALID_POSITIONING) << "next before any get";
    EXPECT_EQ(f.get(B_GET_FIRST, key, 0), BTR_END_OF_FILE) << "empty file";

    ASSERT_EQ(f.insert(Rec(980, {{1, "0000000001"}})), 0);
    ASSERT_EQ(f.insert(Rec(980, {{1, "0000000002"}})), 0);
    ASSERT_EQ(f.get(B_GET_EQUAL, "0000000001", 0), 0);
    EXPECT_EQ(f.get(B_GET_NEXT, key, 1), BTR_KEY_NUMBER_CHANGED);
    data = Rec(980, {{1, "0000000001"}, {11, "x"}});
    EXPECT_EQ(f.call(B_UPDATE, data, key, 1), BTR_KEY_NUMBER_CHANGED);
    EXPECT_EQ(f.get(B_GET_PREVIOUS, key, 0), BTR_END_OF_FILE);
    ASSERT_EQ(f.get(B_GET_LAST, key, 0), 0);
    EXPECT_EQ(f.get(B_GET_NEXT, key, 0), BTR_END_OF_FILE);
    ASSERT_EQ(f.call(B_DELETE, data, key, 0), 0);
    EXPECT_EQ(f.call(B_DELETE, data, key, 0), BTR_INVALID_POSITIONING) << "delete twice";
    EXPECT_EQ(f.call(B_UPDATE, data, key, 0), BTR_INVALID_POSITIONING) << "update after delete";
}

TEST_F(BtrieveTest, GetPositionNumbersRowsAsInsertedAndARewriteKeepsTheNumber)
{
    // A file with unique keys only and one with a key that allows duplicates
    // (whose writes number the places).
    for (const Layout *layout : {&kGlim021, &kGlim023}) {
        SCOPED_TRACE(layout->recordLength);
        File f;
        make(f, *layout, "GLIMP" + std::to_string(layout->recordLength) + ".bt6");
        const int n = layout->recordLength;
        const auto numero = [&](uint32_t taille = 8) -> int64_t {
            std::string data(taille, '\0'), key(255, ' ');
            const int16_t st = f.call(B_GET_POSITION, data, key, 0);
            if (st != 0)
                return -st;
            EXPECT_EQ(f.lastLength, 4u);
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i)
                v |= static_cast<uint32_t>(static_cast<unsigned char>(data[static_cast<size_t>(i)])) << (8 * i);
            return v;
        };
        EXPECT_EQ(numero(), -BTR_INVALID_POSITIONING) << "before any get";
        // Inserted second, sorted first: the number follows the insert.
        ASSERT_EQ(f.insert(Rec(n, {{1, "00000002"}, {9, "ROCK "}})), 0);
        const int64_t deux = numero();
        ASSERT_EQ(f.insert(Rec(n, {{1, "00000001"}, {9, "ROCK "}})), 0);
        const int64_t un = numero();
        EXPECT_GT(deux, 0);
        EXPECT_GT(un, deux);
        EXPECT_EQ(numero(3), -BTR_DATA_BUFFER_TOO_SHORT);
        std::string rec, key(255, ' ');
        ASSERT_EQ(f.get(B_GET_FIRST, key, 0, &rec), 0);
        EXPECT_EQ(numero(), un);
        // A rewrite that moves the row in every key keeps its number.
        rec.replace(0, 8, "00000009");
        rec.replace(8, 5, "JAZZ ");
        ASSERT_EQ(f.call(B_UPDATE, rec, key, 0), 0);
        EXPECT_EQ(numero(), un);
        ASSERT_EQ(f.get(B_GET_EQUAL, rec.substr(0, 10), 0), 0);
        EXPECT_EQ(numero(), un);
        // A deleted row has none; a number is never given twice.
        ASSERT_EQ(f.call(B_DELETE, rec, key, 0), 0);
        EXPECT_EQ(numero(), -BTR_INVALID_POSITIONING);
        ASSERT_EQ(f.insert(Rec(n, {{1, "00000003"}, {9, "ROCK "}})), 0);
        EXPECT_GT(numero(), un);
    }
}

TEST_F(BtrieveTest, FailedCallLeavesKeyLengthAndPosition)
{
    File f;
    make(f, kGlim021);
    for (const char *id : {"0000000001", "0000000002", "0000000003"})
        ASSERT_EQ(f.insert(Rec(980, {{1, id}})), 0);
    std::string rec;
    ASSERT_EQ(f.get(B_GET_EQUAL, "0000000001", 0, &rec), 0);
    EXPECT_EQ(f.lastLength, 980u);

    std::string data(990, '#'), key = "0000000009";
    EXPECT_EQ(f.call(B_GET_EQUAL, data, key, 0), BTR_KEY_NOT_FOUND);
    EXPECT_EQ(key, "0000000009");
    EXPECT_EQ(f.lastLength, 990u);
    EXPECT_EQ(data, std::string(990, '#'));

    ASSERT_EQ(f.get(B_GET_NEXT, std::string(10, ' '), 0, &rec), 0);
    EXPECT_EQ(rec.substr(0, 10), "0000000002") << "next goes on from the last good get";
}

TEST_F(BtrieveTest, OpenStatuses)
{
    File f;
    EXPECT_EQ(f.open(path("missing.bt6"), 100), BTR_FILE_NOT_FOUND);

    QFile text(QString::fromStdString(path("text.bt6")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'x'));
    text.close();
    EXPECT_EQ(f.open(path("text.bt6"), 100), BTR_NOT_A_BTRIEVE_FILE) << "not a database";

    QFile empty(QString::fromStdString(path("empty.bt6")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(f.open(path("empty.bt6"), 100), BTR_NOT_A_BTRIEVE_FILE) << "empty file";

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path("other.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(f.open(path("other.db"), 100), BTR_NOT_A_BTRIEVE_FILE) << "someone else's database";

    std::string data(100, ' '), key(255, ' ');
    EXPECT_EQ(f.call(B_GET_FIRST, data, key, 0), BTR_FILE_NOT_OPEN) << "block of spaces";

    // Every write would be refused: the open is, also for a process that
    // could write the file anyway.
    ASSERT_EQ(Create(path("lecture.bt6"), kGlim023), 0);
    const QString lecture = QString::fromStdString(path("lecture.bt6"));
    QFile::setPermissions(lecture, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_EQ(f.open(path("lecture.bt6"), 100), BTR_ACCESS_DENIED) << "read-only file";
    QFile::setPermissions(lecture, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(f.open(path("lecture.bt6"), 100), 0) << "writable again";
}

// The open checks the file's header only; the database is read at the first
// call, whose failure is tried again at the next call.
TEST_F(BtrieveTest, TheDatabaseIsReadAtTheFirstCall)
{
    File f;
    make(f, kGlim023);
    ASSERT_EQ(f.insert(Rec(100, {{1, "00000001"}})), 0);
    ASSERT_EQ(BTRCALL(B_STOP, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path("GLIMA00.bt6").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE btr_file RENAME TO cache", nullptr, nullptr, nullptr), SQLITE_OK);
    File g;
    EXPECT_EQ(g.open(path("GLIMA00.bt6"), 100), 0);
    EXPECT_EQ(g.get(B_GET_FIRST, std::string(8, ' '), 0), BTR_NOT_A_BTRIEVE_FILE);
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE cache RENAME TO btr_file", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    std::string rec;
    EXPECT_EQ(g.get(B_GET_FIRST, std::string(8, ' '), 0, &rec), 0);
    EXPECT_EQ(rec.substr(0, 8), "00000001");
}

TEST_F(BtrieveTest, ARecordOfTheWrongLengthIsAnIoErrorNotGarbage)
{
    File f;
    make(f, kGlim023);
    ASSERT_EQ(f.insert(Rec(100, {{1, "00000001"}})), 0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path("GLIMA00.bt6").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET data = x'3132'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    std::string rec;
    EXPECT_EQ(f.get(B_GET_FIRST, std::string(8, ' '), 0, &rec), BTR_IO_ERROR);
    EXPECT_EQ(rec, std::string(100, '\0')) << "nothing handed back";
}

TEST_F(BtrieveTest, CloseAndStopEndTheBlocks)
{
    File a, b, c;
    make(a, kGlim023);
    ASSERT_EQ(b.open(path("GLIMA00.bt6"), 100), 0);
    ASSERT_EQ(c.open(path("GLIMA00.bt6"), 100), 0);
    ASSERT_EQ(a.insert(Rec(100, {{1, "00000001"}})), 0);
    ASSERT_EQ(a.close(), 0);
    EXPECT_EQ(a.get(B_GET_FIRST, std::string(8, ' '), 0), BTR_FILE_NOT_OPEN);
    EXPECT_EQ(b.get(B_GET_FIRST, std::string(8, ' '), 0), 0) << "the other block of the path stays open";

    uint32_t len = 0;
    EXPECT_EQ(BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0), 0);
    EXPECT_EQ(b.get(B_GET_FIRST, std::string(8, ' '), 0), BTR_FILE_NOT_OPEN);
    EXPECT_EQ(c.get(B_GET_FIRST, std::string(8, ' '), 0), BTR_FILE_NOT_OPEN);
    EXPECT_EQ(BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0), 0) << "a second stop answers 0";
}

TEST_F(BtrieveTest, EachOpenOfOnePathKeepsItsOwnPosition)
{
    // A per-base file is opened once per station of the base, up to 20.
    File first;
    make(first, kGlim023);
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(first.insert(Rec(100, {{1, Key8(std::to_string(10 + i), ' ')}})), 0);
    std::vector<File> stations(20);
    std::string rec;
    for (size_t s = 0; s < stations.size(); ++s) {
        ASSERT_EQ(stations[s].open(path("GLIMA00.bt6"), 100), 0);
        ASSERT_EQ(stations[s].get(B_GET_EQUAL, Key8(std::to_string(10 + s), ' '), 0), 0);
    }
    for (size_t s = 0; s < stations.size(); ++s) {
        ASSERT_EQ(stations[s].get(B_GET_NEXT, std::string(8, ' '), 0, &rec), 0);
        EXPECT_EQ(rec.substr(0, 2), std::to_string(11 + s)) << "station " << s + 1;
    }
}

TEST_F(BtrieveTest, HeldByAnotherWriterGives85)
{
    File f;
    make(f, kGlim023);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(path("GLIMA00.bt6").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    BTRSetBusyTimeout(50);
    EXPECT_EQ(f.insert(Rec(100, {{1, "00000001"}})), BTR_FILE_IN_USE);
    EXPECT_EQ(BTRHeldForCarryOver(), 0) << "a writer's lock, no carry-over";
    EXPECT_EQ(f.get(B_GET_FIRST, std::string(8, ' '), 0), BTR_END_OF_FILE) << "readers go on";
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(f.insert(Rec(100, {{1, "00000001"}})), 0);
    BTRSetBusyTimeout(2000);
}

TEST_F(BtrieveTest, CreateChecksTheCreateBuffer)
{
    struct Case {
        const char *what;
        Layout layout;
        int16_t status;
    };
    const std::vector<Case> cases = {
        {"zero record length", {0, {{1, 4, 2}}}, BTR_INVALID_RECORD_LENGTH},
        {"segment past the record", {10, {{8, 4, 2}}}, BTR_INVALID_KEY_POSITION},
        {"segment at position 0", {10, {{0, 4, 2}}}, BTR_INVALID_KEY_POSITION},
        {"segmented key without its last segment", {10, {{1, 4, 18}}}, BTR_INVALID_KEY_COUNT},
        {"no key", {10, {}}, BTR_INVALID_KEY_COUNT},
        {"a good one", kGlim029, BTR_OK},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Create(path("c.bt6"), c.layout), c.status) << c.what;

    std::string spec = platform::btrieve::MakeCreateSpec(100, 1024, kGlim029.segments);
    spec[4] = 2; // says two keys, holds three
    uint32_t len = static_cast<uint32_t>(spec.size());
    std::string key = path("d.bt6") + '\0';
    EXPECT_EQ(BTRCALL(B_CREATE, nullptr, spec.data(), &len, key.data(), 255, 0), BTR_INVALID_KEY_COUNT);
    len = 63;
    EXPECT_EQ(BTRCALL(B_CREATE, nullptr, spec.data(), &len, key.data(), 255, 0), BTR_DATA_BUFFER_TOO_SHORT);
    EXPECT_EQ(Create(path("c.bt6"), kGlim029, -1), BTR_FILE_EXISTS);
    EXPECT_EQ(Create(path("no/such/folder/c.bt6"), kGlim029), BTR_FILE_NOT_FOUND);

    File f;
    ASSERT_EQ(f.open(path("c.bt6"), 100), 0);
    ASSERT_EQ(f.insert(Rec(100, {{1, "A"}})), 0);
    EXPECT_EQ(Create(path("c.bt6"), kGlim029), BTR_FILE_IN_USE) << "open here";
    ASSERT_EQ(f.close(), 0);
    ASSERT_EQ(Create(path("c.bt6"), kGlim029), 0);
    ASSERT_EQ(f.open(path("c.bt6"), 100), 0);
    EXPECT_EQ(f.get(B_GET_FIRST, std::string(18, ' '), 0), BTR_END_OF_FILE) << "replaced by an empty file";

    {
        QFile text(QString::fromStdString(path("e.bt6")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(5000, 'x'));
    }
    ASSERT_EQ(Create(path("e.bt6"), kGlim029), 0) << "over a file that is no database";
    File e;
    ASSERT_EQ(e.open(path("e.bt6"), 100), 0);
    EXPECT_EQ(e.get(B_GET_FIRST, std::string(18, ' '), 0), BTR_END_OF_FILE);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("folder.bt6"))));
    EXPECT_EQ(Create(path("folder.bt6"), kGlim029), BTR_ACCESS_DENIED) << "a folder at the name";
}

TEST_F(BtrieveTest, WindowsFormPathsOpen)
{
    File f;
    ASSERT_EQ(Create(path("GLIMB22.bt6"), kGlim022), 0);
    std::string windows = path("GLIMB22.bt6");
    std::replace(windows.begin(), windows.end(), '/', '\\');
    ASSERT_EQ(f.open(windows, 900), 0);
}

// ---------------------------------------------------------------- ordering

TEST_F(BtrieveTest, DuplicatesKeepInsertionOrderAndAnUpdateMovesToTheEnd)
{
    File f;
    make(f, kGlim023); // key 2: bytes 9-13 then 51-70, duplicates, second segment ignores case
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"00000001", "ROCK "}, {"00000002", "JAZZ "}, {"00000003", "ROCK "}, {"00000004", "JAZZ "},
        {"00000005", "ROCK "}};
    for (const auto &[id, cat] : rows)
        ASSERT_EQ(f.insert(Rec(100, {{1, id}, {9, cat}, {51, "title"}})), 0);
    EXPECT_EQ(f.walk(2, 1, 8), (std::vector<std::string>{"00000002", "00000004", "00000001", "00000003",
                                                         "00000005"}));
    EXPECT_EQ(f.walk(2, 1, 8, true), (std::vector<std::string>{"00000005", "00000003", "00000001", "00000004",
                                                               "00000002"}));

    // Get equal and greater-or-equal give the first duplicate, less-or-equal the last.
    std::string rec;
    const std::string rock = std::string("ROCK ") + "TITLE" + std::string(15, ' ');
    ASSERT_EQ(f.get(B_GET_EQUAL, rock, 2, &rec), 0);
    EXPECT_EQ(rec.substr(0, 8), "00000001");
    ASSERT_EQ(f.get(B_GET_GT_OR_EQ, rock, 2, &rec), 0);
    EXPECT_EQ(rec.substr(0, 8), "00000001");
    ASSERT_EQ(f.get(B_GET_LE_OR_EQ, rock, 2, &rec), 0);
    EXPECT_EQ(rec.substr(0, 8), "00000005");
    ASSERT_EQ(f.get(B_GET_LESS, rock, 2, &rec), 0);
    EXPECT_EQ(rec.substr(0, 8), "00000004") << "last of the group before";
    const std::string jazz = std::string("JAZZ ") + "TITLE" + std::string(15, ' ');
    ASSERT_EQ(f.get(B_GET_GREATER, jazz, 2, &rec), 0);
    EXPECT_EQ(rec.substr(0, 8), "00000001") << "first of the group after";

    // An update that keeps key 2 keeps the row's place in its group...
    ASSERT_EQ(f.get(B_GET_EQUAL, rock, 2, &rec), 0);
    rec.replace(90, 5, "kept!");
    std::string key(255, ' ');
    ASSERT_EQ(f.call(B_UPDATE, rec, key, 2), 0);
    EXPECT_EQ(f.walk(2, 1, 8).front(), "00000002");
    EXPECT_EQ(f.walk(2, 1, 8)[2], "00000001");
    // ... one that changes it goes to the end of the new group, even back into its own.
    ASSERT_EQ(f.get(B_GET_EQUAL, jazz, 2, &rec), 0);
    rec.replace(8, 5, "ROCK ");
    ASSERT_EQ(f.call(B_UPDATE, rec, key, 2), 0);
    EXPECT_EQ(f.walk(2, 1, 8), (std::vector<std::string>{"00000004", "00000001", "00000003", "00000005",
                                                         "00000002"}));
    // Next goes on from the updated row's new place.
    EXPECT_EQ(f.get(B_GET_NEXT, key, 2), BTR_END_OF_FILE);
}

// Inserts and moves in one group, inside a transaction (where the next
// number is carried from write to write) and outside one, then an insert
// after an aborted transaction: every row goes to the end of its group.
TEST_F(BtrieveTest, DuplicatesKeepTheirOrderAcrossTransactionsAndAborts)
{
    File f;
    make(f, kGlim023); // key 2 allows duplicates
    auto row = [](const std::string &id, const std::string &cat) { return Rec(100, {{1, id}, {9, cat}, {51, "t"}}); };
    auto move = [&](const std::string &id, const std::string &cat) {
        std::string rec, key(255, ' ');
        ASSERT_EQ(f.get(B_GET_EQUAL, id, 0, &rec), 0);
        rec.replace(8, 5, cat);
        // The position is key 0's: the update goes by key 0.
        ASSERT_EQ(f.call(B_UPDATE, rec, key, 0), 0);
    };
    ASSERT_EQ(f.insert(row("00000001", "ROCK ")), 0);
    ASSERT_EQ(f.insert(row("00000002", "JAZZ ")), 0);
    ASSERT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
    ASSERT_EQ(f.insert(row("00000003", "ROCK ")), 0);
    move("00000002", "ROCK ");
    ASSERT_EQ(f.insert(row("00000004", "ROCK ")), 0);
    ASSERT_EQ(Transaction(B_END_TRANSACTION), 0);
    move("00000001", "JAZZ ");
    move("00000001", "ROCK ");
    ASSERT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
    ASSERT_EQ(f.insert(row("00000009", "ROCK ")), 0);
    ASSERT_EQ(Transaction(B_ABORT_TRANSACTION), 0);
    ASSERT_EQ(f.insert(row("00000005", "ROCK ")), 0);
    EXPECT_EQ(f.walk(2, 1, 8), (std::vector<std::string>{"00000003", "00000002", "00000004", "00000001", "00000005"}));
    std::vector<std::string> problems;
    EXPECT_EQ(platform::btrieve::CheckFile(path("GLIMA00.bt6"), problems), 0);
    EXPECT_EQ(problems, std::vector<std::string>{});
}

// A file written before the file-wide counter: its places were counted per
// group, so a moved row can stand beyond the table's counter. The first
// connection that may write raises the counter past it.
TEST_F(BtrieveTest, AFileOfTheFormerFormatKeepsItsOrderAndIsCarriedOver)
{
    File f;
    make(f, kGlim023);
    for (const char *id : {"00000001", "00000002", "00000003"})
        ASSERT_EQ(f.insert(Rec(100, {{1, id}, {9, "ROCK "}})), 0);
    ASSERT_EQ(BTRCALL(B_STOP, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
    const std::string file = path("GLIMA00.bt6");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Row 1 moved away and back many times under the former rule.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE btr_file SET format = 1; UPDATE records SET s2 = 40 WHERE id = 1", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::vector<std::string> problems;
    EXPECT_EQ(platform::btrieve::CheckFile(file, problems), 0);
    EXPECT_EQ(problems, std::vector<std::string>{}) << "the former format has no counter to hold places to";

    File g;
    ASSERT_EQ(g.open(file, 100), 0);
    ASSERT_EQ(g.insert(Rec(100, {{1, "00000004"}, {9, "ROCK "}})), 0);
    EXPECT_EQ(g.walk(2, 1, 8), (std::vector<std::string>{"00000002", "00000003", "00000001", "00000004"}));
    EXPECT_EQ(platform::btrieve::CheckFile(file, problems), 0);
    EXPECT_EQ(problems, std::vector<std::string>{});
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT format FROM btr_file", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 2);
    sqlite3_finalize(st);
    // The check sees a place beyond the counter (two rows sharing it are no fault).
    ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET s2 = 1000 WHERE id = 2; UPDATE records SET s2 = 1000 WHERE id = 3",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(platform::btrieve::CheckFile(file, problems), 0);
    EXPECT_EQ(problems, (std::vector<std::string>{"key 2: place 1000 beyond the file's counter 41"}));
}

TEST_F(BtrieveTest, CaseInsensitiveSegmentsMatchFoldedAndGiveStoredBytes)
{
    File f;
    make(f, kGlim021); // key 1: bytes 1-5 then 11-20, both ignoring case, duplicates
    ASSERT_EQ(f.insert(Rec(980, {{1, "00001"}, {6, "00001"}, {11, "Rock Metal"}})), 0);
    ASSERT_EQ(f.insert(Rec(980, {{1, "00001"}, {6, "00002"}, {11, "ROCK METAL"}})), 0);
    ASSERT_EQ(f.insert(Rec(980, {{1, "00001"}, {6, "00003"}, {11, "rock metaL"}})), 0);
    ASSERT_EQ(f.insert(Rec(980, {{1, "00001"}, {6, "00004"}, {11, "Rock Metam"}})), 0);
    ASSERT_EQ(f.insert(Rec(980, {{1, "00001"}, {6, "00005"}, {11, "rock{"}})), 0);

    std::string rec, found;
    ASSERT_EQ(f.get(B_GET_EQUAL, "00001rOcK mEtAl", 1, &rec, &found), 0);
    EXPECT_EQ(rec.substr(5, 5), "00001");
    EXPECT_EQ(found, "00001Rock Metal") << "the stored bytes, not the folded ones";
    EXPECT_EQ(f.walk(1, 6, 5), (std::vector<std::string>{"00001", "00002", "00003", "00004", "00005"}))
        << "folded: 'r' sorts as 'R', before '{'";

    // A unique key that ignores case refuses a value that differs only in case.
    File u;
    make(u, kGlim036, "GLIMA36.bt6");
    ASSERT_EQ(u.insert(Rec(100, {{1, "1"}, {6, "Abcde"}})), 0);
    EXPECT_EQ(u.insert(Rec(100, {{1, "2"}, {6, "ABCDE"}})), BTR_DUPLICATE_KEY);
}

TEST_F(BtrieveTest, TwoSegmentKeysOrderOnTheConcatenation)
{
    File f;
    make(f, kGlim029); // key 1: bytes 1-10 then 19-38; key 2: bytes 11-18
    // Bytes 11-18 lie between the two segments and must not count for key 1.
    ASSERT_EQ(f.insert(Rec(100, {{1, "SONG000002"}, {11, "AAAAAAAA"}, {19, "alpha"}})), 0);
    ASSERT_EQ(f.insert(Rec(100, {{1, "SONG000001"}, {11, "ZZZZZZZZ"}, {19, "beta"}})), 0);
    ASSERT_EQ(f.insert(Rec(100, {{1, "SONG000001"}, {11, "MMMMMMMM"}, {19, "Alpha"}})), 0);
    EXPECT_EQ(f.walk(1, 11, 8), (std::vector<std::string>{"MMMMMMMM", "ZZZZZZZZ", "AAAAAAAA"}));
    EXPECT_EQ(f.walk(2, 11, 8), (std::vector<std::string>{"AAAAAAAA", "MMMMMMMM", "ZZZZZZZZ"}));

    std::string found;
    ASSERT_EQ(f.get(B_GET_EQUAL, "SONG000001" + std::string("BETA") + std::string(16, ' '), 1, nullptr, &found),
              0);
    EXPECT_EQ(found, "SONG000001beta" + std::string(16, ' '));
}

TEST_F(BtrieveTest, BoundsPaddedWithZeroAndFFBytesFrameAGroup)
{
    File f;
    make(f, kGlim023); // key 0: 8 bytes, duplicates
    for (const char *k : {"2026120", "20261201", "20261202", "20261202", "20261203", "2026121"})
        ASSERT_EQ(f.insert(Rec(100, {{1, k}, {9, k}})), 0);
    struct Case {
        uint16_t op;
        std::string key;
        int16_t status;
        std::string found;
    };
    const std::string lo = Key8("2026120", '\0'), hi = Key8("2026120", '\xFF');
    const std::vector<Case> cases = {
        {B_GET_GT_OR_EQ, lo, 0, "2026120 "},
        {B_GET_GREATER, lo, 0, "2026120 "},
        {B_GET_LE_OR_EQ, hi, 0, "20261203"},
        {B_GET_LESS, hi, 0, "20261203"},
        {B_GET_GT_OR_EQ, hi, 0, "2026121 "},
        {B_GET_LE_OR_EQ, Key8("2026120", '\0'), 0, "20261199"},
        {B_GET_EQUAL, Key8("20261202", '\0'), 0, "20261202"},
        {B_GET_GT_OR_EQ, Key8("9", '\xFF'), BTR_END_OF_FILE, ""},
        {B_GET_LE_OR_EQ, Key8("", '\0'), BTR_END_OF_FILE, ""},
    };
    ASSERT_EQ(f.insert(Rec(100, {{1, "20261199"}})), 0);
    for (const Case &c : cases) {
        std::string rec;
        EXPECT_EQ(f.get(c.op, c.key, 0, &rec), c.status) << c.op << " " << c.found;
        if (c.status == 0)
            EXPECT_EQ(rec.substr(0, 8), c.found) << c.op;
    }

    // The purge's scan: from the low bound, next while the key is under the high one.
    std::vector<std::string> seen;
    std::string rec, key;
    int16_t st = f.get(B_GET_GT_OR_EQ, lo, 0, &rec, &key);
    while (st == 0 && key <= hi) {
        seen.push_back(rec.substr(0, 8));
        st = f.get(B_GET_NEXT, std::string(8, ' '), 0, &rec, &key);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"2026120 ", "20261201", "20261202", "20261202", "20261203"}));
}

TEST_F(BtrieveTest, NextAndPreviousGoOnAfterTheCurrentRowIsDeleted)
{
    struct Case {
        const char *name;
        int8_t keyNumber; // 0: duplicates (tags b, c, d share "B"); 1: unique
        uint16_t move;
        std::vector<std::string> then; // tags met from the deleted row on
    };
    const std::vector<Case> cases = {
        {"dup-next", 0, B_GET_NEXT, {"d", "e"}},
        {"dup-previous", 0, B_GET_PREVIOUS, {"b", "a"}},
        {"unique-next", 1, B_GET_NEXT, {"d", "e"}},
        {"unique-previous", 1, B_GET_PREVIOUS, {"b", "a"}},
    };
    for (const Case &c : cases) {
        File f;
        make(f, kGlim023, std::string(c.name) + ".bt6");
        const std::vector<std::pair<std::string, std::string>> rows = {
            {"A", "a"}, {"B", "b"}, {"B", "c"}, {"B", "d"}, {"C", "e"}};
        for (const auto &[k, t] : rows)
            ASSERT_EQ(f.insert(Rec(100, {{1, k}, {9, t}, {91, t}})), 0);
        std::string rec, key(255, ' ');
        ASSERT_EQ(f.get(B_GET_EQUAL, c.keyNumber == 0 ? Key8("B", ' ') : "c" + std::string(10, ' '), c.keyNumber,
                        &rec),
                  0);
        if (c.keyNumber == 0)
            ASSERT_EQ(f.get(B_GET_NEXT, key, 0, &rec), 0);
        ASSERT_EQ(rec.substr(90, 1), "c");
        ASSERT_EQ(f.call(B_DELETE, rec, key, c.keyNumber), 0);
        for (const std::string &tag : c.then) {
            ASSERT_EQ(f.get(c.move, key, c.keyNumber, &rec), 0) << c.name;
            EXPECT_EQ(rec.substr(90, 1), tag) << c.name;
        }
        EXPECT_EQ(f.get(c.move, key, c.keyNumber, &rec), BTR_END_OF_FILE) << c.name;
    }
}

TEST_F(BtrieveTest, ACopiedBlockKeepsItsOwnPlace)
{
    File f;
    make(f, kGlim023);
    for (const char *k : {"1", "2", "3", "4"})
        ASSERT_EQ(f.insert(Rec(100, {{1, k}})), 0);
    std::string rec;
    ASSERT_EQ(f.get(B_GET_EQUAL, Key8("1", ' '), 0, &rec), 0);
    File copy = f;
    ASSERT_EQ(f.get(B_GET_LAST, Key8("", ' '), 0, &rec), 0);
    ASSERT_EQ(copy.get(B_GET_NEXT, std::string(8, ' '), 0, &rec), 0);
    EXPECT_EQ(rec[0], '2');
    ASSERT_EQ(f.get(B_GET_PREVIOUS, std::string(8, ' '), 0, &rec), 0);
    EXPECT_EQ(rec[0], '3');
}

// ------------------------------------------------------------ transactions

TEST_F(BtrieveTest, TransactionStatuses)
{
    EXPECT_EQ(Transaction(B_END_TRANSACTION), BTR_NO_TRANSACTION);
    EXPECT_EQ(Transaction(B_ABORT_TRANSACTION), BTR_NO_TRANSACTION);
    EXPECT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
    EXPECT_EQ(Transaction(B_BEGIN_TRANSACTION), BTR_TRANSACTION_ACTIVE);
    EXPECT_EQ(Transaction(B_END_TRANSACTION), 0) << "a transaction that wrote nothing";
    EXPECT_EQ(Transaction(B_BEGIN_TRANSACTION + B_CONCURRENT), 0);
    EXPECT_EQ(Transaction(B_ABORT_TRANSACTION), 0);
}

// Each way a transaction ends, over two files written in it; the files are
// closed before the end in one case, as a file may be.
TEST_F(BtrieveTest, ATransactionEndsInEveryFileItWrote)
{
    struct Case {
        const char *name;
        uint16_t end;
        bool closeFirst;
        int rows; // of each file after the end
    };
    const Case cases[] = {{"end", B_END_TRANSACTION, false, 3},
                          {"end_after_the_files_closed", B_END_TRANSACTION, true, 3},
                          {"abort", B_ABORT_TRANSACTION, false, 1},
                          {"stop", B_STOP, false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = path(std::string(c.name) + "A.bt6"), b = path(std::string(c.name) + "B.bt6");
        File fa, fb;
        ASSERT_EQ(Create(a, kGlim023), 0);
        ASSERT_EQ(Create(b, kGlim023), 0);
        ASSERT_EQ(fa.open(a, 100), 0);
        ASSERT_EQ(fb.open(b, 100), 0);
        ASSERT_EQ(fa.insert(Rec(100, {{1, "00000000"}})), 0);
        ASSERT_EQ(fb.insert(Rec(100, {{1, "00000000"}})), 0);
        ASSERT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
        for (const char *k : {"00000001", "00000002"}) {
            ASSERT_EQ(fa.insert(Rec(100, {{1, k}})), 0);
            ASSERT_EQ(fb.insert(Rec(100, {{1, k}})), 0);
        }
        EXPECT_EQ(fa.walk(0, 1, 8).size(), 3u) << "the process reads its own writes";
        EXPECT_EQ(RowsSeenFromOutside(a), 1) << "others see nothing before the end";
        if (c.closeFirst) {
            ASSERT_EQ(fa.close(), 0);
            ASSERT_EQ(fb.close(), 0);
        }
        EXPECT_EQ(Transaction(c.end), 0);
        EXPECT_EQ(RowsSeenFromOutside(a), c.rows);
        EXPECT_EQ(RowsSeenFromOutside(b), c.rows);
        EXPECT_EQ(Transaction(B_END_TRANSACTION), BTR_NO_TRANSACTION) << "the transaction is over";
        uint32_t len = 0;
        BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
    }
}

TEST_F(BtrieveTest, AKillInTheMiddleOfATransactionLeavesEachFileWhole)
{
    const std::string a = path("GLIMA31.bt6"), b = path("GLIMA32.bt6");
    ASSERT_EQ(Create(a, kGlim023), 0);
    ASSERT_EQ(Create(b, kGlim023), 0);
    const char st = KilledAfter([&] {
        File fa, fb;
        int bad = fa.open(a, 100) + fb.open(b, 100);
        // One transaction ended, then one cut short by the kill.
        for (int t = 0; t < 2; ++t) {
            bad += Transaction(B_BEGIN_TRANSACTION);
            for (int i = 0; i < 50; ++i) {
                bad += fa.insert(Rec(100, {{1, Key8(std::to_string(t * 100 + i), ' ')}}));
                bad += fb.insert(Rec(100, {{1, Key8(std::to_string(t * 100 + i), ' ')}}));
            }
            if (t == 0)
                bad += Transaction(B_END_TRANSACTION);
        }
        return static_cast<char>(bad == 0 ? 0 : 1);
    });
    ASSERT_EQ(st, 0);
    for (const std::string &file : {a, b}) {
        std::vector<std::string> problems;
        EXPECT_EQ(platform::btrieve::CheckFile(file, problems), 0);
        EXPECT_EQ(problems, std::vector<std::string>{}) << file;
        EXPECT_EQ(RowsSeenFromOutside(file), 50) << file << ": the ended transaction, nothing of the other";
    }
}

// A write inside a transaction finds the disk full and SQLite rolls the
// file's transaction back on its own: the transaction has failed. Later
// writes write nothing (in no file) and answer the failure, the end answers
// it and leaves every file as before the begin; the change tried again
// commits.
TEST_F(BtrieveTest, ATransactionSQLiteRolledBackOnItsOwnFailsAtItsEnd)
{
    const std::string a = path("GLIMA33.bt6"), b = path("GLIMA34.bt6");
    ASSERT_EQ(Create(a, kGlim023), 0);
    ASSERT_EQ(Create(b, kGlim023), 0);
    g_pageLimited = "/GLIMA34.bt6";
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(LimitPages));
    struct Cancel {
        ~Cancel()
        {
            sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(LimitPages));
            g_pageLimited.clear();
        }
    } cancel;
    File fa, fb;
    ASSERT_EQ(fa.open(a, 100), 0);
    ASSERT_EQ(fb.open(b, 100), 0);
    ASSERT_EQ(fa.insert(Rec(100, {{1, "BEFORE"}})), 0);
    ASSERT_EQ(fb.insert(Rec(100, {{1, "BEFORE"}})), 0);

    ASSERT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
    ASSERT_EQ(fa.insert(Rec(100, {{1, "A1"}})), 0);
    int16_t full = 0;
    for (int i = 0; i < 2000 && full == 0; ++i)
        full = fb.insert(Rec(100, {{1, "B" + std::to_string(i)}, {9, std::string(80, 'x')}}));
    ASSERT_EQ(full, BTR_DISK_FULL);
    // The failure is the transaction's: nothing more is written, in either file.
    std::string rec, key(255, ' ');
    ASSERT_EQ(fb.get(B_GET_EQUAL, Key8("BEFORE", ' '), 0, &rec), 0);
    EXPECT_EQ(fb.call(B_DELETE, rec, key, 0), BTR_DISK_FULL);
    EXPECT_EQ(fa.insert(Rec(100, {{1, "A2"}})), BTR_DISK_FULL);
    EXPECT_EQ(RowsSeenFromOutside(a), 1);
    EXPECT_EQ(RowsSeenFromOutside(b), 1);
    EXPECT_EQ(Transaction(B_END_TRANSACTION), BTR_DISK_FULL);
    EXPECT_EQ(RowsSeenFromOutside(a), 1);
    EXPECT_EQ(RowsSeenFromOutside(b), 1);

    ASSERT_EQ(Transaction(B_BEGIN_TRANSACTION), 0);
    ASSERT_EQ(fa.insert(Rec(100, {{1, "A1"}})), 0);
    ASSERT_EQ(fb.insert(Rec(100, {{1, "B1"}})), 0);
    EXPECT_EQ(Transaction(B_END_TRANSACTION), 0);
    EXPECT_EQ(RowsSeenFromOutside(a), 2);
    EXPECT_EQ(RowsSeenFromOutside(b), 2);
}

// ------------------------------------------------------- several processes

TEST_F(BtrieveTest, ASecondProcessWritesTheSameFile)
{
    ASSERT_EQ(Create(path("GLIMA65.bt6"), kGlim023), 0);
    const std::string file = path("GLIMA65.bt6");
    constexpr int kEach = 150;
    const pid_t child = ChildInserting(file, kEach, "     ");
    ASSERT_GE(child, 0);
    File p;
    ASSERT_EQ(p.open(file, 100), 0);
    for (int i = 0; i < kEach; ++i)
        ASSERT_EQ(p.insert(Rec(100, {{1, "P" + std::to_string(1000 + i)}})), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto all = p.walk(0, 1, 1);
    EXPECT_EQ(all.size(), 2u * kEach);
    EXPECT_EQ(std::count(all.begin(), all.end(), "C"), kEach) << "the other process's rows are seen";
}

// One process inserts into a group while another moves rows in and out of
// it: no two rows ever share a place.
TEST_F(BtrieveTest, TwoProcessesNeverGiveTwoRowsOnePlace)
{
    ASSERT_EQ(Create(path("GLIMA67.bt6"), kGlim023), 0);
    const std::string file = path("GLIMA67.bt6");
    constexpr int kEach = 120;
    {
        File p;
        ASSERT_EQ(p.open(file, 100), 0);
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(p.insert(Rec(100, {{1, "M" + std::to_string(1000 + i)}, {9, "ROCK "}})), 0);
    }
    // No connection may cross the fork.
    ASSERT_EQ(BTRCALL(B_STOP, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
    const pid_t child = ChildInserting(file, kEach, "ROCK ");
    ASSERT_GE(child, 0);
    File p;
    ASSERT_EQ(p.open(file, 100), 0);
    for (int i = 0; i < kEach; ++i) {
        const std::string id = "M" + std::to_string(1000 + i % 10);
        std::string rec, key(255, ' ');
        ASSERT_EQ(p.get(B_GET_EQUAL, Key8(id, ' '), 0, &rec), 0);
        rec.replace(8, 5, i % 2 ? "ROCK " : "JAZZ ");
        ASSERT_EQ(p.call(B_UPDATE, rec, key, 0), 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> problems;
    EXPECT_EQ(platform::btrieve::CheckFile(file, problems), 0);
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_EQ(p.walk(2, 1, 1).size(), 10u + kEach);
}

// A process of the former record manager holds a file of the former format
// and writes it with its own places: a newer one leaves the file as it is
// (85, tried again at each call) until the older one let it go, then
// carries it over and writes; no walk misses or repeats a row.
TEST_F(BtrieveTest, AnOlderWriterHoldingAFileOfTheFormerFormatHoldsOffItsCarryOver)
{
    const std::string file = path("GLIMA68.bt6");
    ASSERT_EQ(Create(file, kGlim023), 0);
    auto row = [](const std::string &id, const char *cat) { return Rec(100, {{1, id}, {9, cat}}); };
    {
        File f;
        ASSERT_EQ(f.open(file, 100), 0);
        for (int i = 1; i <= 6; ++i)
            ASSERT_EQ(f.insert(row(Key8(std::to_string(i), ' '), i % 2 ? "ROCK " : "JAZZ ")), 0);
    }
    // No connection may cross the fork.
    ASSERT_EQ(BTRCALL(B_STOP, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE btr_file SET format = 1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    platform::btrieve::FileSpec spec;
    ASSERT_EQ(platform::btrieve::ReadFileSpec(file, spec), 0);

    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The older writer: connected (it read the format), then told to write, then to go.
        char st = 0, go = 0;
        sqlite3 *db = nullptr;
        st = static_cast<char>(sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
                               sqlite3_exec(db, "SELECT format FROM btr_file", nullptr, nullptr, nullptr) != SQLITE_OK);
        if (write(toParent[1], &st, 1) != 1 || read(toChild[0], &go, 1) != 1)
            _exit(2);
        st = static_cast<char>(FormerWrite(db, spec, row("2       ", "ROCK "), "2") != SQLITE_OK ||
                               FormerWrite(db, spec, row("9       ", "ROCK "), nullptr) != SQLITE_OK);
        if (write(toParent[1], &st, 1) != 1 || read(toChild[0], &go, 1) != 1)
            _exit(2);
        sqlite3_close(db);
        _exit(0);
    }
    const ShortBusyTimeout shortWaits;
    char st = -1;
    ASSERT_EQ(read(toParent[0], &st, 1), 1);
    ASSERT_EQ(st, 0) << "the older writer is connected";
    File f;
    ASSERT_EQ(f.open(file, 100), 0);
    std::vector<std::string> refused;
    auto insert = [&](const std::string &id) {
        const int16_t status = f.insert(row(id, "ROCK "));
        EXPECT_EQ(status, BTR_FILE_IN_USE) << id << ": the older writer holds the file";
        EXPECT_EQ(BTRHeldForCarryOver(), 1) << id << ": the 85 tells of the carry-over";
        if (status == BTR_FILE_IN_USE)
            refused.push_back(id);
    };
    insert("7       ");
    ASSERT_EQ(write(toChild[1], "w", 1), 1);
    ASSERT_EQ(read(toParent[0], &st, 1), 1);
    EXPECT_EQ(st, 0) << "the older writer wrote with its own places";
    insert("10      ");
    ASSERT_EQ(write(toChild[1], "q", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const std::string &id : refused)
        EXPECT_EQ(f.insert(row(id, "ROCK ")), 0) << id << ": tried again once the older writer let go";

    ExpectEveryWalkMeetsEachRowOnce(f, file, {"1       ", "2       ", "3       ", "4       ", "5       ", "6       ",
                                              "7       ", "9       ", "10      "}, 1);
    std::vector<std::string> problems;
    EXPECT_EQ(platform::btrieve::CheckFile(file, problems), 0);
    EXPECT_EQ(problems, std::vector<std::string>{});
}

// Two processes of today's record manager open a file of the former format,
// as a site's programs open all their files at start-up: the first to write
// carries it over while the other has it open and has not called yet, and
// the other then writes the new format.
TEST_F(BtrieveTest, AFileOfTheFormerFormatOpenedByTwoProcessesIsCarriedOverByTheFirstToWrite)
{
    const std::string file = path("GLIMA67.bt6");
    ASSERT_EQ(Create(file, kGlim023), 0);
    auto row = [](const std::string &id) { return Rec(100, {{1, id}, {9, "ROCK "}}); };
    {
        File f;
        ASSERT_EQ(f.open(file, 100), 0);
        for (int i = 1; i <= 3; ++i)
            ASSERT_EQ(f.insert(row(Key8(std::to_string(i), ' '))), 0);
    }
    ASSERT_EQ(BTRCALL(B_STOP, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE btr_file SET format = 1; PRAGMA user_version = 0", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    const ShortBusyTimeout shortWaits;
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        File other;
        char st = static_cast<char>(other.open(file, 100)), go = 0;
        if (write(toParent[1], &st, 1) != 1 || read(toChild[0], &go, 1) != 1)
            _exit(2);
        st = static_cast<char>(other.insert(row("5       ")));
        if (write(toParent[1], &st, 1) != 1 || read(toChild[0], &go, 1) != 1)
            _exit(2);
        _exit(0);
    }
    char st = -1;
    ASSERT_EQ(read(toParent[0], &st, 1), 1);
    EXPECT_EQ(st, 0) << "the other process's open";
    File f;
    ASSERT_EQ(f.open(file, 100), 0);
    EXPECT_EQ(f.insert(row("4       ")), 0) << "the other's open kept the carry-over off";
    ASSERT_EQ(write(toChild[1], "w", 1), 1);
    ASSERT_EQ(read(toParent[0], &st, 1), 1);
    EXPECT_EQ(st, 0) << "the other process's write after the carry-over";
    ASSERT_EQ(write(toChild[1], "q", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    ExpectEveryWalkMeetsEachRowOnce(f, file, {"1       ", "2       ", "3       ", "4       ", "5       "}, 1);
    std::vector<std::string> problems;
    EXPECT_EQ(platform::btrieve::CheckFile(file, problems), 0);
    EXPECT_EQ(problems, std::vector<std::string>{});
}

// Places as an older writer beside a newer one could leave them, shared and
// out of the rows' order, written by another connection while the file is
// open: ties break by the row, so every walk meets each row once, also when
// it goes on from a deleted row, and the check finds no fault in them.
TEST_F(BtrieveTest, RowsSharingAPlaceAreEachMetOnceOnEveryWalk)
{
    const std::string file = path("GLIMA69.bt6");
    File f;
    make(f, kGlim023, "GLIMA69.bt6"); // three keys, all with duplicates
    std::vector<std::string> tags;
    for (int i = 0; i < 12; ++i) {
        tags.push_back("T" + std::to_string(1000000 + i));
        ASSERT_EQ(f.insert(Rec(100, {{1, i % 3 ? "A" : "B"}, {9, i % 2 ? "ROCK " : "JAZZ "}, {71, tags.back()}})), 0);
    }
    ExpectEveryWalkMeetsEachRowOnce(f, file, tags, 71);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET s0 = 1 + (20 - id) % 3, s1 = 1 + (20 - id) % 3, s2 = 1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ExpectEveryWalkMeetsEachRowOnce(f, file, tags, 71);

    // Every third row deleted on the way, next and previous go on from it.
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward" : "forward");
        std::vector<std::string> met;
        std::string rec, key(25, ' ');
        int16_t st = f.get(backward ? B_GET_LAST : B_GET_FIRST, key, 2, &rec);
        while (st == 0 && met.size() < 100) {
            met.push_back(rec.substr(70, 8));
            if (met.size() % 3 == 0)
                ASSERT_EQ(f.call(B_DELETE, rec, key, 2), 0);
            st = f.get(backward ? B_GET_PREVIOUS : B_GET_NEXT, key, 2, &rec);
        }
        EXPECT_EQ(st, BTR_END_OF_FILE);
        std::sort(met.begin(), met.end());
        EXPECT_EQ(met, tags);
        tags.clear();
        for (const std::string &t : WalkFrom(f, 0, 8, B_GET_FIRST, 71))
            tags.push_back(t);
        std::sort(tags.begin(), tags.end());
    }
    EXPECT_EQ(tags.size(), 12u - 4u - 2u);
    std::vector<std::string> problems;
    EXPECT_EQ(platform::btrieve::CheckFile(file, problems), 0);
    EXPECT_EQ(problems, std::vector<std::string>{}) << "rows sharing a place are no fault";
}

TEST_F(BtrieveTest, ARowAnsweredZeroSurvivesAKill)
{
    ASSERT_EQ(Create(path("GLIMA66.bt6"), kGlim023), 0);
    const std::string file = path("GLIMA66.bt6");
    const char st = KilledAfter([&] {
        File c;
        char r = static_cast<char>(c.open(file, 100));
        if (r == 0)
            r = static_cast<char>(c.insert(Rec(100, {{1, "DURABLE"}})));
        return r;
    });
    ASSERT_EQ(st, 0);
    File p;
    ASSERT_EQ(p.open(file, 100), 0);
    EXPECT_EQ(p.get(B_GET_EQUAL, Key8("DURABLE", ' '), 0), 0);
}

// Another process has the file open and writes it, or only read it: a
// create that would replace it answers 85 and removes nothing (the file,
// its -wal and -shm stay what they were), and every row the other process
// was answered 0 for, before and after, is there. Once it let the file go,
// the create replaces it.
TEST_F(BtrieveTest, ACreateOverAFileAnotherProcessHasOpenIsRefused)
{
    struct Case {
        const char *what;
        bool writes;
    };
    for (const Case &c : {Case{"a writer", true}, Case{"a reader", false}}) {
        SCOPED_TRACE(c.what);
        const std::string file = path(std::string("GLIMA70-") + (c.writes ? "w" : "r") + ".bt6");
        ASSERT_EQ(Create(file, kGlim023), 0);
        {
            File f;
            ASSERT_EQ(f.open(file, 100), 0);
            ASSERT_EQ(f.insert(Rec(100, {{1, "BEFORE"}})), 0);
        }
        // No connection may cross the fork.
        Stop();
        int toChild[2], toParent[2];
        ASSERT_EQ(pipe(toChild), 0);
        ASSERT_EQ(pipe(toParent), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Rows 1-3, then, once the create was tried, rows 4-6: how many answered 0.
            File o;
            char done = 0, go = 0;
            if (o.open(file, 100) == 0 && o.get(B_GET_FIRST, std::string(8, ' '), 0) == 0)
                for (int i = 1; i <= 3 && c.writes; ++i)
                    done = static_cast<char>(done + (o.insert(Rec(100, {{1, "ROW" + std::to_string(i)}})) == 0));
            if (write(toParent[1], &done, 1) != 1 || read(toChild[0], &go, 1) != 1)
                _exit(2);
            for (int i = 4; i <= 6 && c.writes; ++i)
                done = static_cast<char>(done + (o.insert(Rec(100, {{1, "ROW" + std::to_string(i)}})) == 0));
            if (write(toParent[1], &done, 1) != 1 || read(toChild[0], &go, 1) != 1)
                _exit(2);
            _exit(0);
        }
        char done = -1;
        ASSERT_EQ(read(toParent[0], &done, 1), 1);
        EXPECT_EQ(done, c.writes ? 3 : 0);
        const ShortBusyTimeout shortWaits;
        const auto before = Snapshot(dir.path().toStdString());
        EXPECT_EQ(Create(file, kGlim023), BTR_FILE_IN_USE) << "open in another process";
        EXPECT_EQ(Snapshot(dir.path().toStdString()), before) << "nothing removed or replaced";
        ASSERT_EQ(write(toChild[1], "g", 1), 1);
        ASSERT_EQ(read(toParent[0], &done, 1), 1);
        EXPECT_EQ(done, c.writes ? 6 : 0);
        {
            File f;
            ASSERT_EQ(f.open(file, 100), 0);
            std::vector<std::string> rows = f.walk(0, 1, 4);
            EXPECT_EQ(rows, c.writes ? (std::vector<std::string>{"BEFO", "ROW1", "ROW2", "ROW3", "ROW4", "ROW5", "ROW6"})
                                     : std::vector<std::string>{"BEFO"})
                << "every row answered 0 is in the file";
        }
        Stop();
        EXPECT_EQ(Create(file, kGlim023), BTR_FILE_IN_USE) << "still open there";
        ASSERT_EQ(write(toChild[1], "q", 1), 1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
            close(fd);
        EXPECT_EQ(Create(file, kGlim023), 0) << "let go";
        File f;
        ASSERT_EQ(f.open(file, 100), 0);
        EXPECT_EQ(f.get(B_GET_FIRST, std::string(8, ' '), 0), BTR_END_OF_FILE) << "replaced by an empty file";
    }
}
