/*
 * Builds the home page and keeps its two group lists current. The constructor places the operation
 * buttons and the statistics panel in their titled frames, sets up both tables, reads once and
 * then starts a timer that calls sltQuery every kRefreshMs. sltQuery reads the newest live groups
 * and the lent ones through the page's own pooled connection. It then hands each list to
 * RefreshTableWidget, which rewrites the table cells in place. ForwardOperations relays the button
 * signals to another QOpButton and re-reads the lists and the statistics after each operation.
 */
#include "pages/QHomeWidget.h"

#include "config/GlobalConfig.h"
#include "model/DiscGroupMgr.h"
#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/OverdueRule.h"
#include "pages/QOpButton.h"
#include "pages/QStatisticsWidget.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"
#include "sdk/SqlHelper.h"
#include "ui_QHomeWidget.h"
#include "widgets/QMyMessageBox.h"

#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>

namespace {

// Header texts of the lent table. LendRow must yield its cells in this same order, 13 of them, and
// the last is the overdue column that kOverdueColumn (12) names.
const QStringList& LendHeaders()
{
    static const QStringList headers{
        QStringLiteral("光盘组编号"),   QStringLiteral("光盘组名称"), QStringLiteral("光盘数"),
        QStringLiteral("盘仓数"),       QStringLiteral("是否借出"),   QStringLiteral("借出人"),
        QStringLiteral("借阅期限(天)"), QStringLiteral("借出时间"),   QStringLiteral("最后归还时间"),
        QStringLiteral("光盘盒类型"),   QStringLiteral("入库人"),     QStringLiteral("入库时间"),
        QStringLiteral("逾期")};
    return headers;
}

// Header texts of the table of groups put in. AddRow follows this order with 8 cells.
const QStringList& AddHeaders()
{
    static const QStringList headers{QStringLiteral("光盘组编号"), QStringLiteral("光盘组名称"),
                                     QStringLiteral("光盘数"),     QStringLiteral("盘仓数"),
                                     QStringLiteral("入库人"),     QStringLiteral("入库时间"),
                                     QStringLiteral("光盘盒类型"), QStringLiteral("是否借出")};
    return headers;
}

// Any non-zero m_nLendStatus counts as lent.
QString LentText(const QDiscGroup& group)
{
    return group.m_nLendStatus ? QStringLiteral("是") : QStringLiteral("否");
}

// nDaysOverdue comes from the caller, so the overdue text and the row colour in RefreshTableWidget
// rest on the same number.
QStringList LendRow(const QDiscGroup& g, int nDaysOverdue)
{
    return {g.m_strGroupSn,
            g.m_strGroupName,
            QString::number(g.m_nDiscCount),
            QString::number(g.m_nSlotCount),
            LentText(g),
            g.m_strLendUser,
            QString::number(g.m_nLendDays),
            g.m_strLendTime,
            QDiscMgrModel::ReturnDueText(g.m_strLendTime, g.m_nLendDays),
            CGlobalConfig::FormatDiscBox(g.m_strPacketType),
            g.m_strUser,
            g.m_strTime,
            COverdueRule::DaysText(nDaysOverdue)};
}

QStringList AddRow(const QDiscGroup& g)
{
    return {g.m_strGroupSn,
            g.m_strGroupName,
            QString::number(g.m_nDiscCount),
            QString::number(g.m_nSlotCount),
            g.m_strUser,
            g.m_strTime,
            CGlobalConfig::FormatDiscBox(g.m_strPacketType),
            LentText(g)};
}

// Shared table setup: cells are read-only, one whole row is selected at a time, there are no row
// numbers, and the last column fills what is left.
void SetUpTable(QTableWidget* table, const QStringList& headers, QHeaderView::ResizeMode mode,
                const QString& name)
{
    table->setColumnCount(headers.size());
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(mode);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setAccessibleName(name);
    // The lists give way first on a small screen.
    table->setMinimumHeight(60);
}

} // namespace

QHomeWidget::QHomeWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::QHomeWidget), m_pConn(std::make_unique<QPooledConnection>(DB_CABINET))
{
    ui->setupUi(this);
    InitOpButton();
    InitPieDisc();
    InitDiscWidget();
    // A failed open only warns and the page is still built. ReadGroups checks the connection on
    // each read and returns no rows while it is closed.
    if (!m_pConn->isOpen()) {
        LOG_ERROR << "Failed to open database!";
        QMyMessageBox::error(this, QStringLiteral("打开数据库失败"));
    }
    // The first read happens at once rather than a full interval later. The timer, parented to the
    // page, then repeats it.
    sltQuery();
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(kRefreshMs);
    connect(m_pTimer, &QTimer::timeout, this, &QHomeWidget::sltQuery);
    m_pTimer->start();
}

// The connection is released by its unique_ptr, so only the form needs an explicit delete.
QHomeWidget::~QHomeWidget()
{
    delete ui;
}

void QHomeWidget::InitOpButton()
{
    QFont font = ui->widget_Button->font();
    font.setPointSize(11);
    ui->widget_Button->SetTitle(QStringLiteral("快捷操作"));
    ui->widget_Button->SetTitleIcon(QStringLiteral(":/Resources/fast.png"));
    ui->widget_Button->SetTitleFont(font);
    m_pOpButton = new QOpButton(ui->widget_Button->ContentWidget());
    // Narrower tiles, so that buttons and statistics share a small screen.
    for (QPushButton* button : m_pOpButton->findChildren<QPushButton*>())
        button->setMinimumWidth(96);
    ui->widget_Button->ContentLayout()->addWidget(m_pOpButton, 0, 0);
}

void QHomeWidget::InitPieDisc()
{
    QFont font = ui->widget_DiscPie->font();
    font.setPointSize(11);
    ui->widget_DiscPie->SetTitle(QStringLiteral("统计"));
    ui->widget_DiscPie->SetTitleIcon(QStringLiteral(":/Resources/statistics.png"));
    ui->widget_DiscPie->SetTitleFont(font);
    m_pStatistics = new QStatisticsWidget(ui->widget_DiscPie->ContentWidget());
    ui->widget_DiscPie->ContentLayout()->addWidget(m_pStatistics, 0, 0);
}

void QHomeWidget::InitDiscWidget()
{
    SetUpTable(ui->tableWidget_group_lend, LendHeaders(), QHeaderView::ResizeToContents,
               QStringLiteral("借出光盘"));
    SetUpTable(ui->tableWidget_group_add, AddHeaders(), QHeaderView::Stretch, QStringLiteral("入库光盘"));
}

QTableWidget* QHomeWidget::Table(int nType) const
{
    // Any value other than TABLE_LEND selects the table of groups put in.
    return nType == TABLE_LEND ? ui->tableWidget_group_lend : ui->tableWidget_group_add;
}

void QHomeWidget::ForwardOperations(QOpButton* target)
{
    // Connected in this order: the dialog runs first, then the lists are read.
    connect(m_pOpButton, &QOpButton::sigAdd, target, &QOpButton::sigAdd);
    connect(m_pOpButton, &QOpButton::sigLend, target, &QOpButton::sigLend);
    connect(m_pOpButton, &QOpButton::sigRevert, target, &QOpButton::sigRevert);
    // Each of the three operations refreshes both the lists and the statistics panel once the
    // relayed signal has returned.
    for (auto signal : {&QOpButton::sigAdd, &QOpButton::sigLend, &QOpButton::sigRevert}) {
        connect(m_pOpButton, signal, this, &QHomeWidget::sltQuery);
        connect(m_pOpButton, signal, m_pStatistics, &QStatisticsWidget::sltQuery);
    }
}

bool QHomeWidget::ReadGroups(const QString& sql, const QVariantList& values, QVector<QDiscGroup>& groups)
{
    // Rows are appended to groups, not replacing it. A closed connection or a failed statement
    // returns false. sltQuery ignores that result, so a failed read leaves its list empty and that
    // table is then emptied.
    if (!m_pConn->isOpen())
        return false;
    QSqlQuery query(m_pConn->database());
    query.setForwardOnly(true);
    if (!QSqlHelper::Exec(SQL_CALLER, query, sql, values))
        return false;
    while (query.next()) {
        QDiscGroup group;
        QDiscGroupMgr::ReadGroupRow(query, group);
        groups.append(group);
    }
    return true;
}

void QHomeWidget::sltQuery()
{
    QRefreshGuard::Run run(m_refreshGuard);
    // When the guard does not start a run, the tick does nothing and sigQueried is not sent.
    if (!run.IsStarted())
        return;
    QVector<QDiscGroup> added;
    QVector<QDiscGroup> lent;
    // Reads the kListRows (20) newest live groups, whether lent or not.
    ReadGroups(QStringLiteral("SELECT * FROM disc_group WHERE is_del=0 ORDER BY time DESC LIMIT ?"),
               {kListRows}, added);
    // Overdue lendings first, the longest overdue first, then the newest.
    m_overdueNow = COverdueRule::Now();
    // m_overdueNow is kept so that RefreshTableWidget measures days overdue against the same
    // moment this statement ordered by. Values bind in placeholder order: the cutoff twice for the
    // SqlOverdueFirst fragment, then the row limit.
    const QString cutoff = COverdueRule::Cutoff(m_overdueNow, CGlobalConfig::Instance()->m_nLendDays);
    ReadGroups(QStringLiteral("SELECT * FROM disc_group WHERE lend_status=1 AND is_del=0 ORDER BY ") +
                   COverdueRule::SqlOverdueFirst() + QStringLiteral(", time DESC LIMIT ?"),
               {cutoff, cutoff, kListRows}, lent);
    RefreshTableWidget(TABLE_ADD, added);
    RefreshTableWidget(TABLE_LEND, lent);
    // Sent only after both tables have been written.
    emit sigQueried();
}

void QHomeWidget::RefreshTableWidget(int nType, const QVector<QDiscGroup>& groups)
{
    QTableWidget* table = Table(nType);
    // The same now as the statement that ordered the rows.
    const QDateTime now = m_overdueNow.isValid() ? m_overdueNow : COverdueRule::Now();
    const int lendDays = CGlobalConfig::Instance()->m_nLendDays;
    // Changing the row count keeps the items of the rows that remain, and those are rewritten
    // below. Only rows past the old count get new items.
    table->setRowCount(groups.size());
    for (int row = 0; row < groups.size(); ++row) {
        const QDiscGroup& group = groups.at(row);
        // Only the lent table counts overdue days. The other table always gets 0, so its rows are
        // never coloured.
        const int daysOverdue = nType == TABLE_LEND ? COverdueRule::DaysOverdue(group, now, lendDays) : 0;
        const QStringList cells = nType == TABLE_LEND ? LendRow(group, daysOverdue) : AddRow(group);
        const bool overdue = daysOverdue > 0;
        for (int col = 0; col < cells.size(); ++col) {
            QTableWidgetItem* item = table->item(row, col);
            if (!item) {
                item = new QTableWidgetItem;
                table->setItem(row, col, item);
            }
            item->setText(cells.at(col));
            // Overdue lendings stand out in the colour of the overdue count.
            item->setData(Qt::ForegroundRole, overdue ? QVariant(QColor(239, 0, 0)) : QVariant());
            if (nType == TABLE_LEND && col == kOverdueColumn) {
                // Set only when it changes: each new icon makes the view load and
                // measure it again, on every refresh.
                static const QIcon s_overdueIcon(QStringLiteral(":/Resources/event_warning.png"));
                // The icon is a shared static, so it keeps one cache key across refreshes. A new
                // QIcon made each time would never compare equal and would be set again.
                const QIcon& icon = overdue ? s_overdueIcon : QIcon();
                if (item->icon().cacheKey() != icon.cacheKey())
                    item->setIcon(icon);
            }
        }
    }
}
