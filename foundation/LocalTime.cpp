/*
 * Turns UTC milliseconds into local time with a cached zone offset. LocalNow uses the cache for
 * the real clock only; a clock that is not real time supplies its own date and time.
 */
#include "foundation/LocalTime.h"

#include "foundation/Clock.h"

#include <algorithm>
#include <cstdlib>

namespace foundation {

namespace {

constexpr int64_t kJourMs = 86400000, kMinuteMs = 60000;

int DecalageSysteme(int64_t utcMs) { return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).offsetFromUtc(); }

} // namespace

QDateTime LocalTimeCache::at(int64_t utcMs)
{
    const char *tz = std::getenv("TZ");
    if (utcMs < from_ || utcMs >= until_ || tzSet_ != (tz != nullptr) || (tz && tz_ != tz)) {
        tzSet_ = tz != nullptr;
        tz_ = tz ? tz : "";
        offset_ = DecalageSysteme(utcMs);
        const int64_t local = utcMs + offset_ * 1000LL;
        // The double modulo keeps the remainder positive before 1970: a local value of -1 gives
        // 86399999, so midnight is 1 ms ahead.
        const int64_t minuit = utcMs + kJourMs - ((local % kJourMs) + kJourMs) % kJourMs;
        int64_t fin = std::min(utcMs + kMinuteMs, minuit);
        // An offset change before then: the window ends at its first millisecond.
        if (DecalageSysteme(fin - 1) != offset_) {
            // Bisection: avant keeps the cached offset and apres has another, until they are
            // adjacent and apres is the first millisecond of the change.
            int64_t avant = utcMs, apres = fin - 1;
            while (apres - avant > 1) {
                const int64_t milieu = avant + (apres - avant) / 2;
                (DecalageSysteme(milieu) == offset_ ? avant : apres) = milieu;
            }
            fin = apres;
        }
        from_ = utcMs;
        until_ = fin;
    }
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::OffsetFromUTC, offset_);
}

QDateTime LocalNow()
{
    Clock &c = Clock::current();
    if (!c.realTime())
        return c.now();
    static LocalTimeCache cache;
    return cache.at(QDateTime::currentMSecsSinceEpoch());
}

} // namespace foundation
