#pragma once
// Module Lib_Systeme: time stamps, the millisecond tick and waits.
#include <cstdint>
#include <string>

std::string TimingMilliSec();
int64_t TickCountMilliSec();
void WaitOnDuration(int32_t durationMs);
