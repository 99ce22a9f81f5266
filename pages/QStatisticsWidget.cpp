/*
 * Fills the home-page statistics panel: a pie gauge of cabinet usage from the cabinet SDK, and
 * disc, group, lent and overdue totals read from the disc_group table. The constructor holds one
 * pooled connection for the widget's whole life and runs a query at once. A timer then repeats the
 * query every kRefreshMs. Each run goes through a refresh guard and emits sigQueried when it
 * finishes.
 */
#include "pages/QStatisticsWidget.h"

#include "model/OverdueRule.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"
#include "sdk/SqlHelper.h"
#include "service/DiscCabinetSdk.h"
#include "ui_QStatisticsWidget.h"
#include "widgets/QMyMessageBox.h"

#include <QSqlQuery>
#include <QTimer>

QStatisticsWidget::QStatisticsWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::QStatisticsWidget), m_pConn(std::make_unique<QPooledConnection>(DB_CABINET))
{
    ui->setupUi(this);
    InitChart();
    // An unopened connection is reported once. Later queries skip the database and show zeros.
    if (!m_pConn->isOpen()) {
        LOG_ERROR << "Failed to open database!";
        QMyMessageBox::error(this, QStringLiteral("打开数据库失败"));
    }
    sltQuery();
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(kRefreshMs);
    connect(m_pTimer, &QTimer::timeout, this, &QStatisticsWidget::sltQuery);
    m_pTimer->start();
}

QStatisticsWidget::~QStatisticsWidget()
{
    delete ui;
}

void QStatisticsWidget::InitChart()
{
    QPalette pal = ui->widget_chart->palette();
    // Setting the colours in all three groups keeps the gauge's colours the same when the window
    // is inactive or disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Highlight, QColor(24, 189, 155));
        pal.setColor(group, QPalette::Shadow, QColor(24, 189, 155));
        pal.setColor(group, QPalette::Base, QColor(255, 107, 107));
        pal.setColor(group, QPalette::Text, QColor(250, 250, 250));
    }
    ui->widget_chart->setPalette(pal);
    ui->widget_chart->setNullPosition(90);
    ui->widget_chart->setBarStyle(ProgressBarRound::BarStyle_Pie);
    ui->widget_chart->setRange(0, 720);
    ui->widget_chart->setValue(0);
}

void QStatisticsWidget::sltSetPieChartNum(int nMax, int nValue)
{
    // The range first: a value above the old maximum would be ignored.
    ui->widget_chart->setRange(0, nMax);
    ui->widget_chart->setValue(nValue);
}

void QStatisticsWidget::sltQuery()
{
    // When the guard does not start the run, the refresh is skipped entirely and sigQueried is not
    // emitted.
    QRefreshGuard::Run run(m_refreshGuard);
    if (!run.IsStarted())
        return;

    int total = 0;
    int used = 0;
    // The gauge changes only when the SDK call returns 0; otherwise it keeps its last values.
    if (QDiscCabinetSdk::Instance()->GetDiscCabinetInfo(total, used) == 0)
        sltSetPieChartNum(total, used);

    // One pass over the groups gives all four sums; a sum over no rows is 0.
    qint64 discs = 0;
    qint64 groups = 0;
    qint64 lent = 0;
    qint64 overdue = 0;
    if (m_pConn->isOpen()) {
        QSqlQuery query(m_pConn->database());
        query.setForwardOnly(true);
        // Each CASE has no ELSE, so rows that do not match give NULL, which TOTAL ignores. The
        // overdue condition text comes from COverdueRule, and its cutoff is bound as the
        // statement's only parameter.
        const QString sql =
            QStringLiteral("SELECT TOTAL(disc_count), COUNT(*), "
                           "TOTAL(CASE WHEN lend_status=1 THEN disc_count END), "
                           "TOTAL(CASE WHEN %1 THEN disc_count END) "
                           "FROM disc_group WHERE is_del=0")
                .arg(COverdueRule::SqlCondition());
        if (QSqlHelper::Exec(SQL_CALLER, query, sql, {COverdueRule::Cutoff()}) && query.next()) {
            discs = query.value(0).toLongLong();
            groups = query.value(1).toLongLong();
            lent = query.value(2).toLongLong();
            overdue = query.value(3).toLongLong();
        }
    }
    // Each label pairs two figures: discs with groups, and lent with overdue. A failed query
    // leaves all four at 0.
    ui->label_Value_Total->setText(QStringLiteral("%1/%2").arg(discs).arg(groups));
    ui->label_Value_Lend->setText(QStringLiteral("%1/%2").arg(lent).arg(overdue));
    ui->label_Value_Lend->setStyleSheet(QStringLiteral("color: rgb(239, 0, 0);"));
    emit sigQueried();
}
