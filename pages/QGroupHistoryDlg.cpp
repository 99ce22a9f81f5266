/*
 * Shows the operation-log history of one disc group in a read-only table. The constructor sets up
 * six columns matching COL_COUNT and loads the group's events from the caller's connection through
 * CGroupHistory. It then has CGroupHistory work out the days out, and Fill turns each event into
 * one row plus a count line. When the connection is closed or the load fails, only the headers and
 * an error line are shown.
 */
#include "pages/QGroupHistoryDlg.h"

#include "model/DiscGroup.h"
#include "model/OverdueRule.h"
#include "sdk/Logger.h"
#include "ui_QGroupHistoryDlg.h"

#include <QColor>
#include <QHeaderView>
#include <QTableWidget>

namespace {
// The colours of the log page for warnings and errors.
const QColor kCancelledColour(195, 105, 21);
// Fill uses the first colour for level 1 and the second for level 2 and above.
const QColor kFailedColour(240, 57, 22);
} // namespace

QGroupHistoryDlg::QGroupHistoryDlg(const QSqlDatabase& db, const QDiscGroup& group, QWidget* parent)
    : QFramelessDialog(parent), ui(new Ui::QGroupHistoryDlg)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, true);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &QGroupHistoryDlg::close);

    ui->label_group->setText(
        QStringLiteral("光盘组：%1（编号 %2）").arg(group.m_strGroupName, group.m_strGroupSn));
    QTableWidget* table = ui->tableWidget_history;
    table->setColumnCount(COL_COUNT);
    table->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("操作"), QStringLiteral("结果"),
                                      QStringLiteral("操作人"), QStringLiteral("借出天数"),
                                      QStringLiteral("描述")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);

    // Checking isOpen first keeps Load off a closed connection. Either failure returns before
    // Fill, so the table keeps its headers and no rows.
    if (!db.isOpen() || !CGroupHistory::Load(db, group.m_strGroupId, m_vecEvents)) {
        LOG_ERROR << "history of group " << group.m_strGroupId << " not read";
        ui->label_summary->setText(QStringLiteral("读取操作日志失败"));
        return;
    }
    // The current time and whether the lend status is 1 go in before Fill, so the days-out column
    // is ready when the rows are built.
    CGroupHistory::CountDaysOut(m_vecEvents, COverdueRule::Now(), group.m_nLendStatus == 1);
    Fill();
}

QGroupHistoryDlg::~QGroupHistoryDlg()
{
    delete ui;
}

QTableWidget* QGroupHistoryDlg::Table() const
{
    return ui->tableWidget_history;
}

void QGroupHistoryDlg::Fill()
{
    QTableWidget* table = ui->tableWidget_history;
    // Rows follow the order of m_vecEvents, one row per event.
    table->setRowCount(m_vecEvents.size());
    for (int row = 0; row < m_vecEvents.size(); ++row) {
        const _GROUP_LOG_EVENT& event = m_vecEvents.at(row);
        const QStringList cells{event.strTime,
                                CGroupHistory::OperationText(event.nType),
                                CGroupHistory::OutcomeText(event.nLevel),
                                event.strUser,
                                CGroupHistory::DaysOutText(event),
                                event.strDesc};
        // Level 0 gets an empty QVariant, which leaves the view's default colour; level 1 gets the
        // cancelled colour, and 2 and above the failed one.
        const QVariant colour = event.nLevel == 1   ? QVariant(kCancelledColour)
                                : event.nLevel >= 2 ? QVariant(kFailedColour)
                                                    : QVariant();
        for (int col = 0; col < COL_COUNT; ++col) {
            auto* item = new QTableWidgetItem(cells.at(col));
            item->setData(Qt::ForegroundRole, colour);
            table->setItem(row, col, item);
        }
    }
    // Example: three events give 共3条记录; none gives the no-record line.
    ui->label_summary->setText(m_vecEvents.isEmpty() ? QStringLiteral("日志中没有该光盘组的操作记录")
                                                     : QStringLiteral("共%1条记录").arg(m_vecEvents.size()));
}
