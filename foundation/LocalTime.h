#pragma once
// Local time for readers that ask often (each log line). Converting to local
// time through the system reads the time zone again each time (a file check
// per call); here the zone's offset is kept and read again only at the local
// day's turn, at an offset change (found ahead, to the millisecond), when TZ
// changes, and once a minute so that a zone the administrator set anew shows.
#include <QDateTime>

#include <cstdint>
#include <string>

namespace foundation {

class LocalTimeCache {
public:
    // The local wall time at UTC_MS (milliseconds since the epoch), carried
    // with its offset from UTC: the same date and time as the system's
    // conversion, which runs only when the kept offset may no longer hold.
    QDateTime at(int64_t utcMs);

private:
    int64_t from_ = 0, until_ = 0; // the kept offset holds in [from_, until_)
    int offset_ = 0;               // seconds ahead of UTC
    bool tzSet_ = false;
    std::string tz_;
};

// The local date and time of the one clock: the system's through a kept
// offset, a test's clock as it gives it.
QDateTime LocalNow();

} // namespace foundation
