#include "FoundationFixture.h"

#include "foundation/WaitWithEvents.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace {

using foundation::StopOrigin;
using foundation::WaitEnd;

void Post(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

class WaitWithEventsTest : public FoundationTest {
protected:
    WaitWithEventsTest()
    {
        foundation::SetStopHandler([this](StopOrigin o) {
            handled.push_back(o);
            depthAtHandler = inWorker;
        });
    }
    ~WaitWithEventsTest() override
    {
        QCoreApplication::processEvents();
        foundation::ResetStop();
    }
    std::vector<StopOrigin> handled;
    int inWorker = 0;
    int depthAtHandler = -1;
};

TEST_F(WaitWithEventsTest, EndsOnTheConditionTheDurationOrAStop)
{
    struct Case {
        const char *name;
        std::function<bool()> done;
        std::function<void()> posted;
        WaitEnd expected;
        int64_t maxTicks;
    };
    int calls = 0;
    const Case cases[] = {
        {"condition true after a few passes", [&] { return ++calls > 3; }, {}, WaitEnd::Done, 10},
        {"no condition lasts its duration", {}, {}, WaitEnd::TimedOut, 1001},
        {"a condition never true", [] { return false; }, {}, WaitEnd::TimedOut, 1001},
        {"a stop noted by an event", {}, [] { foundation::NoteStop(StopOrigin::Signal); }, WaitEnd::Stopped, 2},
    };
    for (const Case &c : cases) {
        calls = 0;
        if (c.posted)
            Post(c.posted);
        const int64_t start = clock_.tickMs();
        EXPECT_EQ(foundation::WaitWithEvents(1000, c.done), c.expected) << c.name;
        EXPECT_LE(clock_.tickMs() - start, c.maxTicks) << c.name;
        QCoreApplication::processEvents();
        foundation::ResetStop();
        foundation::SetStopHandler([](StopOrigin) {});
    }
}

TEST_F(WaitWithEventsTest, AStopAlreadyNotedReturnsBeforeAnyEvent)
{
    foundation::NoteStop(StopOrigin::Menu);
    bool ran = false;
    ++inWorker;
    Post([&] { ran = true; });
    EXPECT_EQ(foundation::WaitWithEvents(1000), WaitEnd::Stopped);
    EXPECT_EQ(foundation::WaitWithEvents(-1), WaitEnd::Stopped);
    EXPECT_FALSE(foundation::ProcessPendingEvents());
    EXPECT_FALSE(ran);
    --inWorker;
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
    EXPECT_EQ(handled.size(), 1u);
}

// The fault this header mends: a stop arriving while a worker waits ran the
// unload inside the wait, and the worker went on over what it freed.
TEST_F(WaitWithEventsTest, TheHandlerRunsOnlyOnceTheWorkerHasLeftItsWait)
{
    std::function<void()> worker = [&] {
        ++inWorker;
        Post([] { foundation::NoteStop(StopOrigin::Signal); });
        EXPECT_EQ(foundation::WaitWithEvents(5000), WaitEnd::Stopped);
        // Nested waits of the same step end at once too.
        EXPECT_EQ(foundation::WaitWithEvents(5000), WaitEnd::Stopped);
        EXPECT_TRUE(handled.empty());
        --inWorker;
    };
    Post(worker);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0], StopOrigin::Signal);
    EXPECT_EQ(depthAtHandler, 0);
    // A second request is noted and changes nothing.
    foundation::NoteStop(StopOrigin::Menu);
    QCoreApplication::processEvents();
    EXPECT_EQ(handled.size(), 1u);
    EXPECT_EQ(foundation::NotedStopOrigin(), StopOrigin::Signal);
}

TEST_F(WaitWithEventsTest, TheHandlersOwnWaitsLastTheirTime)
{
    WaitEnd fin = WaitEnd::Stopped;
    bool peint = false;
    int64_t duree = 0;
    foundation::SetStopHandler([&](StopOrigin) {
        Post([&] { peint = true; });
        EXPECT_TRUE(foundation::ProcessPendingEvents());
        const int64_t debut = clock_.tickMs();
        fin = foundation::WaitWithEvents(500);
        duree = clock_.tickMs() - debut;
    });
    foundation::NoteStop(StopOrigin::NightlyRestart);
    QCoreApplication::processEvents();
    EXPECT_TRUE(peint);
    EXPECT_EQ(fin, WaitEnd::TimedOut);
    EXPECT_EQ(duree, 500);
}

// A pause after each datagram lasted a tick longer than it was set for.
TEST_F(WaitWithEventsTest, AWaitEndsAtItsSetTimeNotAfter)
{
    for (const int64_t duree : {0, 1, 32, 500})
        for (const bool avecCondition : {false, true}) {
            const int64_t debut = clock_.tickMs();
            const WaitEnd fin = avecCondition ? foundation::WaitWithEvents(duree, [] { return false; })
                                              : foundation::WaitWithEvents(duree);
            EXPECT_EQ(fin, WaitEnd::TimedOut) << duree;
            // A wait of 0 still handles what is pending, in one pass.
            EXPECT_EQ(clock_.tickMs() - debut, std::max<int64_t>(duree, 1)) << duree << " " << avecCondition;
        }
}

TEST_F(WaitWithEventsTest, AModalLoopDefersTheHandlerUntilItCloses)
{
    QEventLoop outer;
    QEventLoop modal;
    bool modalOpen = false;
    bool handledInModal = false;
    foundation::SetStopHandler([&](StopOrigin o) {
        handled.push_back(o);
        handledInModal = modalOpen;
        outer.quit();
    });
    Post([&] {
        Post([&] {
            foundation::NoteStop(StopOrigin::SessionEnd);
            // Long enough for the handler to be asked a few times.
            QTimer::singleShot(120, &modal, [&] { modal.quit(); });
        });
        modalOpen = true;
        modal.exec();
        modalOpen = false;
    });
    QTimer::singleShot(5000, &outer, [&] { outer.quit(); });
    outer.exec();
    EXPECT_FALSE(handledInModal);
    EXPECT_EQ(handled.size(), 1u);
}

TEST(StopOrigins, OnlyTheMenuAndTheCloseBoxHaveSomeoneToAsk)
{
    const std::pair<StopOrigin, bool> cases[] = {
        {StopOrigin::Signal, true},         {StopOrigin::Menu, false},
        {StopOrigin::CloseBox, false},      {StopOrigin::SessionEnd, true},
        {StopOrigin::NightlyRestart, true}, {StopOrigin::InstanceRule, true},
        {StopOrigin::QuitRequest, true},
    };
    for (auto [origin, unattended] : cases) {
        foundation::ResetStop();
        EXPECT_FALSE(foundation::StopIsUnattended());
        foundation::NoteStop(origin);
        EXPECT_TRUE(foundation::StopNoted());
        EXPECT_EQ(foundation::StopIsUnattended(), unattended) << foundation::StopOriginName(origin);
    }
    foundation::ResetStop();
}

// A person's quit under way, then a stop from the system: the questions
// still to come have nobody to answer them. A person's request after the
// system's changes nothing.
TEST(StopOrigins, AStopFromTheSystemTakesOverAPersonsStop)
{
    const struct Case {
        StopOrigin first, second, noted;
    } cases[] = {
        {StopOrigin::Menu, StopOrigin::Signal, StopOrigin::Signal},
        {StopOrigin::CloseBox, StopOrigin::NightlyRestart, StopOrigin::NightlyRestart},
        {StopOrigin::Menu, StopOrigin::CloseBox, StopOrigin::Menu},
        {StopOrigin::Signal, StopOrigin::Menu, StopOrigin::Signal},
        {StopOrigin::SessionEnd, StopOrigin::Signal, StopOrigin::SessionEnd},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(foundation::StopOriginName(c.first) + ", then " + foundation::StopOriginName(c.second));
        foundation::ResetStop();
        foundation::NoteStop(c.first);
        foundation::NoteStop(c.second);
        EXPECT_EQ(foundation::NotedStopOrigin(), c.noted);
        EXPECT_EQ(foundation::StopIsUnattended(), c.noted != StopOrigin::Menu && c.noted != StopOrigin::CloseBox);
    }
    foundation::ResetStop();
}

// A clock of the system's time that counts its readings: a wait that blocks
// reads it a few times, a wait that polls reads it thousands of times.
class CountingSystemClock : public foundation::Clock {
public:
    int readings = 0;
    int64_t tickMs() override
    {
        ++readings;
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    QDateTime now() override { return QDateTime::currentDateTime(); }
    bool realTime() const override { return true; }
};

TEST(WaitBlocks, AQuietWaitSleepsInTheEventLoopInsteadOfPolling)
{
    CountingSystemClock clock;
    foundation::ScopedClock scoped(clock);
    bool fired = false;
    QTimer::singleShot(100, qApp, [&] { fired = true; });
    clock.readings = 0;
    WaitOnDuration(200);
    EXPECT_TRUE(fired);
    // One reading per pass: the start, the timer at 100 ms, the deadline,
    // and a few spare for a late wake-up.
    EXPECT_LE(clock.readings, 12);
}

} // namespace
