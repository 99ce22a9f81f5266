#pragma once

#include <QDateTime>
#include <QString>

class QDiscGroup;

// When a lent group is overdue: it was lent earlier than the lending period
// of the system settings before now. The home page's lent list and the
// statistics both ask here, so they never disagree.
class COverdueRule
{
public:
    // Lend times before this text ("yyyy-MM-dd hh:mm:ss") are overdue.
    static QString Cutoff(const QDateTime& now, int nLendDays);
    // Now, with the period of the system settings.
    static QString Cutoff();
    static bool IsOverdue(const QDiscGroup& group, const QString& strCutoff);

    // The same rule as an SQL condition on disc_group with one bound value,
    // the cutoff. Times are compared as text, as they are stored.
    static QString SqlCondition();
};
