// What a file's old marks of transactions over several data files cost:
// each figure on a file that took part in many such transactions, against
// the same work on a file that took part in none (BM_None/...).
// - Opens: a fresh connection, a get, the close (so that every open looks
//   at the file's marks anew), on B holding 1,000 leftover marks that
//   nothing proves (their record gone, their deciding file without them),
//   and on A, the deciding file of 300 transactions each over A and a
//   second file of its own, never written again.
// - Commit: a transaction over A and B2, against one over Z and B2.
// - CommitStuck: a transaction over S and B2, S the deciding file of 20
//   transactions whose other files were made read-only since (their marks
//   cannot be taken out), against one over Z and B2.
// - FirstCommitAfterBig: a process's first transaction over two files of a
//   folder whose control file once held a transaction of 200,000 rows,
//   against the same in a fresh folder (each round ends the session, so
//   that the next takes its control file anew).
// - FirstOpen: a fresh process (this program started again) opens a file
//   holding 10,000 leftover marks that nothing proves, gets a row and takes
//   its notices, as a program's start does, against the same on a file
//   holding none; FirstOpenThousand the same on B (1,000 of them).
// Each pair runs in turns, seven rounds; prints the medians and their
// ratios (goal: at most 1.5).
#include "Entrelace.h"

#include "platform/btrieve/KeySpec.h"
#include "platform/btrieve/btrcall.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace btr = platform::btrieve;

constexpr int kRecord = 100;
constexpr int kLeftovers = 1000;
constexpr int kManyLeftovers = 10000;
constexpr int kPartners = 300;
constexpr int kTours = 7;
constexpr int kStuck = 20;
constexpr int kBigRows = 200000;

std::string Row(const std::string &key)
{
    std::string r(kRecord, ' ');
    r.replace(0, key.size(), key);
    return r;
}

struct Handle {
    std::array<char, BTR_POS_BLOCK_SIZE> block{};
    int16_t open(const std::string &path)
    {
        block.fill(' ');
        std::string key = path + '\0', data(kRecord, ' ');
        uint32_t len = kRecord;
        return BTRCALL(B_OPEN, block.data(), data.data(), &len, key.data(), 255, 0);
    }
    int16_t call(uint16_t op, std::string data, std::string key = std::string(255, ' '))
    {
        uint32_t len = static_cast<uint32_t>(data.size());
        return BTRCALL(op, block.data(), data.data(), &len, key.data(), 255, 0);
    }
    void close()
    {
        uint32_t len = 0;
        BTRCALL(B_CLOSE, block.data(), nullptr, &len, nullptr, 255, 0);
    }
};

int16_t Transaction(uint16_t op)
{
    uint32_t len = 0;
    return BTRCALL(op, nullptr, nullptr, &len, nullptr, 0, 0);
}

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "setup failed: %s\n", what);
        std::abort();
    }
}

// One row in each file, in one transaction (the first decides).
void Together(const std::vector<std::string> &files, const std::string &key)
{
    std::vector<Handle> open(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        Check(open[i].open(files[i]) == 0, "open");
    Check(Transaction(B_BEGIN_TRANSACTION) == 0, "begin");
    for (Handle &h : open)
        Check(h.call(B_INSERT, Row(key)) == 0, "insert");
    Check(Transaction(B_END_TRANSACTION) == 0, "end");
    for (Handle &h : open)
        h.close();
}

struct Site {
    std::string dir;
    std::string a, b, z, b2, plain, deciding, stuck, many;
    std::string bigA, bigB, freshA, freshB;
    long next = 0;

    std::string create(const std::string &name)
    {
        const std::string path = dir + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::string spec = btr::MakeCreateSpec(kRecord, 1024, {{1, 8, 2}});
        uint32_t len = static_cast<uint32_t>(spec.size());
        std::string key = path + '\0';
        Check(BTRCALL(B_CREATE, nullptr, spec.data(), &len, key.data(), 255, 0) == 0, "create");
        Handle h;
        Check(h.open(path) == 0 && h.call(B_INSERT, Row("KEEP")) == 0, "first row");
        h.close();
        return path;
    }

    void Leftovers(const std::string &file, int count)
    {
        Together({deciding, file}, "F" + std::to_string(count)); // the mark table, as a transaction makes it
        sqlite3 *db = nullptr;
        Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK, "leftovers' file");
        std::string sql = "BEGIN;";
        for (int i = 0; i < count; ++i)
            sql += "INSERT INTO btr_mark(id, control, decider, parts) VALUES(lower(hex(randomblob(16))), '.btrtx2-63', "
                   "'GLIMD00.bt6', '');";
        sql += "COMMIT";
        Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "leftover marks");
        sqlite3_close(db);
    }

    Site()
    {
        char tmpl[] = "/tmp/bench_marks_XXXXXX";
        dir = mkdtemp(tmpl);
        a = create("GLIMA00.bt6");
        z = create("GLIMZ00.bt6");
        b = create("GLIMB00.bt6");
        b2 = create("GLIMB02.bt6");
        plain = create("GLIMC00.bt6");
        deciding = create("GLIMD00.bt6");
        for (int i = 0; i < kPartners; ++i)
            Together({a, create("GLIMP" + std::to_string(i) + ".bt6")}, "T" + std::to_string(i));
        stuck = create("GLIMS00.bt6");
        for (int i = 0; i < kStuck; ++i) {
            const std::string partner = create("GLIMR" + std::to_string(i) + ".bt6");
            Together({stuck, partner}, "S" + std::to_string(i));
            Check(chmod(partner.c_str(), 0444) == 0, "read-only partner");
        }
        bigA = create("big/GLIMA00.bt6");
        bigB = create("big/GLIMB00.bt6");
        freshA = create("fresh/GLIMA00.bt6");
        freshB = create("fresh/GLIMB00.bt6");
        {
            Handle ha, hb;
            Check(ha.open(bigA) == 0 && hb.open(bigB) == 0, "open big");
            Check(Transaction(B_BEGIN_TRANSACTION) == 0, "begin big");
            Check(ha.call(B_INSERT, Row("BIG")) == 0, "insert big");
            for (int i = 0; i < kBigRows; ++i)
                Check(hb.call(B_INSERT, Row("R" + std::to_string(i))) == 0, "insert big");
            Check(Transaction(B_END_TRANSACTION) == 0, "end big");
            ha.close();
            hb.close();
        }
        // Leftover marks: their record gone (no such control file), their
        // deciding file D without them.
        many = create("GLIMB10.bt6");
        Leftovers(b, kLeftovers);
        Leftovers(many, kManyLeftovers);
        uint32_t len = 0;
        BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
        std::string text;
        while (BTRTakeNotice(text)) {
        }
    }
    ~Site()
    {
        uint32_t len = 0;
        BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Site &TheSite()
{
    static Site site;
    return site;
}

void OpenGet(benchmark::State &state, const std::string &file)
{
    for (auto _ : state) {
        Handle h;
        if (h.open(file) != 0 || h.call(B_GET_EQUAL, Row(""), std::string("KEEP    ") + std::string(247, ' ')) != 0)
            state.SkipWithError("open or get failed");
        h.close();
    }
}

void BM_Marks_OpenLeftovers(benchmark::State &state) { OpenGet(state, TheSite().b); }
void BM_None_OpenLeftovers(benchmark::State &state) { OpenGet(state, TheSite().plain); }
void BM_Marks_OpenDeciding(benchmark::State &state) { OpenGet(state, TheSite().a); }
void BM_None_OpenDeciding(benchmark::State &state) { OpenGet(state, TheSite().z); }

void Commit(benchmark::State &state, const std::string &first)
{
    Site &site = TheSite();
    for (auto _ : state)
        Together({first, site.b2}, "C" + std::to_string(++site.next));
}

void BM_Marks_Commit(benchmark::State &state) { Commit(state, TheSite().a); }
void BM_None_Commit(benchmark::State &state) { Commit(state, TheSite().z); }
void BM_Marks_CommitStuck(benchmark::State &state) { Commit(state, TheSite().stuck); }
void BM_None_CommitStuck(benchmark::State &state) { Commit(state, TheSite().z); }

void FirstCommit(benchmark::State &state, const std::string &first, const std::string &second)
{
    Site &site = TheSite();
    for (auto _ : state) {
        uint32_t len = 0;
        BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
        Together({first, second}, "C" + std::to_string(++site.next));
    }
}

// What a program's start does with a file: open it, get a row, take what
// is said. Answers the status of the first call that failed, else 0.
int FirstOpenHere(const std::string &file)
{
    Handle h;
    int16_t status = h.open(file);
    if (status == 0)
        status = h.call(B_GET_EQUAL, Row(""), std::string("KEEP    ") + std::string(247, ' '));
    h.close();
    std::string text;
    while (BTRTakeNotice(text)) {
    }
    return status;
}

constexpr const char *kFirstOpen = "--first-open";

void FirstOpen(benchmark::State &state, const std::string &file)
{
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string flag = kFirstOpen, path = file;
    char *argv[] = {self.data(), flag.data(), path.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        int wstatus = 0;
        if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0 ||
            waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
            state.SkipWithError("the fresh process's open or get failed");
    }
}

void BM_Marks_FirstOpen(benchmark::State &state) { FirstOpen(state, TheSite().many); }
void BM_None_FirstOpen(benchmark::State &state) { FirstOpen(state, TheSite().plain); }
void BM_Marks_FirstOpenThousand(benchmark::State &state) { FirstOpen(state, TheSite().b); }
void BM_None_FirstOpenThousand(benchmark::State &state) { FirstOpen(state, TheSite().plain); }

void BM_Marks_FirstCommitAfterBig(benchmark::State &state) { FirstCommit(state, TheSite().bigA, TheSite().bigB); }
void BM_None_FirstCommitAfterBig(benchmark::State &state) { FirstCommit(state, TheSite().freshA, TheSite().freshB); }

} // namespace

BENCHMARK(BM_Marks_OpenLeftovers);
BENCHMARK(BM_None_OpenLeftovers);
BENCHMARK(BM_Marks_OpenDeciding);
BENCHMARK(BM_None_OpenDeciding);
BENCHMARK(BM_Marks_Commit);
BENCHMARK(BM_None_Commit);
BENCHMARK(BM_Marks_CommitStuck);
BENCHMARK(BM_None_CommitStuck);
BENCHMARK(BM_Marks_FirstOpen);
BENCHMARK(BM_None_FirstOpen);
BENCHMARK(BM_Marks_FirstOpenThousand);
BENCHMARK(BM_None_FirstOpenThousand);
BENCHMARK(BM_Marks_FirstCommitAfterBig);
BENCHMARK(BM_None_FirstCommitAfterBig);

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == kFirstOpen)
        return FirstOpenHere(argv[2]);
    benchmark::Initialize(&argc, argv);
    TheSite();
    std::vector<bench::Paire> paires;
    for (const char *what : {"OpenLeftovers", "OpenDeciding", "Commit", "CommitStuck", "FirstOpen", "FirstOpenThousand",
                             "FirstCommitAfterBig"})
        paires.push_back({what, std::string("BM_Marks_") + what, std::string("BM_None_") + what});
    bench::Entrelacer(paires, kTours, 1.5);
    benchmark::Shutdown();
    return 0;
}
