#pragma once

#include "service/DiscCabinetTypes.h"
#include "widgets/QFramelessDialog.h"

#include <QList>

namespace Ui {
class QDeviceMgrDlg;
}

// Adds a cabinet connection (network address or serial port, under a
// cabinet number) or changes an existing one through the service's
// "connect" command.
class QDeviceMgrDlg : public QFramelessDialog
{
    Q_OBJECT

public:
    enum CONNECT_TYPE
    {
        CONNECT_NETWORK = 1,
        CONNECT_SERIAL = 2,
    };
    static constexpr int kMinCabinetId = 1;
    static constexpr int kMaxCabinetId = 20;

    // A new connection.
    explicit QDeviceMgrDlg(const QString& strTitle, QWidget* parent = nullptr);
    // Changes the connection of info (its number stays fixed).
    QDeviceMgrDlg(const QString& strTitle, const _DEVICE_INFO_& info, QWidget* parent = nullptr);
    ~QDeviceMgrDlg() override;

    // The last record the service accepted, as Connect refilled it.
    const _DEVICE_INFO_& DeviceInfo() const { return m_deviceInfo; }

    // Cabinet numbers of the live connections, in row order.
    static QList<int> getCabinetId();
    // True when no live connection has this name or this cabinet number
    // (false too when the database cannot be read).
    static bool isNotIpExist(const QString& strName, int nCabinetId);

public slots:
    void slt_Ok();
    void sltConnectDc();
    void sltConnectType(int nIndex);

private:
    void InitUI();
    void AddConnectTypes();
    void UpdateConnectUI(int nIndex);
    bool updateComList();
    // The connection name for the chosen type; empty when none was given.
    QString ConnectName() const;
    _DEVICE_INFO_ BuildRequest(int nOperator) const;

    Ui::QDeviceMgrDlg* ui;
    _DEVICE_INFO_ m_deviceInfo;
    bool m_bEdit = false;
    QString m_strConnectGuid;
};
