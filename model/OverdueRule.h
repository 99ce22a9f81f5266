#pragma once

#include <QDateTime>
#include <QString>

class QDiscGroup;

// When a lent group is overdue: it was lent earlier than the lending period
// of the system settings before now. Exactly at its due second a group is
// not overdue yet; one second later it is. The home page, the statistics and
// the library all ask here, so they never disagree.
class COverdueRule
{
public:
    // Now, from the clock seam.
    static QDateTime Now();
    // Lend times before this text ("yyyy-MM-dd hh:mm:ss") are overdue.
    static QString Cutoff(const QDateTime& now, int nLendDays);
    // Now, with the period of the system settings.
    static QString Cutoff();
    static bool IsOverdue(const QDiscGroup& group, const QString& strCutoff);

    // Whole days past due, a started day counting as a day: one second to
    // 24 hours past due is 1, a second more is 2. 0 when not overdue.
    static int DaysOverdue(const QDiscGroup& group, const QDateTime& now, int nLendDays);
    static int DaysOverdue(const QDiscGroup& group);
    // Days from one time to a later one, a started day counting as a day;
    // 0 for no time at all or a time that runs backwards.
    static int StartedDays(const QDateTime& from, const QDateTime& to);
    // "逾期%1天", empty for 0 days.
    static QString DaysText(int nDays);

    // The same rule as an SQL condition on disc_group with one bound value,
    // the cutoff. Times are compared as text, as they are stored.
    static QString SqlCondition();
    // ORDER BY key putting overdue groups first, the longest overdue first,
    // with two bound values, both the cutoff: an overdue row's key is its
    // lend time, below the cutoff; every other row's key is the cutoff.
    // The caller adds its own order for the rows behind.
    static QString SqlOverdueFirst();
};
