/*
 * Checks the millisecond count and the wait built on it, mostly on clocks the test moves itself,
 * so counter wraps and long waits need no real time. The count tests install a RawClock through a
 * ScopedClock, set OS64Bits to choose the counter and compare results with the raw readings. The
 * wait tests queue calls with Post, and WaitOnDuration runs them from its own event processing.
 * OS64Bits and the two closing flags are global, so tests that raise them lower them again. The
 * last test runs a short wait in real time.
 */
#include "FoundationFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace {

// A clock whose raw counters are set by the test.
class RawClock : public foundation::ManualClock {
public:
    uint64_t raw64 = 0;
    uint32_t raw32 = 0;
    uint64_t tick64() override { return raw64; }
    uint32_t tick32() override { return raw32; }
};

using Tick = FoundationTest;

TEST(TickCount, ThirtyTwoBitCounterWrapIsCorrected)
{
    RawClock clock;
    foundation::ScopedClock scoped(clock);
    OS64Bits = false;
    clock.raw32 = 4294967290u;
    const int64_t before = TickCountMilliSec();
    EXPECT_EQ(before, 4294967290LL);
    // The reading falls from 2^32 - 6 to 5, which is taken as a wrap: 6 ticks up to 2^32 and 5
    // beyond it make 11.
    clock.raw32 = 5;
    const int64_t after = TickCountMilliSec();
    EXPECT_EQ(after - before, 11);
    // From then on every result is 2^32 above the raw reading.
    for (uint32_t raw : {6u, 1000u, 4000000000u}) {
        clock.raw32 = raw;
        EXPECT_EQ(TickCountMilliSec(), 4294967296LL + raw);
    }
}

TEST(TickCount, ResultsNeverDecrease)
{
    RawClock clock;
    foundation::ScopedClock scoped(clock);
    OS64Bits = false;
    // Two falls, 4294967295 to 0 and 4294967000 to 1, each add 2^32. The repeated 3 is no fall and
    // must add nothing.
    const uint32_t readings[] = {10, 20, 4294967295u, 0, 3, 3, 4294967000u, 1, 2};
    int64_t last = -1;
    for (uint32_t r : readings) {
        clock.raw32 = r;
        const int64_t t = TickCountMilliSec();
        EXPECT_GE(t, last) << r;
        last = t;
    }
    EXPECT_EQ(last, 2 * 4294967296LL + 2);
}

TEST(TickCount, SixtyFourBitCounterIsTakenAsItIs)
{
    RawClock clock;
    foundation::ScopedClock scoped(clock);
    OS64Bits = true;
    // A decoy: a result of 7 would show that the 32-bit counter was read.
    clock.raw32 = 7;
    for (uint64_t raw : {uint64_t(5000), uint64_t(1) << 40, (uint64_t(1) << 40) + 1}) {
        clock.raw64 = raw;
        EXPECT_EQ(TickCountMilliSec(), static_cast<int64_t>(raw));
    }
    OS64Bits = false;
}

TEST(TickCount, AFailingSixtyFourBitCounterFallsBackToThirtyTwoBits)
{
    RawClock clock;
    foundation::ScopedClock scoped(clock);
    OS64Bits = true;
    // A 64-bit reading of 0 stands for a failed call, so the count comes from raw32.
    clock.raw64 = 0;
    clock.raw32 = 7;
    EXPECT_EQ(TickCountMilliSec(), 7);
    OS64Bits = false;
}

TEST(TickCount, ANewClockStartsAFreshCount)
{
    {
        RawClock clock;
        foundation::ScopedClock scoped(clock);
        clock.raw32 = 4294967290u;
        // The result is dropped, but the call is needed: the fall to 1 shows as a wrap only
        // against a high reading already seen.
        TickCountMilliSec();
        clock.raw32 = 1;
        EXPECT_EQ(TickCountMilliSec(), 4294967297LL);
    }
    // Had the wrap counted on the first clock carried over, this would give 4294967296 + 1234.
    foundation::ManualClock manual(QDateTime::currentDateTime(), 1234);
    foundation::ScopedClock scoped(manual);
    EXPECT_EQ(TickCountMilliSec(), 1234);
}

using Wait = FoundationTest;

// Posts a call to be run by the next processing of events.
void Post(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

// A clock that does not move between the passes of a wait.
class StillClock : public foundation::ManualClock {
public:
    // With no movement here, a wait can end only through the test's own advance.
    void idle() override {}
};

TEST(WaitStill, ZeroWaitsUntilTheCountHasMoved)
{
    StillClock clock;
    foundation::ScopedClock scoped(clock);
    int runs = 0;
    // The count moves only when the posted event has run.
    Post([&] {
        ++runs;
        clock.advance(1);
    });
    WaitOnDuration(0);
    EXPECT_EQ(runs, 1);
}

TEST_F(Wait, NegativeDurationOrClosingFlagReturnsBeforeAnyEvent)
{
    bool ran = false;
    Post([&] { ran = true; });
    WaitOnDuration(-1);
    EXPECT_FALSE(ran);
    for (bool *flag : {&PbBQuitterApplication, &PbBFermetureApplication}) {
        *flag = true;
        WaitOnDuration(5000);
        EXPECT_FALSE(ran);
        *flag = false;
    }
    // The one posted call stayed queued through all three waits. It must run before ran goes out
    // of scope, as it holds a reference to it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

TEST(WaitPasses, LongWaitProcessesEveryEventAndEndsAtItsDuration)
{
    foundation::ManualClock clock;
    foundation::ScopedClock scoped(clock);
    const int64_t start = clock.tickMs();
    int events = 0;
    // An event that keeps arriving throughout the wait.
    std::function<void()> again = [&] {
        ++events;
        // Reposting stops at 4000 ms, so the wait's last second passes with no event to drive it.
        if (clock.tickMs() - start < 4000)
            Post(again);
    };
    Post(again);
    WaitOnDuration(5000);
    EXPECT_EQ(clock.tickMs() - start, 5000);
    EXPECT_GT(events, 3000);
    QCoreApplication::processEvents();
}

TEST(WaitPasses, AHandlerThatClosesEndsTheWaitAtTheNextPass)
{
    foundation::ManualClock clock;
    foundation::ScopedClock scoped(clock);
    const int64_t start = clock.tickMs();
    Post([] { PbBQuitterApplication = true; });
    WaitOnDuration(5000);
    // The flag is raised during a pass and seen at the next check, hence a small allowance instead
    // of 0.
    EXPECT_LE(clock.tickMs() - start, 2);
    PbBQuitterApplication = false;
}

TEST(WaitSystemClock, ShortWaitRunsTimers)
{
    OS64Bits = false;
    bool fired = false;
    QTimer::singleShot(1, qApp, [&] { fired = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    WaitOnDuration(100);
    EXPECT_TRUE(fired);
    EXPECT_GE(elapsed.elapsed(), 100);
    EXPECT_LT(elapsed.elapsed(), 5000) << "ends, even on a busy machine";
}

} // namespace
