/*
 * Reads the put-in, take-out and return rows of one group from sys_log, newest first. It then
 * pairs each successful take-out with a later successful return to fill in how long each stay
 * lasted, and turns types, levels and day counts into the texts the history shows. CountDaysOut
 * depends on the newest-first order that Load produces, so Load must run first on the same vector.
 */
#include "model/GroupHistory.h"

#include "model/OverdueRule.h"
#include "sdk/SqlHelper.h"

#include <QSqlQuery>
#include <QVariant>

namespace {
// Text format of sys_log times; a string that does not match parses to an invalid QDateTime.
const char* const kDbTimeFormat = "yyyy-MM-dd hh:mm:ss";

// Only level 0 counts, so a cancelled or failed take-out or return neither opens nor closes a
// stay.
bool Succeeded(const _GROUP_LOG_EVENT& event, int nType)
{
    return event.nType == nType && event.nLevel == 0;
}
} // namespace

bool CGroupHistory::Load(const QSqlDatabase& db, const QString& strGroupId, QVector<_GROUP_LOG_EVENT>& events)
{
    // Cleared first, so a failed query leaves an empty vector rather than old entries.
    events.clear();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // "+time" keeps the planner off the time index: walking it in order and
    // looking up each of a million rows is several times slower than one
    // pass over the table and sorting the group's few rows.
    if (!QSqlHelper::Exec(
            SQL_CALLER, query,
            QStringLiteral("select id, type, level, time, user_name, des_txt from sys_log "
                           "where group_id = ? and type in (?, ?, ?) order by +time desc, id desc"),
            {QSqlHelper::NotNull(strGroupId), int(TYPE_PUT_IN), int(TYPE_TAKE_OUT), int(TYPE_RETURN)}))
        return false;
    // Columns are read by position in the order of the select list.
    while (query.next()) {
        _GROUP_LOG_EVENT event;
        event.nId = query.value(0).toLongLong();
        event.nType = query.value(1).toInt();
        event.nLevel = query.value(2).toInt();
        event.strTime = query.value(3).toString();
        event.strUser = query.value(4).toString();
        event.strDesc = query.value(5).toString();
        events.append(event);
    }
    return true;
}

// Example, newest first: [return t3, take-out t2, take-out t1]. At i=2, nOpen becomes 2. At i=1,
// nOpen becomes 1 and the t1 take-out keeps -1. At i=0, the return pairs t2 with t3.
void CGroupHistory::CountDaysOut(QVector<_GROUP_LOG_EVENT>& events, const QDateTime& now, bool bLentNow)
{
    // Newest first: walking backwards goes forward in time.
    int nOpen = -1;
    for (int i = events.size() - 1; i >= 0; --i) {
        _GROUP_LOG_EVENT& event = events[i];
        // Every event is reset, so a second call leaves no old counts, and events other than
        // take-outs keep -1.
        event.nDaysOut = -1;
        event.bStillOut = false;
        if (Succeeded(event, TYPE_TAKE_OUT)) {
            nOpen = i; // a take-out without a return before the next one stays unknown
        } else if (Succeeded(event, TYPE_RETURN) && nOpen >= 0) {
            _GROUP_LOG_EVENT& out = events[nOpen];
            out.nDaysOut =
                COverdueRule::StartedDays(QDateTime::fromString(out.strTime, QLatin1String(kDbTimeFormat)),
                                          QDateTime::fromString(event.strTime, QLatin1String(kDbTimeFormat)));
            nOpen = -1;
        }
    }
    // An open take-out left at the end is the newest successful one. It counts up to now only when
    // the caller says the group is out now; otherwise it stays -1.
    if (nOpen >= 0 && bLentNow) {
        _GROUP_LOG_EVENT& out = events[nOpen];
        out.nDaysOut =
            COverdueRule::StartedDays(QDateTime::fromString(out.strTime, QLatin1String(kDbTimeFormat)), now);
        out.bStillOut = true;
    }
}

// Unknown types give an empty text.
QString CGroupHistory::OperationText(int nType)
{
    switch (nType) {
    case TYPE_PUT_IN:
        return QStringLiteral("入库");
    case TYPE_TAKE_OUT:
        return QStringLiteral("出库");
    case TYPE_RETURN:
        return QStringLiteral("还库");
    default:
        return QString();
    }
}

// Any level other than 0 or 1 reads as failed.
QString CGroupHistory::OutcomeText(int nLevel)
{
    switch (nLevel) {
    case 0:
        return QStringLiteral("成功");
    case 1:
        return QStringLiteral("已取消");
    default:
        return QStringLiteral("失败");
    }
}

// A count of -1 gives a blank cell, as it does for put-ins, returns and unpaired take-outs.
QString CGroupHistory::DaysOutText(const _GROUP_LOG_EVENT& event)
{
    if (event.nDaysOut < 0)
        return QString();
    if (event.bStillOut)
        return QStringLiteral("%1天（未归还，至今）").arg(event.nDaysOut);
    return QStringLiteral("%1天").arg(event.nDaysOut);
}
