#pragma once

#include "service/DiscCabinetTypes.h"
#include "service/QRefreshGuard.h"

#include <QList>
#include <QMap>
#include <QReadWriteLock>
#include <QWidget>

class QTimer;
class QTreeWidgetItem;
struct _KEYWORD_TEMPLATE;

namespace Ui {
class QSettingWidget;
}

// Settings page of the main window: the disc-label templates, the cabinet
// connections known to the service (refreshed every 5 seconds with their
// state and slot usage) and the way to the system settings. Every button
// that changes something is for administrators only.
class QSettingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QSettingWidget(QWidget* parent = nullptr);
    ~QSettingWidget() override;

    static constexpr int kRefreshIntervalMs = 5000;
    // A refresh skipped for another request's wait is tried again this soon.
    static constexpr int kRetryMs = 100;

    // Item data roles of the device rows (column 1; column 0 holds the identity too).
    enum DEVICE_ROLE
    {
        ROLE_GUID = Qt::UserRole,
        ROLE_NAME = Qt::UserRole + 1,
        ROLE_CABINET_ID = Qt::UserRole + 2,
        ROLE_CONNECT_TYPE = Qt::UserRole + 3,
    };

    // Texts of a device row.
    static QString FormatConnectType(int nConnectType);
    static QString FormatConnectStatus(int nStatus);
    static QString FormatUsage(int nUsed, int nTotal);

    // The row of that identity, or a new row appended and mapped.
    QTreeWidgetItem* AddTreeItem(const _DEVICE_INFO_& info);
    void updateTreeItemInfo(const _DEVICE_INFO_& info, QTreeWidgetItem* pItem);
    QTreeWidgetItem* GetTreeItem(const QString& strGuid);
    void DelTreeItem(const QString& strGuid);
    // Removes every mapped row that is not in the list.
    void updateTreeItem(const QList<QTreeWidgetItem*>& listKeep);

    const QRefreshGuard& RefreshGuard() const { return m_refreshGuard; }

public slots:
    // One refresh of the device list; skipped while the previous one waits,
    // and tried again shortly while another request waits.
    void sltShowTimeOut();
    void sltAddTemplate();
    void sltEditTemplate();
    void sltDelTemplate();
    void sltAddDevice();
    void sltEditDevice();
    void sltDelDevice();
    void sltSystemSet();
    void sltCascadeMgr();
    // The slot map of the current device row; read-only, so open to every user.
    void sltSlotMap();

signals:
    // Whether the cabinet service answered the last status query.
    void sig_connectStatus(bool bOnline);

private:
    void InitConnect();
    void InitTemplateList();
    void InitDeviceList();
    QTreeWidgetItem* AddTemplateUi(const _KEYWORD_TEMPLATE& tpl);
    void SetTemplateRow(QTreeWidgetItem* pItem, const _KEYWORD_TEMPLATE& tpl);
    // Shows the administrator gate's refusal and answers false for others.
    bool CheckAdmin();

    Ui::QSettingWidget* ui;
    QTimer* m_pTimer = nullptr;
    QRefreshGuard m_refreshGuard;
    bool m_bRetryPending = false;
    // Rows of the device list by connection identity. Every access takes
    // the write lock; it is never held across a call into another class.
    QReadWriteLock m_lockDevice;
    QMap<QString, QTreeWidgetItem*> m_mapDevice;
};
