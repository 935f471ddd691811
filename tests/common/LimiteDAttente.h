#pragma once
// How long the tests give what must come (a process's start or end, a
// line, a datagram) before calling it a hang: room for a machine that
// ctest -j$(nproc), other builds and floods keep busy. Only a hang ever
// takes it whole; a check that something does not come stays short.

namespace tests {

inline constexpr int kLimiteDAttenteS = 90;
inline constexpr int kLimiteDAttenteMs = kLimiteDAttenteS * 1000;

} // namespace tests
