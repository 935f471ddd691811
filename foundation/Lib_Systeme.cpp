#include "foundation/Lib_Systeme.h"

#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/LocalTime.h"
#include "foundation/Lib_Public.h"
#include "foundation/WaitWithEvents.h"


// The system facts own this value; this weak definition lets the tick link
// on its own and gives way to theirs.
[[gnu::weak]] bool OS64Bits = false;

std::string TimingMilliSec() { return TimingMilliSec(foundation::LocalNow()); }

std::string TimingMilliSec(const QDateTime &now)
{
    ErrorGuard g("Lib_Systeme:TimingMilliSec");
    return g.run(
        [&] {
            g.at(20);
            return Date2StringEx(now, "HH:MM:SS") + ":" + N2S(now.time().msec(), 3, 0, "0");
        },
        std::string());
}

int64_t TickCountMilliSec()
{
    // Kept from call to call; a new clock starts them again.
    static uint64_t dernier = 0;
    static uint64_t decalage = 0;
    static uint64_t generation = 0;
    foundation::Clock &clock = foundation::Clock::current();
    if (generation != foundation::Clock::generation()) {
        generation = foundation::Clock::generation();
        dernier = 0;
        decalage = 0;
    }
    uint64_t count = 0;
    // A failing counter is passed over: the next one is tried.
    if (OS64Bits) {
        try {
            count = clock.tick64();
        } catch (...) {
        }
    }
    if (count == 0) {
        try {
            count = clock.tick32();
        } catch (...) {
        }
    }
    if (count < dernier)
        decalage += uint64_t(1) << 32; // the 32-bit counter wrapped
    dernier = count;
    return static_cast<int64_t>(decalage + count);
}

void WaitOnDuration(int32_t durationMs)
{
    ErrorGuard g("Lib_Systeme:WaitOnDuration");
    g.run([&] {
        g.at(10);
        if (ApplicationFermeture())
            return;
        g.at(20);
        foundation::WaitWithEvents(durationMs, [] { return ApplicationFermeture(); });
    });
}
