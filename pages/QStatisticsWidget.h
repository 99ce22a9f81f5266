#pragma once

#include "service/QRefreshGuard.h"

#include <QWidget>

#include <memory>

class QPooledConnection;
class QTimer;

namespace Ui {
class QStatisticsWidget;
}

// Statistics panel of the home page: discs and groups in the library, lent
// and overdue discs, and the slot usage gauge. Re-read every 5 seconds.
class QStatisticsWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 5000;

    explicit QStatisticsWidget(QWidget* parent = nullptr);
    ~QStatisticsWidget() override;

    QTimer* RefreshTimer() const { return m_pTimer; }

public slots:
    void sltQuery();
    void sltSetPieChartNum(int nMax, int nValue);

signals:
    // A refresh ran to its end (skipped ticks do not count).
    void sigQueried();

private:
    void InitChart();

    Ui::QStatisticsWidget* ui;
    std::unique_ptr<QPooledConnection> m_pConn;
    QTimer* m_pTimer = nullptr;
    QRefreshGuard m_refreshGuard;
};
