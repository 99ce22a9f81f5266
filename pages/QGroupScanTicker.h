#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

class QDiscMgrModel;
class QLabel;
class QLineEdit;

// Ticks groups of a pick list from scanned labels: a scanner types the label
// into the scan field and ends it with Return, which only scans (it never
// reaches the dialog's buttons). A label is the group-name value of a QR
// code, or the group's number, name or identifier as stored. The line under
// the list says what became of each scan; earlier ticks always stay.
class QGroupScanTicker : public QObject
{
    Q_OBJECT
public:
    enum SCAN_RESULT
    {
        SCAN_NONE,     // empty label: nothing done
        SCAN_TICKED,   // "已勾选：%1"
        SCAN_REPEATED, // ticked before
        SCAN_UNKNOWN,  // no group carries the label
        SCAN_NOT_HERE, // the group cannot be taken out (lent) or returned (in the cabinet) here
        SCAN_UNLISTED, // the group fits the dialog but not the current search
        SCAN_AMBIGUOUS // several groups carry the label
    };

    // nMode: 2 take out (groups in the cabinet), 3 return (lent groups).
    QGroupScanTicker(int nMode, QDiscMgrModel* pModel, const QSqlDatabase& db, QLineEdit* pField,
                     QLabel* pResult, QObject* parent = nullptr);

    // Looks the scanned text up, ticks its group and shows the outcome.
    SCAN_RESULT Scan(const QString& strScanned);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct _MATCH
    {
        QString strGroupId;
        QString strName;
        int nLendStatus = 0;
    };
    // Live groups whose identifier, number or name is the label; the two
    // first, those the dialog can act on before the others.
    bool FindGroups(const QString& strLabel, QVector<_MATCH>& matches) const;
    void ShowResult(const QString& strText, bool bOk);
    // lend_status of the groups this dialog acts on.
    int WantedLendStatus() const;

    int m_nMode;
    QDiscMgrModel* m_pModel;
    QSqlDatabase m_db;
    QLineEdit* m_pField;
    QLabel* m_pResult;
};
