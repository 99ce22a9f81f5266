/*
 * Runs the settings page. Template rows mirror the keyword template manager, and device rows
 * mirror what the cabinet service reports on each timer tick. An edit first goes through the
 * manager or the service, and the tree changes only when that call succeeds. Device rows are found
 * by connection identity through a locked map: a refresh adds rows it has not seen, rewrites their
 * status and usage, and deletes every mapped row the latest answer left out. Every action that
 * changes something passes CheckAdmin before any dialog opens.
 */
#include "pages/QSettingWidget.h"

#include "model/KeyWordTemplateMgr.h"
#include "model/UserMgr.h"
#include "pages/QDcCascadeMgrDlg.h"
#include "pages/QDeviceMgrDlg.h"
#include "pages/QEditKwdTemplateDialog.h"
#include "pages/QSlotMapDlg.h"
#include "pages/QSystemSettingDlg.h"
#include "service/DiscCabinetSdk.h"
#include "ui_QSettingWidget.h"
#include "widgets/QMyMessageBox.h"
#include "widgets/QMyTreeItemDelegate.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QWriteLocker>

namespace {
// Kept as UTF-8 bytes; CheckAdmin converts it with fromUtf8 at each use.
const char* const kNotAdmin = "非管理员不能操作该功能";
}

QSettingWidget::QSettingWidget(QWidget* parent) : QWidget(parent), ui(new Ui::QSettingWidget)
{
    ui->setupUi(this);
    // The single-device panel only carries the cascade and backup buttons.
    ui->frame_device->hide();
    // The device tree starts empty and fills on the first timer tick, which comes one full
    // interval after InitConnect starts the timer, not at once.
    InitTemplateList();
    InitDeviceList();
    InitConnect();
}

QSettingWidget::~QSettingWidget()
{
    delete ui;
}

void QSettingWidget::InitTemplateList()
{
    // Rows follow the manager's template order. Each row keeps the identifier in column 0's user
    // data, which edit and delete use to find the template again.
    for (const _KEYWORD_TEMPLATE* tpl : QKeyWordTemplateMgr::Instance()->GetTemplates())
        AddTemplateUi(*tpl);
    QTreeWidget* tree = ui->treeWidget_keyword;
    tree->setColumnWidth(0, 200);
    tree->setColumnWidth(1, 200);
    auto* delegate = new QMyTreeItemDelegate(tree);
    // One color for hover and selection, so a hovered row looks like the selected one.
    const QColor color(209, 224, 237, 255);
    delegate->SetMouseOverBakColor(color);
    delegate->SetSelectedBakColor(color);
    tree->setItemDelegate(delegate);
    tree->setUniformRowHeights(true);
}

void QSettingWidget::InitDeviceList()
{
    QTreeWidget* tree = ui->treeWidget_device;
    tree->setColumnWidth(0, 100);
    tree->setColumnWidth(1, 200);
    tree->setColumnWidth(2, 80);
    tree->setColumnWidth(3, 120);
    tree->setUniformRowHeights(true);
}

void QSettingWidget::InitConnect()
{
    connect(ui->pushButton_add, &QPushButton::clicked, this, &QSettingWidget::sltAddTemplate);
    connect(ui->pushButton_edit, &QPushButton::clicked, this, &QSettingWidget::sltEditTemplate);
    connect(ui->pushButton_del, &QPushButton::clicked, this, &QSettingWidget::sltDelTemplate);
    connect(ui->pushButton_backup, &QPushButton::clicked, this, &QSettingWidget::sltSystemSet);
    connect(ui->pushButton_cascade, &QPushButton::clicked, this, &QSettingWidget::sltCascadeMgr);
    connect(ui->pushButton_add_device, &QPushButton::clicked, this, &QSettingWidget::sltAddDevice);
    connect(ui->pushButton_edit_device, &QPushButton::clicked, this, &QSettingWidget::sltEditDevice);
    connect(ui->pushButton_del_device, &QPushButton::clicked, this, &QSettingWidget::sltDelDevice);
    connect(ui->pushButton_sysconfig, &QPushButton::clicked, this, &QSettingWidget::sltSystemSet);
    connect(ui->pushButton_slot_map, &QPushButton::clicked, this, &QSettingWidget::sltSlotMap);
    // itemDoubleClicked passes an item and a column, which the parameterless slot drops.
    connect(ui->treeWidget_device, &QTreeWidget::itemDoubleClicked, this, &QSettingWidget::sltSlotMap);
    // The map needs a cabinet: the button waits for a current row.
    ui->pushButton_slot_map->setEnabled(false);
    connect(ui->treeWidget_device, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { ui->pushButton_slot_map->setEnabled(current != nullptr); });

    // The timer is a child of the widget, so it is destroyed along with the widget.
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &QSettingWidget::sltShowTimeOut);
    m_pTimer->start(kRefreshIntervalMs);
}

bool QSettingWidget::CheckAdmin()
{
    if (QUserMgr::Instance()->CurUserIsAdmin())
        return true;
    QMyMessageBox::error(this, QString::fromUtf8(kNotAdmin));
    return false;
}

// ---------------------------------------------------------------- templates

void QSettingWidget::SetTemplateRow(QTreeWidgetItem* pItem, const _KEYWORD_TEMPLATE& tpl)
{
    // Column 0 shows the name but stores the identifier. Column 1 keeps the raw type number beside
    // its text, so an edit without a cached template can still rebuild the type.
    pItem->setText(0, tpl.strName);
    pItem->setData(0, Qt::UserRole, tpl.strIdentifier);
    pItem->setText(1, QEditKwdTemplateDialog::FormatTemplateType(tpl.nTemplateType));
    pItem->setData(1, Qt::UserRole, tpl.nTemplateType);
    pItem->setText(2, tpl.strChildKey);
}

QTreeWidgetItem* QSettingWidget::AddTemplateUi(const _KEYWORD_TEMPLATE& tpl)
{
    auto* item = new QTreeWidgetItem(ui->treeWidget_keyword);
    SetTemplateRow(item, tpl);
    return item;
}

void QSettingWidget::sltAddTemplate()
{
    if (!CheckAdmin())
        return;
    QEditKwdTemplateDialog dlg(nullptr, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    _KEYWORD_TEMPLATE tpl;
    tpl.strIdentifier = dlg.m_strIdentifier;
    tpl.strName = dlg.m_strName;
    tpl.strChildKey = dlg.m_strChildKey;
    tpl.nTemplateType = dlg.m_nType;
    tpl.bDiscGroupName = dlg.m_bDiscGroupName;
    // The row is added only after the manager accepts the template, so a refused add leaves the
    // tree unchanged.
    if (QKeyWordTemplateMgr::Instance()->AddTemplate(tpl))
        AddTemplateUi(tpl);
    else
        QMyMessageBox::error(this, QStringLiteral("关键字添加失败"));
}

void QSettingWidget::sltEditTemplate()
{
    if (!CheckAdmin())
        return;
    QTreeWidgetItem* item = ui->treeWidget_keyword->currentItem();
    if (!item)
        return;
    const QString strIdentifier = item->data(0, Qt::UserRole).toString();
    // The cached template also knows whether it names the group; the row does not.
    _KEYWORD_TEMPLATE tpl;
    if (const _KEYWORD_TEMPLATE* cached = QKeyWordTemplateMgr::Instance()->FindTemplateById(strIdentifier)) {
        tpl = *cached;
    } else {
        // Without a cached template, only the row's columns fill the fields; any field the row
        // does not show keeps its default-constructed value.
        tpl.strIdentifier = strIdentifier;
        tpl.strName = item->text(0);
        tpl.nTemplateType = item->data(1, Qt::UserRole).toInt();
        tpl.strChildKey = item->text(2);
    }
    QEditKwdTemplateDialog dlg(&tpl, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Every edited field, the identifier included, is copied back. The row is rewritten only when
    // the manager accepts the edit, so a failure leaves the old texts showing.
    tpl.strIdentifier = dlg.m_strIdentifier;
    tpl.strName = dlg.m_strName;
    tpl.strChildKey = dlg.m_strChildKey;
    tpl.nTemplateType = dlg.m_nType;
    tpl.bDiscGroupName = dlg.m_bDiscGroupName;
    if (QKeyWordTemplateMgr::Instance()->EditTemplate(tpl))
        SetTemplateRow(item, tpl);
    else
        QMyMessageBox::error(this, QStringLiteral("关键字修改失败"));
}

void QSettingWidget::sltDelTemplate()
{
    if (!CheckAdmin())
        return;
    QTreeWidgetItem* item = ui->treeWidget_keyword->currentItem();
    if (!item)
        return;
    // The manager deletes by the identifier from column 0, and the row is freed only on success.
    if (QKeyWordTemplateMgr::Instance()->DelTemplate(item->data(0, Qt::UserRole).toString()))
        delete item;
    else
        QMyMessageBox::error(this, QStringLiteral("关键字删除失败"));
}

// ---------------------------------------------------------------- devices

QString QSettingWidget::FormatConnectType(int nConnectType)
{
    // Every value other than CONNECT_NETWORK, unknown ones included, reads as serial port.
    return nConnectType == QDeviceMgrDlg::CONNECT_NETWORK ? QStringLiteral("网络") : QStringLiteral("串口");
}

QString QSettingWidget::FormatConnectStatus(int nStatus)
{
    // 1 reads as online and 2 as disconnecting. Every other status, including the 0 a missing
    // field yields, reads as offline.
    switch (nStatus) {
    case 1:
        return QStringLiteral("在线");
    case 2:
        return QStringLiteral("连接断开中");
    default:
        return QStringLiteral("离线");
    }
}

QString QSettingWidget::FormatUsage(int nUsed, int nTotal)
{
    // With 3 used of 120, the text reads 已使用3个仓位,共计120个仓位.
    return QStringLiteral("已使用%1个仓位,共计%2个仓位").arg(nUsed).arg(nTotal);
}

void QSettingWidget::updateTreeItemInfo(const _DEVICE_INFO_& info, QTreeWidgetItem* pItem)
{
    // A null item is ignored, so sltEditDevice can pass its lookup result straight in even if a
    // refresh has dropped the row.
    if (!pItem)
        return;
    pItem->setText(0, FormatConnectType(info.nConnectType));
    pItem->setData(0, Qt::UserRole, info.strConnectGuid);
    pItem->setText(1, info.strConnectName);
    // The identity is stored twice: column 0's copy serves delete, and ROLE_GUID in column 1
    // serves edit and the slot map.
    pItem->setData(1, ROLE_GUID, info.strConnectGuid);
    pItem->setData(1, ROLE_NAME, info.strConnectName);
    pItem->setData(1, ROLE_CABINET_ID, info.nCabinetId);
    pItem->setData(1, ROLE_CONNECT_TYPE, info.nConnectType);
    pItem->setText(2, QString::number(info.nCabinetId));
}

QTreeWidgetItem* QSettingWidget::AddTreeItem(const _DEVICE_INFO_& info)
{
    QWriteLocker locker(&m_lockDevice);
    // A known identity returns its existing row as it is, without rewriting its columns; only new
    // rows go through updateTreeItemInfo.
    if (QTreeWidgetItem* item = m_mapDevice.value(info.strConnectGuid))
        return item;
    auto* item = new QTreeWidgetItem(ui->treeWidget_device);
    updateTreeItemInfo(info, item);
    m_mapDevice.insert(info.strConnectGuid, item);
    return item;
}

QTreeWidgetItem* QSettingWidget::GetTreeItem(const QString& strGuid)
{
    QWriteLocker locker(&m_lockDevice);
    // QMap::value gives null for an unknown identity.
    return m_mapDevice.value(strGuid);
}

void QSettingWidget::DelTreeItem(const QString& strGuid)
{
    QWriteLocker locker(&m_lockDevice);
    // take removes the entry and hands back its row, or null for an unknown identity. Deleting a
    // QTreeWidgetItem also removes it from its tree, and deleting null does nothing.
    delete m_mapDevice.take(strGuid);
}

void QSettingWidget::updateTreeItem(const QList<QTreeWidgetItem*>& listKeep)
{
    QWriteLocker locker(&m_lockDevice);
    // erase returns the following iterator, so the loop advances by hand only on kept rows.
    for (auto it = m_mapDevice.begin(); it != m_mapDevice.end();) {
        if (listKeep.contains(it.value())) {
            ++it;
        } else {
            delete it.value();
            it = m_mapDevice.erase(it);
        }
    }
}

void QSettingWidget::sltShowTimeOut()
{
    QRefreshGuard::Run run(m_refreshGuard);
    if (!run.IsStarted()) {
        // Another request waits: most often the home page's refresh, whose
        // timer ticks in step with this one, so that every tick of ours would
        // land inside its wait and the status line would never change. Tried
        // again shortly, once that wait is likely over; a tick inside our own
        // run is simply dropped.
        if (!m_refreshGuard.IsRunning() && !m_bRetryPending) {
            // The flag keeps at most one retry queued however many ticks are refused. It is
            // cleared before the retry runs, so a retry that is refused again can queue the next
            // one.
            m_bRetryPending = true;
            // The single shot is bound to this widget as context, so it does not fire once the
            // widget is gone.
            QTimer::singleShot(kRetryMs, this, [this]() {
                m_bRetryPending = false;
                sltShowTimeOut();
            });
        }
        return;
    }

    QJsonArray devices;
    // The query's result alone drives the online signal. A false result still falls through, so
    // the rows are cleared.
    const bool bOk = QDiscCabinetSdk::Instance()->QueryV2(devices);
    emit sig_connectStatus(bOk);
    // A failed query leaves the array empty: every row goes until the service answers.
    QList<QTreeWidgetItem*> listKeep;
    for (const QJsonValue& value : qAsConst(devices)) {
        const QJsonObject device = value.toObject();
        _DEVICE_INFO_ info;
        info.strConnectName = device.value(QStringLiteral("connect_name")).toString();
        info.strConnectGuid = device.value(QStringLiteral("connect_guid")).toString();
        // Missing or non-number fields read as 0. The keys are matched letter for letter, the
        // spelling of communcation_type included.
        info.nCabinetId = device.value(QStringLiteral("cabinet_id")).toInt(0);
        info.nConnectType = device.value(QStringLiteral("communcation_type")).toInt(0);
        // Rows are reused by identity, so the status and usage columns below are the only texts
        // rewritten on every tick.
        QTreeWidgetItem* item = AddTreeItem(info);
        const int nTotal = device.value(QStringLiteral("total_count")).toInt(0);
        const int nUsed = device.value(QStringLiteral("used_count")).toInt(0);
        item->setText(3, FormatConnectStatus(device.value(QStringLiteral("status")).toInt(0)));
        item->setText(4, FormatUsage(nUsed, nTotal));
        listKeep.append(item);
    }
    // Rows missing from this reply are deleted, and their map entries go with them.
    updateTreeItem(listKeep);
}

void QSettingWidget::sltAddDevice()
{
    if (!CheckAdmin())
        return;
    // Nothing is added to the tree here; a new connection appears on a later refresh once the
    // service lists it.
    QDeviceMgrDlg dlg(QStringLiteral("添加"), this);
    dlg.exec();
}

void QSettingWidget::sltEditDevice()
{
    if (!CheckAdmin())
        return;
    QTreeWidgetItem* item = ui->treeWidget_device->currentItem();
    if (!item)
        return;
    _DEVICE_INFO_ info;
    // The values come from column 1's roles rather than from the texts, since column 0 shows a
    // type name and column 2 a formatted number.
    info.strConnectGuid = item->data(1, ROLE_GUID).toString();
    info.strConnectName = item->data(1, ROLE_NAME).toString();
    info.nCabinetId = item->data(1, ROLE_CABINET_ID).toInt();
    info.nConnectType = item->data(1, ROLE_CONNECT_TYPE).toInt();
    info.nConnectOperator = 0;
    info.bConnectModify = false;
    QDeviceMgrDlg dlg(QStringLiteral("修改"), info, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    _DEVICE_INFO_ changed = dlg.DeviceInfo();
    // The row keeps its identity when the reply named none.
    if (changed.strConnectGuid.isEmpty())
        changed.strConnectGuid = info.strConnectGuid;
    // A refresh during the dialog may have dropped the row.
    updateTreeItemInfo(changed, GetTreeItem(info.strConnectGuid));
}

void QSettingWidget::sltDelDevice()
{
    if (!CheckAdmin())
        return;
    // Only answer 1 proceeds. The current row is read after the question, so whatever row is
    // current when the box closes is the one deleted.
    if (QMyMessageBox::question(
            this, QStringLiteral("是否需要删除该光盘柜连接信息？删除后，光盘柜中存储的相关数据将不可修复!!!")) != 1)
        return;
    QTreeWidgetItem* item = ui->treeWidget_device->currentItem();
    if (!item)
        return;
    const QString strGuid = item->data(0, Qt::UserRole).toString();
    const QString strName = item->text(1);
    // The row goes only after the service confirms the disconnect, and through DelTreeItem so the
    // map loses its entry too; a bare delete would leave a dangling pointer in the map.
    if (!QDiscCabinetSdk::Instance()->DisconnectV2(strGuid)) {
        QMyMessageBox::error(this, QStringLiteral("删除设备(%1)失败").arg(strName));
        return;
    }
    QMyMessageBox::information(this, QStringLiteral("删除设备(%1)成功").arg(strName));
    DelTreeItem(strGuid);
}

void QSettingWidget::sltSystemSet()
{
    if (!CheckAdmin())
        return;
    QSystemSettingDlg dlg(this);
    dlg.exec();
}

void QSettingWidget::sltCascadeMgr()
{
    if (!CheckAdmin())
        return;
    QDcCascadeMgrDlg dlg(this);
    dlg.exec();
}

void QSettingWidget::sltSlotMap()
{
    // The item a double-click passes is not read; the current row supplies the identity, cabinet
    // number and name.
    QTreeWidgetItem* item = ui->treeWidget_device->currentItem();
    if (!item)
        return;
    QSlotMapDlg dlg(item->data(1, ROLE_GUID).toString(), item->data(1, ROLE_CABINET_ID).toInt(),
                    item->data(1, ROLE_NAME).toString(), this);
    dlg.exec();
}
