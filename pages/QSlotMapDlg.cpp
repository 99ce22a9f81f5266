/*
 * Shows one cabinet's slots as a table backed by QSlotMapModel and painted by QSlotMapDelegate,
 * with a legend and a summary line above it. The constructor wires the view and schedules the
 * first load on a timer so the window can appear first. sltLoad reloads the model and rewrites the
 * summary, and the current cell's one-line description fills the detail label.
 */
#include "pages/QSlotMapDlg.h"

#include "config/CabinetDb.h"
#include "pages/QSlotMapDelegate.h"
#include "pages/QSlotMapModel.h"
#include "ui_QSlotMapDlg.h"
#include "widgets/QMyMessageBox.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTimer>

QSlotMapDlg::QSlotMapDlg(const QString& strCabinetGuid, int nCabinetId, const QString& strCabinetName,
                         QWidget* parent)
    : QFramelessDialog(parent), ui(new Ui::QSlotMapDlg), m_pModel(new QSlotMapModel(this)),
      m_strCabinetGuid(strCabinetGuid)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, true);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &QSlotMapDlg::close);
    // The name comes from the service; it is shown as typed, never as markup.
    ui->label_cabinet->setTextFormat(Qt::PlainText);
    ui->label_cabinet->setText(QStringLiteral("%1号柜  %2").arg(QString::number(nCabinetId), strCabinetName));
    InitLegend();

    QTableView* view = ui->tableView_slots;
    view->setModel(m_pModel);
    // The delegate is parented to the view, so the view owns it.
    view->setItemDelegate(new QSlotMapDelegate(view));
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view->horizontalHeader()->setMinimumSectionSize(36);
    view->verticalHeader()->setMinimumSectionSize(30);
    // This must come after setModel, because setModel gives the view a new selection model and a
    // connection made earlier would be lost.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, &QSlotMapDlg::sltCurrentChanged);
    // The window shows first; the grid follows.
    QTimer::singleShot(kFirstLoadDelayMs, this, &QSlotMapDlg::sltLoad);
}

QSlotMapDlg::~QSlotMapDlg()
{
    delete ui;
}

void QSlotMapDlg::InitLegend()
{
    // Each swatch is styled from the same FillColor and FlagColor the cells use, so the legend
    // cannot drift from the grid.
    const auto tile = [](const QColor& fill, const QColor& border) {
        return QStringLiteral("background-color:%1; border:2px solid %2;").arg(fill.name(), border.name());
    };
    const QColor frame(0xC8, 0xCD, 0xD2);
    ui->label_swatch_empty->setStyleSheet(tile(QSlotMapModel::FillColor(CCabinetDb::FILL_EMPTY), frame));
    ui->label_swatch_part->setStyleSheet(tile(QSlotMapModel::FillColor(CCabinetDb::FILL_PART), frame));
    ui->label_swatch_full->setStyleSheet(tile(QSlotMapModel::FillColor(CCabinetDb::FILL_FULL), frame));
    // The flag swatch pairs an empty-slot fill with the flag colour as its border, which is how a
    // flagged empty slot looks.
    ui->label_swatch_flag->setStyleSheet(
        tile(QSlotMapModel::FillColor(CCabinetDb::FILL_EMPTY), QSlotMapModel::FlagColor()));
}

bool QSlotMapDlg::sltLoad()
{
    QString strError;
    const bool bOk = m_pModel->Load(m_strCabinetGuid, &strError);
    // A reload resets the model, so a detail line about the old current cell would be stale.
    ui->label_detail->clear();
    if (!bOk) {
        ui->label_summary->setText(QStringLiteral("读取仓位信息失败"));
        QMyMessageBox::error(this, QStringLiteral("读取仓位信息失败：%1").arg(strError));
        return false;
    }
    const int nEmpty = m_pModel->CountFill(CCabinetDb::FILL_EMPTY);
    const int nPart = m_pModel->CountFill(CCabinetDb::FILL_PART);
    const int nFull = m_pModel->CountFill(CCabinetDb::FILL_FULL);
    // The numbers are passed with chained arg() calls; since every argument is a number, no
    // earlier substitution can inject a placeholder. The three fill counts include only real
    // slots.
    ui->label_summary->setText(QStringLiteral("%1层×%2列：空%3个，未满%4个，已满%5个，数据不一致%6个")
                                   .arg(m_pModel->rowCount())
                                   .arg(m_pModel->columnCount())
                                   .arg(nEmpty)
                                   .arg(nPart)
                                   .arg(nFull)
                                   .arg(m_pModel->CountFlagged()));
    return true;
}

void QSlotMapDlg::sltCurrentChanged(const QModelIndex& current)
{
    // The accessible text is the one-line description, joined by full-width semicolons.
    ui->label_detail->setText(current.data(Qt::AccessibleTextRole).toString());
}
