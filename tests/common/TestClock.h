#pragma once

#include "sdk/Clock.h"

#include <QDateTime>
#include <QString>

// The clock seam held at one local time (until SetNowFunction(nullptr)),
// and times written as the cabinet database stores them.
namespace TestClock {

inline void SetNow(const QDateTime& now)
{
    const time_t secs = time_t(now.toSecsSinceEpoch());
    ZKBSdk::CClock::SetNowFunction([secs]() { return secs; });
}

inline QString DbTime(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace TestClock
