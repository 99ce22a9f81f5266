#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

// One put-in, take-out or return of a group as the log has it, whether it
// succeeded, failed or was cancelled.
struct _GROUP_LOG_EVENT
{
    qint64 nId = 0;
    int nType = 0;  // 1 put in, 2 take out, 3 return
    int nLevel = 0; // 0 done, 1 cancelled, 2 failed
    QString strTime;
    QString strUser;
    QString strDesc;
    // Successful take-outs only: days out until the return that followed,
    // or until now when the group is still out; -1 when the log cannot say.
    int nDaysOut = -1;
    bool bStillOut = false;
};

// The history of one disc group from the operation log, newest first.
class CGroupHistory
{
public:
    enum
    {
        TYPE_PUT_IN = 1,
        TYPE_TAKE_OUT = 2,
        TYPE_RETURN = 3,
    };

    // Reads the group's events, newest first (time, then id). The log has no
    // index on the group, so this reads the whole log once.
    static bool Load(const QSqlDatabase& db, const QString& strGroupId, QVector<_GROUP_LOG_EVENT>& events);
    // Pairs each successful take-out with the first successful return after
    // it and counts the days between (a started day counts as a day, a
    // return within the hour is 1 day). A take-out without a return counts
    // until now when it is the group's latest and the group is out now.
    static void CountDaysOut(QVector<_GROUP_LOG_EVENT>& events, const QDateTime& now, bool bLentNow);

    static QString OperationText(int nType);
    static QString OutcomeText(int nLevel);
    // "3天", "3天（未归还，至今）" or empty.
    static QString DaysOutText(const _GROUP_LOG_EVENT& event);
};
