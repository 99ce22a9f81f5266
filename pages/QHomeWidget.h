#pragma once

#include "model/DiscGroup.h"
#include "service/QRefreshGuard.h"

#include <QDateTime>
#include <QVariantList>
#include <QVector>
#include <QWidget>

#include <memory>

class QOpButton;
class QPooledConnection;
class QStatisticsWidget;
class QTableWidget;
class QTimer;

namespace Ui {
class QHomeWidget;
}

// Home page of the main window (page 0): the operation buttons, the
// statistics panel and the latest lent groups and groups put in, re-read
// every 5 seconds.
class QHomeWidget : public QWidget
{
    Q_OBJECT

public:
    enum TABLE_TYPE
    {
        TABLE_LEND = 0,
        TABLE_ADD = 1,
    };
    static constexpr int kRefreshMs = 5000;
    static constexpr int kListRows = 20;
    // Lent table: the days overdue ("逾期%1天"), after the 12 group columns.
    static constexpr int kOverdueColumn = 12;

    explicit QHomeWidget(QWidget* parent = nullptr);
    ~QHomeWidget() override;

    QOpButton* OpButton() const { return m_pOpButton; }
    QStatisticsWidget* StatisticsWidget() const { return m_pStatistics; }
    QTimer* RefreshTimer() const { return m_pTimer; }
    QTableWidget* Table(int nType) const;

    // The operation buttons open what the buttons of target open (the
    // library page's), and the lists are read again once the dialog closed.
    void ForwardOperations(QOpButton* target);

    // Shows the groups in that table in the order given, reusing its cells
    // so a selection survives the refresh; overdue lent groups are marked.
    void RefreshTableWidget(int nType, const QVector<QDiscGroup>& groups);

public slots:
    void sltQuery();

signals:
    // A refresh ran to its end (skipped ticks do not count).
    void sigQueried();

private:
    void InitOpButton();
    void InitPieDisc();
    void InitDiscWidget();
    bool ReadGroups(const QString& sql, const QVariantList& values, QVector<QDiscGroup>& groups);

    Ui::QHomeWidget* ui;
    std::unique_ptr<QPooledConnection> m_pConn;
    QOpButton* m_pOpButton = nullptr;
    QStatisticsWidget* m_pStatistics = nullptr;
    QTimer* m_pTimer = nullptr;
    QDateTime m_overdueNow; // now, at the last read of the lent list
    // The refresh only reads the database, it never waits for the service.
    QRefreshGuard m_refreshGuard{false};
};
