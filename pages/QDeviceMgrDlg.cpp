/*
 * Builds a _DEVICE_INFO_ from the connection type, the address or serial port, and the cabinet
 * number, and sends it to the service with Connect. For a new connection, only numbers 1 to 20
 * that no live cabinet_connect row uses are offered. For a change, the given record is shown with
 * its number locked, and its guid is kept. A new connection is first checked against the database
 * for a duplicate name or number. The record Connect accepted is kept for DeviceInfo() before the
 * dialog is accepted. The serial type is offered only when the loaded version data enables COM.
 */
#include "pages/QDeviceMgrDlg.h"

#include "app/VersionData.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"
#include "sdk/SqlHelper.h"
#include "service/DiscCabinetSdk.h"
#include "ui_QDeviceMgrDlg.h"
#include "widgets/QGlobalAPI.h"
#include "widgets/QMyMessageBox.h"

#include <QSerialPortInfo>
#include <QSqlQuery>

namespace {
// Label of the first port entry; ConnectName turns it into kAutoConnect for the service, and the
// edit constructor turns it back.
const char* const kAutoPort = "自动";
const char* const kAutoConnect = "AutoConnect";
} // namespace

QDeviceMgrDlg::QDeviceMgrDlg(const QString& strTitle, QWidget* parent)
    : QFramelessDialog(parent), ui(new Ui::QDeviceMgrDlg)
{
    // Defaults for DeviceInfo() when the dialog closes without a successful connect.
    m_deviceInfo.nConnectOperator = 0;
    m_deviceInfo.nConnectType = CONNECT_NETWORK;
    m_deviceInfo.nCabinetId = kMinCabinetId;
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, true);
    ui->label_title->setText(strTitle);
    setWindowTitle(strTitle);
    InitUI();
    AddConnectTypes();
    ui->comboBox_connectType->setCurrentIndex(0);
    // Called directly because the first item became current while signals were blocked, so
    // setCurrentIndex(0) emits nothing.
    UpdateConnectUI(0);

    // Example: with numbers 1 and 3 in use, the list offers 2 and 4 to 20.
    const QList<int> used = getCabinetId();
    for (int nId = kMinCabinetId; nId <= kMaxCabinetId; ++nId) {
        if (!used.contains(nId))
            ui->comboBox_id->addItem(QString::number(nId), nId);
    }
}

QDeviceMgrDlg::QDeviceMgrDlg(const QString& strTitle, const _DEVICE_INFO_& info, QWidget* parent)
    : QFramelessDialog(parent), ui(new Ui::QDeviceMgrDlg)
{
    m_deviceInfo.nConnectOperator = 0;
    m_deviceInfo.nConnectType = CONNECT_NETWORK;
    m_deviceInfo.nCabinetId = kMinCabinetId;
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, true);
    ui->label_title->setText(strTitle);
    setWindowTitle(strTitle);
    InitUI();
    AddConnectTypes();

    // Any type other than serial is shown as network; when serial is not in the list, findData
    // gives -1 and the first entry is used.
    const int nTypeIndex = ui->comboBox_connectType->findData(
        info.nConnectType == CONNECT_SERIAL ? CONNECT_SERIAL : CONNECT_NETWORK);
    ui->comboBox_connectType->setCurrentIndex(nTypeIndex < 0 ? 0 : nTypeIndex);
    // Called directly because setCurrentIndex emits no signal when the index stays 0.
    UpdateConnectUI(ui->comboBox_connectType->currentIndex());

    ui->comboBox_id->addItem(QString::number(info.nCabinetId), info.nCabinetId);
    ui->comboBox_id->setEnabled(false);
    // The stored name fills the address field whatever the type; for serial it also selects a
    // matching port, otherwise the auto entry stays selected.
    ui->lineEdit_dc_ip->setText(info.strConnectName);
    // A serial connection shows its port again ("AutoConnect" is "自动").
    const QString strPort = info.strConnectName == QLatin1String(kAutoConnect) ? QString::fromUtf8(kAutoPort)
                                                                                : info.strConnectName;
    const int nPortIndex = ui->comboBox_ports->findText(strPort);
    if (nPortIndex >= 0)
        ui->comboBox_ports->setCurrentIndex(nPortIndex);
    ui->pushButton_ok->setText(QStringLiteral("修改"));
    m_strConnectGuid = info.strConnectGuid;
    m_bEdit = true;
}

QDeviceMgrDlg::~QDeviceMgrDlg()
{
    delete ui;
}

void QDeviceMgrDlg::InitUI()
{
    connect(ui->pushButton_ok, &QPushButton::clicked, this, &QDeviceMgrDlg::slt_Ok);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &QDeviceMgrDlg::close);
    connect(ui->comboBox_connectType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QDeviceMgrDlg::sltConnectType);
    connect(ui->pushButton_connect_dc, &QPushButton::clicked, this, &QDeviceMgrDlg::sltConnectDc);
    QGlobalAPI::ModifyComboBoxHeight(ui->comboBox_connectType, ui->comboBox_connectType->height() - 5);
    QGlobalAPI::ModifyComboBoxHeight(ui->comboBox_ports, ui->comboBox_ports->height() - 5);
    QGlobalAPI::ModifyComboBoxHeight(ui->comboBox_id, ui->comboBox_id->height() - 10);
    // Signals stay quiet until both types are in and the first is applied.
    const QSignalBlocker blocker(ui->comboBox_connectType);
    ui->comboBox_connectType->addItem(QStringLiteral("网络"), int(CONNECT_NETWORK));
    // The connect button is hidden, so sltConnectDc is never reached from this dialog's own
    // controls.
    ui->pushButton_connect_dc->hide();
}

void QDeviceMgrDlg::AddConnectTypes()
{
    // Without the COM feature the list holds only the network type.
    if (!CVersionData::Loaded().ComEnable())
        return;
    const QSignalBlocker blocker(ui->comboBox_connectType);
    ui->comboBox_connectType->addItem(QStringLiteral("串口"), int(CONNECT_SERIAL));
}

void QDeviceMgrDlg::sltConnectType(int nIndex)
{
    UpdateConnectUI(nIndex);
}

void QDeviceMgrDlg::UpdateConnectUI(int nIndex)
{
    // Any entry other than network is handled as serial; setBuddy moves the label's shortcut to
    // the control that is visible.
    if (ui->comboBox_connectType->itemData(nIndex).toInt() == CONNECT_NETWORK) {
        ui->comboBox_ports->hide();
        ui->lineEdit_dc_ip->show();
        ui->label_3->setBuddy(ui->lineEdit_dc_ip);
    } else {
        ui->comboBox_ports->show();
        ui->lineEdit_dc_ip->hide();
        ui->label_3->setBuddy(ui->comboBox_ports);
        // The port list is rebuilt on each switch to serial, so newly plugged ports appear and the
        // choice resets to the auto entry.
        updateComList();
    }
}

bool QDeviceMgrDlg::updateComList()
{
    ui->comboBox_ports->clear();
    ui->comboBox_ports->addItem(QString::fromUtf8(kAutoPort));
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : ports)
        ui->comboBox_ports->addItem(port.portName());
    ui->comboBox_ports->setCurrentIndex(0);
    return true;
}

QList<int> QDeviceMgrDlg::getCabinetId()
{
    QList<int> ids;
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return ids;
    }
    QSqlQuery query(conn.database());
    // A database failure gives an empty list, so every number from 1 to 20 is offered.
    if (!QSqlHelper::Exec(SQL_CALLER, query, QStringLiteral("select * from cabinet_connect where  is_del=0")))
        return ids;
    while (query.next())
        ids.append(query.value(QStringLiteral("cabinet_id")).toInt());
    return ids;
}

bool QDeviceMgrDlg::isNotIpExist(const QString& strName, int nCabinetId)
{
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return false;
    }
    QSqlQuery query(conn.database());
    if (!QSqlHelper::Exec(SQL_CALLER, query,
                          QStringLiteral("select * from cabinet_connect where (connect_name=?  or cabinet_id=?) "
                                         "and is_del=0"),
                          {QSqlHelper::NotNull(strName), nCabinetId}))
        return false;
    // One live row that matches either the name or the number is enough to report a conflict.
    return !query.next();
}

QString QDeviceMgrDlg::ConnectName() const
{
    if (ui->comboBox_connectType->currentData().toInt() == CONNECT_NETWORK)
        return ui->lineEdit_dc_ip->text();
    const QString strPort = ui->comboBox_ports->currentText();
    // Any other port name is sent as shown in the list.
    return strPort == QString::fromUtf8(kAutoPort) ? QString::fromLatin1(kAutoConnect) : strPort;
}

_DEVICE_INFO_ QDeviceMgrDlg::BuildRequest(int nOperator) const
{
    _DEVICE_INFO_ info;
    info.strConnectName = ConnectName();
    info.nConnectOperator = nOperator;
    info.nConnectType = ui->comboBox_connectType->currentData().toInt();
    info.nCabinetId = ui->comboBox_id->currentData().toInt();
    // Empty for a new connection; for a change, the guid of the edited record.
    info.strConnectGuid = m_strConnectGuid;
    info.bConnectModify = m_bEdit;
    return info;
}

void QDeviceMgrDlg::slt_Ok()
{
    const bool bNetwork = ui->comboBox_connectType->currentData().toInt() == CONNECT_NETWORK;
    // Serial needs no such check because its port list always holds at least the auto entry.
    if (bNetwork && ui->lineEdit_dc_ip->text().isEmpty()) {
        QMyMessageBox::error(this, QStringLiteral("请输入光盘柜IP"));
        return;
    }
    // OK sends operator 0; the connect button sends operator 2.
    _DEVICE_INFO_ info = BuildRequest(0);
    // A changed connection keeps its number; the service checks the address.
    if (!m_bEdit && !isNotIpExist(info.strConnectName, info.nCabinetId)) {
        QMyMessageBox::information(this, QStringLiteral("当前光盘柜号/Ip地址已经被使用，请重新输入"));
        return;
    }
    if (!QDiscCabinetSdk::Instance()->Connect(info)) {
        QMyMessageBox::error(this, QStringLiteral("连接光盘柜失败"));
        return;
    }
    // Stored only after the service accepted it, so a failed connect leaves DeviceInfo() as it
    // was.
    m_deviceInfo = info;
    QMyMessageBox::information(this, m_bEdit ? QStringLiteral("修改光盘柜信息成功") : QStringLiteral("连接光盘柜成功"));
    done(QDialog::Accepted);
    close();
}

void QDeviceMgrDlg::sltConnectDc()
{
    // Runs Connect on the current fields without the duplicate check; it neither accepts the
    // dialog nor updates DeviceInfo().
    _DEVICE_INFO_ info = BuildRequest(2);
    if (!QDiscCabinetSdk::Instance()->Connect(info))
        QMyMessageBox::error(this, QStringLiteral("连接光盘柜失败"));
}
