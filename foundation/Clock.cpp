/*
 * Keeps one process-wide pointer to the clock in use, which starts on a system clock and never
 * becomes null.
 */
#include "foundation/Clock.h"

#include <chrono>

namespace foundation {

namespace {
class SystemClock : public Clock {
public:
    int64_t tickMs() override
    {
        using namespace std::chrono;
        // The steady clock ignores changes to the wall clock, which now() follows.
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    QDateTime now() override { return QDateTime::currentDateTime(); }
    bool realTime() const override { return true; }
};

SystemClock g_system;
Clock *g_current = &g_system;
uint64_t g_generation = 0;
} // namespace

Clock &Clock::current() { return *g_current; }
void Clock::install(Clock *clock)
{
    g_current = clock ? clock : &g_system;
    // Counts even when the same clock is installed again.
    ++g_generation;
}
uint64_t Clock::generation() { return g_generation; }

} // namespace foundation
