/*
 * Fills the cabinet list from the live rows of cabinet_connect, with the connection guid as item
 * data. It fills the package, row, column and disc lists from the settings and the class limits.
 * On OK, after the user confirms, the chosen values go to CCabinetRepair::CorrectSlot. The dialog
 * is accepted only when at least one slot row changed.
 */
#include "pages/QCabinetSlotMgrDlg.h"

#include "config/GlobalConfig.h"
#include "pages/CCabinetRepair.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"
#include "sdk/SqlHelper.h"
#include "ui_QCabinetSlotMgrDlg.h"
#include "widgets/QGlobalAPI.h"
#include "widgets/QMyMessageBox.h"

#include <QSqlQuery>

QCabinetSlotMgrDlg::QCabinetSlotMgrDlg(QWidget* parent) : QFramelessDialog(parent), ui(new Ui::QCabinetSlotMgrDlg)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, true);
    connect(ui->pushButton_ok, &QPushButton::clicked, this, &QCabinetSlotMgrDlg::slt_Ok);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &QCabinetSlotMgrDlg::close);
    initConnect();
    initUI();
}

QCabinetSlotMgrDlg::~QCabinetSlotMgrDlg()
{
    delete ui;
}

void QCabinetSlotMgrDlg::initConnect()
{
    QGlobalAPI::ModifyComboBoxHeight(ui->comboBox_cabinet, ui->comboBox_cabinet->height() - 10);
    // On a database failure the error is only logged and the cabinet list stays empty.
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return;
    }
    QSqlQuery query(conn.database());
    if (!QSqlHelper::Exec(SQL_CALLER, query, QStringLiteral("select * from cabinet_connect where is_del=0")))
        return;
    while (query.next()) {
        // The text is number and name; the guid in the item data is what slt_Ok passes on.
        ui->comboBox_cabinet->addItem(QStringLiteral("%1号柜-%2")
                                          .arg(query.value(QStringLiteral("cabinet_id")).toInt())
                                          .arg(query.value(QStringLiteral("connect_name")).toString()),
                                      query.value(QStringLiteral("connect_guid")).toString());
    }
}

void QCabinetSlotMgrDlg::initUI()
{
    for (QComboBox* box : {ui->comboBox_package, ui->comboBox_row, ui->comboBox_col, ui->comboBox_discs})
        QGlobalAPI::ModifyComboBoxHeight(box, box->height() - 10);

    const QString strDefault = CGlobalConfig::Instance()->m_strPackageType;
    // The package type saved in the settings is preselected; when none matches, the first entry
    // stays current.
    for (const QString& key : CGlobalConfig::PacketTypeKeys()) {
        ui->comboBox_package->addItem(CGlobalConfig::FormatDiscBox(key), key);
        if (key == strDefault)
            ui->comboBox_package->setCurrentIndex(ui->comboBox_package->count() - 1);
    }
    // Row and column items carry their 1-based numbers as data: rows 1 to 10, columns 1 to 72.
    for (int nRow = 1; nRow <= kRows; ++nRow)
        ui->comboBox_row->addItem(QString::number(nRow), nRow);
    for (int nCol = 1; nCol <= kColumns; ++nCol)
        ui->comboBox_col->addItem(QString::number(nCol), nCol);
    // Disc counts start at 0, so a slot can be recorded as empty; the top entry is kMaxDiscs.
    for (int nDiscs = 0; nDiscs <= kMaxDiscs; ++nDiscs)
        ui->comboBox_discs->addItem(QStringLiteral("%1张").arg(nDiscs), nDiscs);
}

void QCabinetSlotMgrDlg::slt_Ok()
{
    // Only answer 1 goes on; any other answer returns with nothing changed and the dialog open.
    if (QMyMessageBox::question(this, QStringLiteral("是否需要修改该仓位相关信息？修改后，数据将不可修复!!!")) != 1)
        return;

    const QString strPacketType = ui->comboBox_package->currentData().toString();
    const QString strCabinetGuid = ui->comboBox_cabinet->currentData().toString();
    const int nRow = ui->comboBox_row->currentData().toInt();
    const int nCol = ui->comboBox_col->currentData().toInt();
    const int nDiscs = ui->comboBox_discs->currentData().toInt();

    int nRows = 0;
    QString strError;
    // A failing statement shows CorrectSlot's error text; a zero count is handled separately
    // below.
    if (!CCabinetRepair::CorrectSlot(strCabinetGuid, nRow, nCol, nDiscs, strPacketType, &nRows, &strError)) {
        QMyMessageBox::error(this, QStringLiteral("修改仓位信息失败：%1").arg(strError));
        return;
    }
    if (nRows == 0) {
        // Nothing matched: no such slot in that cabinet (or no cabinet at all).
        QMyMessageBox::error(this, QStringLiteral("修改仓位信息失败：该光盘柜没有第%1行第%2列的仓位").arg(nRow).arg(nCol));
        return;
    }
    done(QDialog::Accepted);
    close();
}
