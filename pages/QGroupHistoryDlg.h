#pragma once

#include "model/GroupHistory.h"
#include "widgets/QFramelessDialog.h"

#include <QSqlDatabase>

class QDiscGroup;
class QTableWidget;

namespace Ui {
class QGroupHistoryDlg;
}

// Every put-in, take-out and return of one disc group from the operation
// log, failed and cancelled ones too, newest first, with who and when and,
// for each take-out, the days the group was out.
class QGroupHistoryDlg : public QFramelessDialog
{
    Q_OBJECT

public:
    enum COLUMN
    {
        COL_TIME,
        COL_OPERATION,
        COL_OUTCOME,
        COL_USER,
        COL_DAYS_OUT,
        COL_DESC,
        COL_COUNT
    };

    // Reads the log on the caller's connection when it is built.
    QGroupHistoryDlg(const QSqlDatabase& db, const QDiscGroup& group, QWidget* parent = nullptr);
    ~QGroupHistoryDlg() override;

    QTableWidget* Table() const;
    const QVector<_GROUP_LOG_EVENT>& Events() const { return m_vecEvents; }

private:
    void Fill();

    Ui::QGroupHistoryDlg* ui;
    QVector<_GROUP_LOG_EVENT> m_vecEvents;
};
