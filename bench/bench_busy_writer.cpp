// A walker beside a writer that commits without pause. Another process
// (this program started again) commits transactions over A and B, a row of
// each updated, one after the other as fast as it can, while this one walks
// B (1,000 rows) with get first and get next for 30 s (--walk-seconds=N
// for another length), in a folder made under /tmp (--dir=FOLDER for
// another: /dev/shm, a disk whose syncs cost nothing, lets the writer
// commit ten times as often):
// - BM_Walk/direct asks a get answered 85 again at once;
// - BM_Walk/retried waits 1 s first, as the program's own call does
//   (sitedata/Lib_Data_BTRieve.cpp, for a held file and for a half alike).
// Counters: gets, gets answered 85, of those for a half (BTRHeldForHalf),
// gets answered another status (the walk then starts again; the last such
// status), rows read, and the writer's transactions meanwhile. Nothing
// here is a half: every transaction commits whole.
#include "platform/btrieve/KeySpec.h"
#include "platform/btrieve/btrcall.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace btr = platform::btrieve;

constexpr int kRecord = 100;
constexpr int kRows = 1000;
constexpr const char *kWriter = "--writer";
int g_walkSeconds = 30;
std::string g_under = "/tmp";

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "setup failed: %s\n", what);
        std::abort();
    }
}

std::string Key(int n)
{
    std::string k = "R" + std::to_string(100000 + n);
    k.resize(8, ' ');
    return k;
}

std::string Row(int n, const std::string &text)
{
    std::string r(kRecord, ' ');
    r.replace(0, 8, Key(n));
    r.replace(8, text.size(), text);
    return r;
}

struct Handle {
    std::array<char, BTR_POS_BLOCK_SIZE> block{};
    std::string data = std::string(kRecord, ' ');
    int16_t open(const std::string &path)
    {
        block.fill(' ');
        std::string key = path + '\0';
        uint32_t len = kRecord;
        return BTRCALL(B_OPEN, block.data(), data.data(), &len, key.data(), 255, 0);
    }
    int16_t call(uint16_t op, std::string key = std::string(255, ' '))
    {
        uint32_t len = kRecord;
        key.resize(255, ' ');
        return BTRCALL(op, block.data(), data.data(), &len, key.data(), 255, 0);
    }
};

int16_t Transaction(uint16_t op)
{
    uint32_t len = 0;
    return BTRCALL(op, nullptr, nullptr, &len, nullptr, 0, 0);
}

void Create(const std::string &path)
{
    std::string spec = btr::MakeCreateSpec(kRecord, 1024, {{1, 8, 2}});
    uint32_t len = static_cast<uint32_t>(spec.size());
    std::string key = path + '\0';
    Check(BTRCALL(B_CREATE, nullptr, spec.data(), &len, key.data(), 255, 0) == 0, "create");
    Handle h;
    Check(h.open(path) == 0, "open");
    for (int n = 0; n < kRows; ++n) {
        h.data = Row(n, "first");
        Check(h.call(B_INSERT) == 0, "insert");
    }
}

std::atomic<bool> g_stop{false};

// The writer's process: a transaction over A and B after another, each
// updating row n of both, until told to stop; prints how many committed.
int Write(const std::string &a, const std::string &b)
{
    std::signal(SIGTERM, [](int) { g_stop = true; });
    Handle ha, hb;
    Check(ha.open(a) == 0 && hb.open(b) == 0, "the writer's opens");
    long committed = 0, failed = 0;
    for (int n = 0; !g_stop; n = (n + 1) % kRows) {
        const std::string text = "w" + std::to_string(committed);
        bool ok = Transaction(B_BEGIN_TRANSACTION) == 0;
        for (Handle *h : {&ha, &hb}) {
            ok = ok && h->call(B_GET_EQUAL, Key(n)) == 0;
            if (ok) {
                h->data = Row(n, text);
                ok = h->call(B_UPDATE, Key(n)) == 0;
            }
        }
        ok = Transaction(ok ? B_END_TRANSACTION : B_ABORT_TRANSACTION) == 0 && ok;
        ok ? ++committed : ++failed;
    }
    uint32_t len = 0;
    BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
    std::printf("%ld %ld\n", committed, failed);
    return 0;
}

struct Site {
    std::string dir, a, b;
    Site()
    {
        std::string tmpl = g_under + "/bench_busy_writer_XXXXXX";
        Check(mkdtemp(tmpl.data()) != nullptr, "the folder");
        dir = tmpl;
        a = dir + "/GLIMA00.bt6";
        b = dir + "/GLIMB00.bt6";
        Create(a);
        Create(b);
        uint32_t len = 0;
        BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
    }
    ~Site()
    {
        uint32_t len = 0;
        BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The writer, started again for each walk; `Stop` answers its
// transactions (committed, failed).
class Writer {
public:
    explicit Writer(const Site &site)
    {
        Check(pipe(out_) == 0, "pipe");
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string flag = kWriter, a = site.a, b = site.b;
        char *argv[] = {self.data(), flag.data(), a.data(), b.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out_[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out_[0]);
        Check(posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, environ) == 0, "the writer's start");
        posix_spawn_file_actions_destroy(&actions);
        close(out_[1]);
    }
    std::pair<long, long> Stop()
    {
        kill(pid_, SIGTERM);
        std::string text;
        char buf[64];
        for (ssize_t n; (n = read(out_[0], buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<size_t>(n));
        close(out_[0]);
        int status = 0;
        waitpid(pid_, &status, 0);
        long committed = -1, failed = -1;
        std::sscanf(text.c_str(), "%ld %ld", &committed, &failed);
        return {committed, failed};
    }

private:
    int out_[2]{};
    pid_t pid_ = -1;
};

void BM_Walk(benchmark::State &state)
{
    static Site site;
    const bool retried = state.range(0) == 1;
    double gets = 0, refused = 0, forHalf = 0, other = 0, otherStatus = 0, rows = 0, committed = 0, failed = 0;
    for (auto _ : state) {
        Writer writer(site);
        Handle h;
        Check(h.open(site.b) == 0, "the walker's open");
        // The writer's first transactions, before the walk's clock starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(g_walkSeconds);
        uint16_t op = B_GET_FIRST;
        while (std::chrono::steady_clock::now() < end) {
            const int16_t st = h.call(op);
            ++gets;
            if (st == BTR_FILE_IN_USE) {
                ++refused;
                forHalf += BTRHeldForHalf();
                if (retried)
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                continue; // the same call again: the block stands where it stood
            }
            if (st == 0) {
                ++rows;
                op = B_GET_NEXT;
                continue;
            }
            if (st != BTR_END_OF_FILE) {
                ++other;
                otherStatus = st;
            }
            op = B_GET_FIRST;
        }
        uint32_t len = 0;
        BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
        const auto [c, f] = writer.Stop();
        committed += static_cast<double>(c);
        failed += static_cast<double>(f);
    }
    state.counters["gets"] = gets;
    state.counters["85s"] = refused;
    state.counters["85s_for_a_half"] = forHalf;
    state.counters["other"] = other;
    state.counters["other_status"] = otherStatus;
    state.counters["rows"] = rows;
    state.counters["writer_commits"] = committed;
    state.counters["writer_failures"] = failed;
}

} // namespace

BENCHMARK(BM_Walk)->ArgName("retried")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == kWriter)
        return Write(argv[2], argv[3]);
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--walk-seconds=", 15) == 0)
            g_walkSeconds = std::max(1, std::atoi(argv[i] + 15));
        else if (std::strncmp(argv[i], "--dir=", 6) == 0)
            g_under = argv[i] + 6;
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
