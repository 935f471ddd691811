// Interim forms, replaced by the full tick and wait procedures.
#include "foundation/Lib_Systeme.h"

#include "foundation/Clock.h"

#include <QCoreApplication>

std::string TimingMilliSec()
{
    return foundation::Clock::current().now().toString("hh:mm:ss:zzz").toStdString();
}
int64_t TickCountMilliSec() { return foundation::Clock::current().tickMs(); }
void WaitOnDuration(int32_t ms)
{
    const int64_t start = TickCountMilliSec();
    while (TickCountMilliSec() - start <= ms)
        QCoreApplication::processEvents();
}
