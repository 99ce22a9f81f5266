/*
 * Computes the overdue cutoff as a time text one lending period before now, and applies one test
 * both to a loaded group and as an SQL condition with the cutoff bound.
 */
#include "pages/OverdueRule.h"

#include "config/GlobalConfig.h"
#include "model/DiscGroup.h"

namespace {
const char* const kDbTimeFormat = "yyyy-MM-dd hh:mm:ss";
}

QString COverdueRule::Cutoff(const QDateTime& now, int nLendDays)
{
    // The fixed format makes text order match time order, which IsOverdue and the SQL comparison
    // rely on.
    return now.addDays(-nLendDays).toString(QLatin1String(kDbTimeFormat));
}

QString COverdueRule::Cutoff()
{
    return Cutoff(QDateTime::currentDateTime(), CGlobalConfig::Instance()->m_nLendDays);
}

bool COverdueRule::IsOverdue(const QDiscGroup& group, const QString& strCutoff)
{
    // A lent group without a lend time has no due date: never overdue.
    return group.m_nLendStatus == 1 && !group.m_strLendTime.isEmpty() && group.m_strLendTime < strCutoff;
}

QString COverdueRule::SqlCondition()
{
    return QStringLiteral("lend_status=1 and lend_time<>'' and lend_time<?");
}
