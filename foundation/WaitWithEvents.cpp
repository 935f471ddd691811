#include "foundation/WaitWithEvents.h"

#include "foundation/Clock.h"
#include "foundation/Lib_Systeme.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace foundation {

namespace {

std::atomic<bool> g_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

struct StopState {
    std::optional<StopOrigin> origin;
    std::function<void(StopOrigin)> handler;
    int depth = 0;          // waits under way
    bool scheduled = false; // a call of the handler is posted
    bool running = false;   // the handler runs
    bool done = false;      // the handler has run
    uint64_t requests = 0;  // NoteStop calls, kept by ResetStop
};
StopState &State()
{
    static StopState s;
    return s;
}

// A modal box open above the top-level loop is asked again a little later.
constexpr int kModalRetryMs = 50;

void RunHandlerIfTopLevel();

void Schedule(int delayMs = 0)
{
    StopState &s = State();
    if (s.scheduled || s.done || !s.handler || !s.origin || !QCoreApplication::instance())
        return;
    s.scheduled = true;
    QTimer::singleShot(delayMs, QCoreApplication::instance(), [] {
        State().scheduled = false;
        RunHandlerIfTopLevel();
    });
}

void RunHandlerIfTopLevel()
{
    StopState &s = State();
    if (s.done || s.running || !s.handler || !s.origin)
        return;
    // A wait under way is rescheduled when it returns.
    if (s.depth > 0)
        return;
    if (!AtTopLevel()) {
        Schedule(kModalRetryMs);
        return;
    }
    s.running = true;
    const std::function<void(StopOrigin)> handler = s.handler;
    handler(*s.origin);
    s.running = false;
    s.done = true;
}

bool AskedByAPerson(StopOrigin o) { return o == StopOrigin::Menu || o == StopOrigin::CloseBox; }

// The unload's own waits last their time: nothing else can unload then.
bool Stopping() { return StopNoted() && !State().running; }

// One pass: blocks until at least one event was handled or the deadline's
// timer fires; a test clock processes what is pending and idles one step.
void OnePass(int64_t remainingMs)
{
    Clock &clock = Clock::current();
    if (!clock.realTime()) {
        QCoreApplication::processEvents();
        clock.idle();
        return;
    }
    QTimer reveil;
    reveil.setSingleShot(true);
    reveil.setTimerType(Qt::PreciseTimer);
    reveil.start(static_cast<int>(std::min<int64_t>(remainingMs, 24 * 3600 * 1000)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

struct Depth {
    Depth() { ++State().depth; }
    ~Depth()
    {
        if (--State().depth == 0 && StopNoted())
            Schedule();
    }
};

} // namespace

WaitEnd WaitWithEvents(int64_t durationMs, const std::function<bool()> &done, int lookAgainMs)
{
    if (Stopping())
        return WaitEnd::Stopped;
    if (done && done())
        return WaitEnd::Done;
    if (durationMs < 0)
        return WaitEnd::TimedOut;
    Depth depth;
    QTimer lookAgain;
    if (done && lookAgainMs > 0)
        lookAgain.start(lookAgainMs);
    // The system's clock is read finer than its millisecond tick, so that a
    // wait never ends before its time; a test clock by its tick.
    const bool fine = Clock::current().realTime();
    const auto startFine = std::chrono::steady_clock::now();
    const int64_t start = TickCountMilliSec();
    const auto passedUs = [&]() -> int64_t {
        if (fine)
            return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - startFine)
                .count();
        return (TickCountMilliSec() - start) * 1000;
    };
    // At least one pass, so that a wait of 0 handles what is pending; then
    // until the duration has passed, not a tick more.
    const int64_t durationUs = durationMs > INT64_MAX / 1000 ? INT64_MAX : durationMs * 1000;
    for (int64_t leftUs = durationUs;;) {
        OnePass((leftUs + 999) / 1000);
        if (Stopping())
            return WaitEnd::Stopped;
        if (done && done())
            return WaitEnd::Done;
        leftUs = durationUs - passedUs();
        if (leftUs <= 0)
            return WaitEnd::TimedOut;
    }
}

bool ProcessPendingEvents()
{
    if (Stopping())
        return false;
    Depth depth;
    QCoreApplication::processEvents();
    return !Stopping();
}

void NoteStop(StopOrigin origin)
{
    StopState &s = State();
    ++s.requests;
    // A stop from the system after a person's leaves nobody to answer the
    // questions still to come.
    if (!s.origin || (AskedByAPerson(*s.origin) && !AskedByAPerson(origin)))
        s.origin = origin;
    if (s.depth == 0)
        Schedule();
}

bool StopNoted() { return State().origin.has_value(); }

uint64_t StopRequests() { return State().requests; }

void NoteStopSignalled() { g_signalled.store(true, std::memory_order_relaxed); }

bool StopPending() { return StopNoted() || g_signalled.load(std::memory_order_relaxed); }

std::optional<StopOrigin> NotedStopOrigin() { return State().origin; }

bool StopIsUnattended()
{
    const std::optional<StopOrigin> o = State().origin;
    return o && !AskedByAPerson(*o);
}

namespace {
std::string &QuitRequestSender()
{
    static std::string sender;
    return sender;
}
bool g_hangUp = false; // the signal stop noted is a hang-up
} // namespace

std::string StopOriginName(StopOrigin origin)
{
    switch (origin) {
    case StopOrigin::Signal:
        return g_hangUp ? "a hang-up of its terminal (SIGHUP)" : "a signal (SIGTERM or SIGINT)";
    case StopOrigin::Menu:
        return "the menu";
    case StopOrigin::CloseBox:
        return "the close box";
    case StopOrigin::SessionEnd:
        return "the end of the desktop session";
    case StopOrigin::NightlyRestart:
        return "the nightly restart";
    case StopOrigin::InstanceRule:
        return "a newer copy of the program";
    case StopOrigin::QuitRequest:
        return "a quit request from another process of this user" +
               (QuitRequestSender().empty() ? std::string() : " (" + QuitRequestSender() + ")");
    }
    return "?";
}

void NoteSignalStop(bool hangUp)
{
    // The first signal noted names the stop.
    if (NotedStopOrigin() != StopOrigin::Signal)
        g_hangUp = hangUp;
    NoteStop(StopOrigin::Signal);
}

void SetQuitRequestSender(const std::string &sender) { QuitRequestSender() = sender; }

void SetStopHandler(std::function<void(StopOrigin)> handler)
{
    StopState &s = State();
    s.handler = std::move(handler);
    Schedule();
}

bool AtTopLevel()
{
    // The top-level loop is QCoreApplication::exec (level 1), or none at all
    // where a test drives the events itself.
    return State().depth == 0 && QThread::currentThread()->loopLevel() <= 1;
}

void ResetStop()
{
    StopState &s = State();
    const int depth = s.depth;
    const bool scheduled = s.scheduled;
    const uint64_t requests = s.requests;
    s = StopState{};
    s.depth = depth;
    s.scheduled = scheduled;
    s.requests = requests;
    g_signalled.store(false, std::memory_order_relaxed);
}

} // namespace foundation
