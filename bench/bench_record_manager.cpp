// The record manager against bare SQLite: each operation through BTRCALL
// (BM_Btrcall/...) and the very statements the record manager runs for it,
// prepared and stepped by hand on the same schema and settings
// (BM_Sqlite/...), on one 100,000-row file of the song file's layout from
// the catalogue (900-byte records, six keys). A write outside a transaction
// is, as in the record manager, the file's next number, the write that takes
// it (and for an update the row's places read back) in one synced commit.
// A create over a file of that layout is the program's against the same
// steps by hand (the file held alone, emptied in place, built, switched to
// WAL, its folder synced). The two sides run in turns, seven rounds each;
// prints the medians and their ratios (goal: at most 1.15).
#include "Entrelace.h"

#include "platform/btrieve/KeySpec.h"
#include "platform/btrieve/SqliteCalls.h"
#include "platform/btrieve/Statements.h"
#include "platform/btrieve/btrcall.h"
#include "sitedata/CatalogueBTR.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace btr = platform::btrieve;

// SqliteCreate writes this layout's record length and key count out as the literals 900 and 6, and
// the binds at places 10 and 11 count on the key places ending before them, so a change of layout
// must be carried there too.
constexpr int kSongs = 22;
constexpr int kRecord = LngEnregistrementBTR(kSongs);
constexpr int kRows = 100000;
constexpr int kTours = 7;

// The create buffer the program prepares for the song file.
std::string SongFileSpec()
{
    // Both calls come before the copy, which reads the global PbTBtrSpecFichier; the string
    // returned keeps its own bytes.
    InitGeneralData();
    InitStructureFichierBTR(kSongs, true);
    std::string spec(sizeof(SpecFichierBTR), '\0');
    std::memcpy(spec.data(), &PbTBtrSpecFichier, sizeof(SpecFichierBTR));
    return spec;
}

// Pads with zeros on the left, so that byte order is number order: Num(42, 5) gives "00042". v
// must not be negative or have more digits than width.
std::string Num(long v, int width)
{
    std::string s = std::to_string(v);
    return std::string(static_cast<size_t>(width) - s.size(), '0') + s;
}

// The first field is the id itself and so unique; the fields taken modulo a small number repeat
// over the rows. Id 1000 gives "00001000", then 1000 % 997 = "00003" and 1000 % 101 = "00091".
std::string Record(long id)
{
    std::string r(kRecord, ' ');
    r.replace(0, 8, Num(id, 8));
    r.replace(8, 5, Num(id % 997, 5));
    r.replace(18, 5, Num(id % 101, 5));
    // 7919 shares no factor with kRows, so ids 1 to 100,000 each get a different number, out of id
    // order: 1 gives 7919, 2 gives 15838, 1000 gives 19000.
    r.replace(23, 20, "Title " + Num(id * 7919 % kRows, 8) + "abc");
    r.replace(63, 5, Num(id % 13, 5));
    r.replace(68, 5, Num(id % 29, 5));
    return r;
}

// The shared file: built once, with a bare connection beside BTRCALL's own
// (opened as the record manager opens its own).
struct Shared {
    std::string dir, path;
    btr::FileSpec spec;
    sqlite3 *db = nullptr;
    std::array<char, BTR_POS_BLOCK_SIZE> block{};
    // Both insert benchmarks draw from this one counter, so neither side repeats an id of the load
    // or of the other; the first one given out is 100001.
    long nextId = kRows + 1;

    Shared()
    {
        // mkdtemp writes the folder's real name over the X's, which needs a writable array.
        char tmpl[] = "/tmp/bench_record_manager_XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/GLIMA22.bt6";
        std::string create = SongFileSpec();
        // The bare side's layout is parsed from the same buffer B_CREATE gets, so the statements
        // built from spec fit the file made here.
        btr::ParseCreateSpec(create.data(), static_cast<uint32_t>(create.size()), spec);
        uint32_t len = static_cast<uint32_t>(create.size());
        std::string key = path + '\0';
        if (BTRCALL(B_CREATE, nullptr, create.data(), &len, key.data(), 255, 0) != 0)
            std::abort();
        // NOMUTEX leaves out the connection's own lock: it must not be used by two threads at
        // once.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            std::abort();
        // BTRCALL has a connection of its own on this file, so a lock met here is waited for, up
        // to two seconds, before it counts as an error.
        sqlite3_busy_timeout(db, 2000);
        // FULL makes each commit sync the log. Under NORMAL a WAL commit does not, and the bare
        // writes would be timed without that cost.
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        load();
        block.fill(' ');
        std::string data(kRecord, ' ');
        len = kRecord;
        if (BTRCALL(B_OPEN, block.data(), data.data(), &len, key.data(), 255, 0) != 0)
            std::abort();
    }
    // Runs at the program's exit, since File() holds the object as a static; an abort skips it and
    // leaves the folder behind. The session is ended and the bare connection closed before the
    // files go. sqlite3_close refuses while a statement is still open, so whoever calls prepare()
    // must finalize what it got.
    ~Shared()
    {
        uint32_t len = 0;
        BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
        sqlite3_close(db);
        for (const char *s : {"", "-wal", "-shm"})
            std::remove((path + s).c_str());
        rmdir(dir.c_str());
    }

    // Bulk load in one transaction, each row numbered as an insert numbers it.
    void load()
    {
        exec("BEGIN IMMEDIATE");
        sqlite3_stmt *st = prepare(btr::InsertSql(spec));
        std::vector<std::string> keys;
        for (long id = 1; id <= kRows; ++id) {
            const std::string rec = Record(id);
            bindRecord(st, rec, keys);
            // Place 11 takes the row's number, clear of the record at 1 and the six keys at 2 to 7
            // that bindRecord fills. In a new file the numbers simply follow the ids, 1 to
            // 100,000.
            sqlite3_bind_int64(st, 11, id);
            if (sqlite3_step(st) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        exec("COMMIT");
    }

    // A failure ends the process, so that a BEGIN or COMMIT that did not happen is never timed as
    // one that did.
    void exec(const char *sql)
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
            std::abort();
        }
    }

    // PERSISTENT tells SQLite that the statement will be kept and run many times. The caller owns
    // it and finalizes it.
    sqlite3_stmt *prepare(const std::string &sql)
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
            std::abort();
        }
        return st;
    }

    // Binds the record and its key columns as the record manager does (?1, ?(2+n)).
    void bindRecord(sqlite3_stmt *st, const std::string &rec, std::vector<std::string> &keys)
    {
        const auto *r = reinterpret_cast<const unsigned char *>(rec.data());
        // Sized before the first bind: growing the vector later could move the strings, and with
        // them the bytes already bound.
        keys.resize(spec.keys.size());
        // SQLITE_STATIC binds the caller's bytes without copying them, so rec and keys must stay
        // alive and unchanged until the statement has been stepped.
        sqlite3_bind_blob(st, 1, rec.data(), kRecord, SQLITE_STATIC);
        for (size_t n = 0; n < spec.keys.size(); ++n) {
            keys[n] = spec.keyOf(r, static_cast<int>(n), true);
            sqlite3_bind_blob(st, static_cast<int>(2 + n), keys[n].data(), static_cast<int>(keys[n].size()),
                              SQLITE_STATIC);
        }
    }

    // The file's next number, as the record manager reads it inside its write.
    int64_t next(sqlite3_stmt *number)
    {
        // To be called between BEGIN IMMEDIATE and the write that uses the number: the write lock
        // keeps another writer from taking the same one. The reset makes the statement ready for
        // the next turn.
        if (sqlite3_step(number) != SQLITE_ROW)
            std::abort();
        const int64_t n = sqlite3_column_int64(number, 0);
        sqlite3_reset(number);
        return n;
    }
};

// Built on the first call. Each benchmark makes that call before its loop, so creating and loading
// the file is not timed.
Shared &File()
{
    static Shared shared;
    return shared;
}

// The value of key 0, the same eight digits Record puts at the start of the row: 42 gives
// "00000042".
std::string KeyOf(long id)
{
    return Num(id, 8);
}

// Marks the run as failed but does not leave the caller's loop, which goes on with its next turn.
void Check(benchmark::State &state, int16_t status)
{
    if (status != 0)
        state.SkipWithError(("status " + std::to_string(status)).c_str());
}

// ---------------------------------------------------------------- BTRCALL

void BtrcallGetEqual(benchmark::State &state)
{
    Shared &f = File();
    // The same fixed seed as in SqliteGetEqual, so both sides look up the same ids in the same
    // order.
    std::mt19937 rng(1);
    std::string data(kRecord, ' '), key;
    for (auto _ : state) {
        // The remainder plus one lies in 1 to 100,000, so the loaded rows are asked for and not
        // those the insert benchmarks add.
        key = KeyOf(static_cast<long>(rng() % kRows) + 1);
        uint32_t len = kRecord;
        Check(state, BTRCALL(B_GET_EQUAL, f.block.data(), data.data(), &len, key.data(), 255, 0));
    }
}

void BtrcallGetNext(benchmark::State &state)
{
    Shared &f = File();
    std::string data(kRecord, ' '), key(5, ' ');
    uint32_t len = kRecord;
    // Gives the position block a current row on key 1, from which the first B_GET_NEXT goes on.
    Check(state, BTRCALL(B_GET_FIRST, f.block.data(), data.data(), &len, key.data(), 255, 1));
    for (auto _ : state) {
        len = kRecord;
        int16_t st = BTRCALL(B_GET_NEXT, f.block.data(), data.data(), &len, key.data(), 255, 1);
        // Past the last row the walk starts over within the same turn, which then costs two calls;
        // SqliteGetNext does likewise.
        if (st == BTR_END_OF_FILE)
            st = BTRCALL(B_GET_FIRST, f.block.data(), data.data(), &len, key.data(), 255, 1);
        Check(state, st);
    }
}

void BtrcallInsert(benchmark::State &state)
{
    Shared &f = File();
    std::string key(8, ' ');
    for (auto _ : state) {
        // The record is built inside the timed loop on both sides, so its cost weighs on each
        // alike.
        std::string rec = Record(f.nextId++);
        uint32_t len = kRecord;
        Check(state, BTRCALL(B_INSERT, f.block.data(), rec.data(), &len, key.data(), 255, 0));
    }
}

void BtrcallUpdate(benchmark::State &state)
{
    Shared &f = File();
    std::string data(kRecord, ' '), key = KeyOf(kRows / 2);
    uint32_t len = kRecord;
    // B_UPDATE works on the current row, which this get sets: row 50,000. The bare side updates
    // row 50,001, so neither rewrites the other's.
    Check(state, BTRCALL(B_GET_EQUAL, f.block.data(), data.data(), &len, key.data(), 255, 0));
    long n = 0;
    for (auto _ : state) {
        // The turn's number goes into bytes 200 to 207, so that each update changes the record.
        data.replace(200, 8, Num(n++, 8));
        len = kRecord;
        Check(state, BTRCALL(B_UPDATE, f.block.data(), data.data(), &len, key.data(), 255, 0));
    }
}

// ---------------------------------------------------------- bare SQLite

struct Row {
    // k and seq together are a place in an index: rows with equal key values are told apart by
    // seq. SqliteGetNext seeks on from that pair, while SqliteUpdate finds its row by id.
    int64_t id = 0;
    std::string k;
    int64_t seq = 0;
};

// Steps a select of (id, data, k, s) and takes the row as BTRCALL does.
bool TakeRow(sqlite3_stmt *st, std::string &data, Row &row)
{
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    if (found) {
        // data must already be as long as the stored record, as nothing here resizes it. When no
        // row is found, data and row keep what they held.
        std::memcpy(data.data(), sqlite3_column_blob(st, 1), static_cast<size_t>(sqlite3_column_bytes(st, 1)));
        row.id = sqlite3_column_int64(st, 0);
        row.k.assign(static_cast<const char *>(sqlite3_column_blob(st, 2)), static_cast<size_t>(sqlite3_column_bytes(st, 2)));
        row.seq = sqlite3_column_int64(st, 3);
    }
    // Comes after the copies, because the column pointers die with the reset. It also ends the
    // read, and a statement must be reset before it can be bound again.
    sqlite3_reset(st);
    return found;
}

void SqliteGetEqual(benchmark::State &state)
{
    Shared &f = File();
    sqlite3_stmt *st = f.prepare(btr::GetSql(f.spec, 0, btr::kEqual));
    std::mt19937 rng(1);
    std::string data(kRecord, ' '), key;
    Row row;
    for (auto _ : state) {
        key = KeyOf(static_cast<long>(rng() % kRows) + 1);
        sqlite3_bind_blob(st, 1, key.data(), 8, SQLITE_STATIC);
        if (!TakeRow(st, data, row))
            state.SkipWithError("not found");
    }
    sqlite3_finalize(st);
}

// Seeks from the last row's key and place, as BTRCALL must: a statement kept
// stepping across calls would hold a read transaction open, hiding other
// processes' writes and holding back checkpoints.
void SqliteGetNext(benchmark::State &state)
{
    Shared &f = File();
    sqlite3_stmt *first = f.prepare(btr::GetSql(f.spec, 1, btr::kFirst));
    sqlite3_stmt *next = f.prepare(btr::GetSql(f.spec, 1, btr::kNext));
    std::string data(kRecord, ' ');
    Row row;
    TakeRow(first, data, row);
    for (auto _ : state) {
        sqlite3_bind_blob(next, 1, row.k.data(), static_cast<int>(row.k.size()), SQLITE_STATIC);
        sqlite3_bind_int64(next, 2, row.seq);
        // The bound key points into row.k, so the new row goes into a variable of its own and
        // replaces row only after the step.
        Row found;
        // The second select runs only when the first finds nothing, that is after the last row;
        // the error is left for a file where both come back empty.
        if (!TakeRow(next, data, found) && !TakeRow(first, data, found))
            state.SkipWithError("empty");
        row = found;
    }
    sqlite3_finalize(first);
    sqlite3_finalize(next);
}

void SqliteInsert(benchmark::State &state)
{
    Shared &f = File();
    sqlite3_stmt *number = f.prepare(btr::kNextNumberSql);
    sqlite3_stmt *st = f.prepare(btr::InsertSql(f.spec));
    std::vector<std::string> keys;
    for (auto _ : state) {
        const std::string rec = Record(f.nextId++);
        // IMMEDIATE takes the write lock at once, before the next number is read.
        f.exec("BEGIN IMMEDIATE");
        f.bindRecord(st, rec, keys);
        sqlite3_bind_int64(st, 11, f.next(number));
        if (sqlite3_step(st) != SQLITE_DONE)
            state.SkipWithError("insert failed");
        sqlite3_reset(st);
        f.exec("COMMIT");
    }
    sqlite3_finalize(number);
    sqlite3_finalize(st);
}

void SqliteUpdate(benchmark::State &state)
{
    Shared &f = File();
    sqlite3_stmt *get = f.prepare(btr::GetSql(f.spec, 0, btr::kEqual));
    sqlite3_stmt *number = f.prepare(btr::kNextNumberSql);
    sqlite3_stmt *st = f.prepare(btr::UpdateSql(f.spec));
    sqlite3_stmt *seqs = f.prepare(btr::SeqsSql(f.spec));
    std::string data(kRecord, ' '), key = KeyOf(kRows / 2 + 1);
    Row row;
    sqlite3_bind_blob(get, 1, key.data(), 8, SQLITE_STATIC);
    TakeRow(get, data, row);
    long n = 0;
    std::vector<std::string> keys;
    for (auto _ : state) {
        data.replace(200, 8, Num(n++, 8));
        f.exec("BEGIN IMMEDIATE");
        f.bindRecord(st, data, keys);
        sqlite3_bind_int64(st, 10, row.id);
        sqlite3_bind_int64(st, 11, f.next(number));
        // An update that matches no row also ends in SQLITE_DONE, so the count of changed rows is
        // checked as well.
        if (sqlite3_step(st) != SQLITE_DONE || sqlite3_changes(f.db) != 1)
            state.SkipWithError("update failed");
        sqlite3_reset(st);
        sqlite3_bind_int64(seqs, 1, row.id);
        if (sqlite3_step(seqs) != SQLITE_ROW)
            state.SkipWithError("row gone");
        row.seq = sqlite3_column_int64(seqs, 1);
        sqlite3_reset(seqs);
        f.exec("COMMIT");
    }
    sqlite3_finalize(get);
    sqlite3_finalize(number);
    sqlite3_finalize(st);
    sqlite3_finalize(seqs);
}

// ---------------------------------------------------------------- create

// A file of the song layout beside the shared one, made over at each turn.
std::string CreatedPath()
{
    // Both create benchmarks use this one path, so after the very first turn a create meets the
    // file an earlier turn left, whichever side made it.
    return File().dir + "/GLIMA23.bt6";
}

void BtrcallCreate(benchmark::State &state)
{
    const std::string create = SongFileSpec();
    std::string key = CreatedPath() + '\0';
    for (auto _ : state) {
        uint32_t len = static_cast<uint32_t>(create.size());
        // BTRCALL takes a writable buffer, so each turn hands over a fresh copy and the prepared
        // one stays as it was.
        std::string data = create;
        Check(state, BTRCALL(B_CREATE, nullptr, data.data(), &len, key.data(), 255, 0));
    }
}

void SqliteCreate(benchmark::State &state)
{
    const btr::FileSpec &spec = File().spec;
    std::string schema = "CREATE TABLE btr_file(format INTEGER NOT NULL, record_length INTEGER NOT NULL, "
                         "page_size INTEGER NOT NULL, key_count INTEGER NOT NULL, spec BLOB NOT NULL);"
                         "CREATE TABLE records(id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL";
    // Each key gets a value column and a number column, indexed as a pair: key 0 gives k0 and s0
    // under the index key0.
    for (size_t n = 0; n < spec.keys.size(); ++n)
        schema += ", k" + std::to_string(n) + " BLOB NOT NULL, s" + std::to_string(n) + " INTEGER NOT NULL";
    schema += ");";
    for (size_t n = 0; n < spec.keys.size(); ++n)
        schema += "CREATE INDEX key" + std::to_string(n) + " ON records(k" + std::to_string(n) + ", s" +
                  std::to_string(n) + ");";
    const std::string path = CreatedPath();
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            state.SkipWithError("open failed");
        sqlite3_busy_timeout(db, 2000);
        // In this mode SQLite keeps its locks between transactions, so no other connection gets in
        // between the emptying and the build.
        sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
        // With this flag set, VACUUM empties the database in place, whatever it held. The flag
        // must be off again before the tables are built.
        sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode=MEMORY; VACUUM", nullptr, nullptr, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
        // The build itself runs unsynced, and FULL is put back before the switch to WAL. Both
        // settings stand outside the transaction, as SQLite does not change them within one. The
        // two header numbers are set inside it, so they are committed together with the tables.
        const std::string build = "PRAGMA synchronous=OFF; BEGIN IMMEDIATE; PRAGMA application_id=" +
                                  std::to_string(btr::kApplicationId) + "; PRAGMA user_version=2; " + schema +
                                  "INSERT INTO btr_file VALUES(2, 900, 4096, 6, x'00'); COMMIT; "
                                  "PRAGMA synchronous=FULL; PRAGMA journal_mode=WAL";
        if (sqlite3_exec(db, build.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        // Syncing the file does not make its name in the folder durable; that takes a sync of the
        // folder itself.
        const int fd = ::open(File().dir.c_str(), O_RDONLY | O_DIRECTORY);
        fsync(fd);
        ::close(fd);
    }
}

} // namespace

// main builds these names again from a prefix and the operation, so the two spellings must agree
// to the letter.
BENCHMARK(BtrcallGetEqual)->Name("BM_Btrcall/GetEqual");
BENCHMARK(SqliteGetEqual)->Name("BM_Sqlite/GetEqual");
BENCHMARK(BtrcallGetNext)->Name("BM_Btrcall/GetNext");
BENCHMARK(SqliteGetNext)->Name("BM_Sqlite/GetNext");
BENCHMARK(BtrcallInsert)->Name("BM_Btrcall/Insert");
BENCHMARK(SqliteInsert)->Name("BM_Sqlite/Insert");
BENCHMARK(BtrcallUpdate)->Name("BM_Btrcall/Update");
BENCHMARK(SqliteUpdate)->Name("BM_Sqlite/Update");
BENCHMARK(BtrcallCreate)->Name("BM_Btrcall/Create");
BENCHMARK(SqliteCreate)->Name("BM_Sqlite/Create");

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<bench::Paire> paires;
    // "GetEqual" pairs BM_Btrcall/GetEqual with BM_Sqlite/GetEqual. A new operation needs its two
    // registrations above and its word here.
    for (const char *op : {"GetEqual", "GetNext", "Insert", "Update", "Create"})
        paires.push_back({op, std::string("BM_Btrcall/") + op, std::string("BM_Sqlite/") + op});
    bench::Entrelacer(paires, kTours, 1.15);
    benchmark::Shutdown();
    return 0;
}
