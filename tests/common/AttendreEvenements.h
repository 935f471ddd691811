#pragma once
// Waits of the tests on real sockets: events run until a condition holds (at
// most the tests' hang limit), or a short moment for checks that nothing
// happened.
#include "tests/common/LimiteDAttente.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace testwait {

inline bool Attendre(const std::function<bool()> &condition, int maxMs = tests::kLimiteDAttenteMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < maxMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

inline void LaisserPasser(int ms = 100)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace testwait
