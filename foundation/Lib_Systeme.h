#pragma once
// Module Lib_Systeme: time stamps, the millisecond tick and waits.
#include <QDateTime>

#include <cstdint>
#include <string>

// The operating system is 64-bit: the tick reads the 64-bit counter. Set
// with the system facts at start-up; until then the 32-bit counter is used.
extern bool OS64Bits;

// The local time as "hh:mm:ss:mmm": now, or the moment NOW.
std::string TimingMilliSec();
std::string TimingMilliSec(const QDateTime &now);
// Milliseconds from the one clock; never goes back, never wraps.
int64_t TickCountMilliSec();
// Waits with events processed (foundation/WaitWithEvents.h); ends early
// when a stop is noted or the program is closing.
void WaitOnDuration(int32_t durationMs);
