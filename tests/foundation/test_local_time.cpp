// The kept offset gives the system's local time at every moment: around the
// day's turn, around offset changes (whole and half hours), after the clock
// went back, and at once after TZ changed. The zones are POSIX rules, so no
// zone files are needed.
#include "foundation/LocalTime.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <ctime>
#include <vector>

namespace {

class LocalTime : public ::testing::Test {
protected:
    LocalTime() : avant_(qgetenv("TZ")), avaitTz_(qEnvironmentVariableIsSet("TZ")) {}
    ~LocalTime() override
    {
        if (avaitTz_)
            qputenv("TZ", avant_);
        else
            qunsetenv("TZ");
        tzset();
    }
    static void Zone(const char *tz)
    {
        qputenv("TZ", tz);
        tzset();
    }
    // The cache against the system's conversion at T.
    static ::testing::AssertionResult Pareil(foundation::LocalTimeCache &cache, int64_t t)
    {
        const QDateTime attendu = QDateTime::fromMSecsSinceEpoch(t, Qt::LocalTime);
        const QDateTime lu = cache.at(t);
        if (lu.date() == attendu.date() && lu.time() == attendu.time() &&
            lu.offsetFromUtc() == attendu.offsetFromUtc() && lu.toMSecsSinceEpoch() == t)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "at " << t << " in " << qgetenv("TZ").constData() << ": "
                                             << lu.toString(Qt::ISODateWithMs).toStdString() << " instead of "
                                             << attendu.toString(Qt::ISODateWithMs).toStdString();
    }

    QByteArray avant_;
    bool avaitTz_;
};

int64_t Utc(int annee, int mois, int jour, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(annee, mois, jour), QTime(h, m, s, ms), Qt::UTC).toMSecsSinceEpoch();
}

struct CasZone {
    const char *tz;
    int64_t autour; // an offset change or a day's turn, in UTC
};

TEST_F(LocalTime, FollowsTheSystemAcrossDayTurnsAndOffsetChanges)
{
    const CasZone cas[] = {
        // Central Europe: summer time starts 01:00 UTC, ends 01:00 UTC.
        {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2026, 3, 29, 1, 0)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2026, 10, 25, 1, 0)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2026, 12, 14, 23, 0)}, // local midnight
        // Half an hour more in summer, from 02:00 local (15:30 UTC).
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", Utc(2026, 10, 3, 15, 30)},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", Utc(2026, 12, 14, 13, 0)}, // local midnight
        // A quarter-hour offset, west of UTC with summer time.
        {"<+0545>-5:45", Utc(2026, 12, 14, 18, 15)},
        {"EST5EDT,M3.2.0,M11.1.0", Utc(2026, 3, 8, 7, 0)},
        {"EST5EDT,M3.2.0,M11.1.0", Utc(2026, 11, 1, 6, 0)},
    };
    for (const CasZone &c : cas) {
        Zone(c.tz);
        foundation::LocalTimeCache cache;
        // Around the moment to the millisecond, then two hours on each side in uneven steps.
        for (int64_t t = c.autour - 3; t <= c.autour + 3; ++t)
            ASSERT_TRUE(Pareil(cache, t));
        for (int64_t t = c.autour - 2 * 3600000; t <= c.autour + 2 * 3600000; t += 7 * 60000 + 13)
            ASSERT_TRUE(Pareil(cache, t));
        for (int64_t t = c.autour - 1500; t <= c.autour + 1500; t += 250)
            ASSERT_TRUE(Pareil(cache, t));
        // The clock set back a day, then forward again.
        ASSERT_TRUE(Pareil(cache, c.autour - 86400000));
        ASSERT_TRUE(Pareil(cache, c.autour + 1));
    }
}

TEST_F(LocalTime, AChangeOfZoneShowsAtTheNextReading)
{
    foundation::LocalTimeCache cache;
    const int64_t t = Utc(2026, 12, 14, 22, 59, 59, 999);
    Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(cache.at(t).time(), QTime(23, 59, 59, 999));
    Zone("<+09>-9");
    EXPECT_EQ(cache.at(t + 1).date(), QDate(2026, 12, 15));
    EXPECT_EQ(cache.at(t + 1).time(), QTime(8, 0));
    qunsetenv("TZ");
    tzset();
    EXPECT_TRUE(Pareil(cache, t + 2));
}

} // namespace
