#pragma once
// The one source of time for the whole program. Tests install their own
// clock to drive the tick and the wall clock.
#include <QDateTime>
#include <cstdint>

namespace foundation {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; never goes back.
    virtual int64_t tickMs() = 0;
    // Local date and time, with milliseconds.
    virtual QDateTime now() = 0;
    // The system's raw counters: the 64-bit one (0 when unavailable) and the
    // 32-bit one, which wraps after 4294967295.
    virtual uint64_t tick64() { return static_cast<uint64_t>(tickMs()); }
    virtual uint32_t tick32() { return static_cast<uint32_t>(tickMs()); }
    // Called between the passes of a wait under a clock that is not the
    // system's (the system's clock sleeps in the event loop instead).
    virtual void idle() {}
    // Whether this is the system's clock, whose time passes on its own: a
    // wait then blocks in the event loop until an event or its deadline.
    virtual bool realTime() const { return false; }

    // The clock in use; a steady system clock unless a test installed another.
    static Clock &current();
    // Installs a clock (not owned); nullptr puts the system clock back.
    static void install(Clock *clock);
    // Counts the installs, so that what is kept from tick to tick can start
    // again with a new clock.
    static uint64_t generation();
};

// A clock that only moves when told to, and by one millisecond at each pass
// of a wait, so that a wait under it ends after as many passes as it lasts.
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2024, 12, 13), QTime(14, 5, 9)),
                         int64_t tick = 1000)
        : now_(start), tick_(tick) {}
    int64_t tickMs() override { return tick_; }
    QDateTime now() override { return now_; }
    void advance(int64_t ms) { tick_ += ms; now_ = now_.addMSecs(ms); }
    void setNow(const QDateTime &t) { now_ = t; }
    void setTick(int64_t t) { tick_ = t; }
    void idle() override { advance(1); }

private:
    QDateTime now_;
    int64_t tick_;
};

// Installs a clock for the lifetime of the object.
class ScopedClock {
public:
    explicit ScopedClock(Clock &c) { Clock::install(&c); }
    ~ScopedClock() { Clock::install(nullptr); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;
};

} // namespace foundation
