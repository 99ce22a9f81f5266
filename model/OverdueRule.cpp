#include "model/OverdueRule.h"

#include "config/GlobalConfig.h"
#include "model/DiscGroup.h"
#include "sdk/Clock.h"

#include <algorithm>

namespace {
const char* const kDbTimeFormat = "yyyy-MM-dd hh:mm:ss";
constexpr qint64 kDaySecs = 24 * 3600;
} // namespace

QDateTime COverdueRule::Now()
{
    return QDateTime::fromSecsSinceEpoch(qint64(ZKBSdk::CClock::Now()));
}

QString COverdueRule::Cutoff(const QDateTime& now, int nLendDays)
{
    return now.addDays(-nLendDays).toString(QLatin1String(kDbTimeFormat));
}

QString COverdueRule::Cutoff()
{
    return Cutoff(Now(), CGlobalConfig::Instance()->m_nLendDays);
}

bool COverdueRule::IsOverdue(const QDiscGroup& group, const QString& strCutoff)
{
    // A lent group without a lend time has no due date: never overdue.
    return group.m_nLendStatus == 1 && !group.m_strLendTime.isEmpty() && group.m_strLendTime < strCutoff;
}

int COverdueRule::DaysOverdue(const QDiscGroup& group, const QDateTime& now, int nLendDays)
{
    // The text rule decides whether; the count only says how long.
    if (!IsOverdue(group, Cutoff(now, nLendDays)))
        return 0;
    const QDateTime lent = QDateTime::fromString(group.m_strLendTime, QLatin1String(kDbTimeFormat));
    // A lend time that is no time but sorts before the cutoff is still overdue.
    return lent.isValid() ? std::max(1, StartedDays(lent.addDays(nLendDays), now)) : 1;
}

int COverdueRule::DaysOverdue(const QDiscGroup& group)
{
    return DaysOverdue(group, Now(), CGlobalConfig::Instance()->m_nLendDays);
}

int COverdueRule::StartedDays(const QDateTime& from, const QDateTime& to)
{
    if (!from.isValid() || !to.isValid())
        return 0;
    const qint64 secs = from.secsTo(to);
    return secs <= 0 ? 0 : int((secs + kDaySecs - 1) / kDaySecs);
}

QString COverdueRule::DaysText(int nDays)
{
    return nDays > 0 ? QStringLiteral("逾期%1天").arg(nDays) : QString();
}

QString COverdueRule::SqlCondition()
{
    return QStringLiteral("lend_status=1 and lend_time<>'' and lend_time<?");
}

QString COverdueRule::SqlOverdueFirst()
{
    return QStringLiteral("case when %1 then lend_time else ? end").arg(SqlCondition());
}
