/*
 * Builds the sys_log rows as _LOG_EVENT values. Each function fixes the event type and level and
 * fills a description template with its arguments. Callers pass the result to AddLog together with
 * the user and group.
 */
#include "LogEvents.h"

#include "ServiceErrors.h"

namespace LogEvents {

namespace {
// Builds the event in field order: type, level, text.
_LOG_EVENT Event(int nType, int nLevel, const QString& strDesc)
{
    return _LOG_EVENT{nType, nLevel, strDesc};
}
} // namespace

// Any value other than 1 or 2, including an invalid one, gets the return name.
QString OperationName(int nOperation)
{
    switch (nOperation) {
    case 1:
        return QStringLiteral("入库");
    case 2:
        return QStringLiteral("出库");
    default:
        return QStringLiteral("还库");
    }
}

int OperationLogType(int nOperation)
{
    // Uses the same fallback: anything other than 1 or 2 is logged as LOG_RETURN.
    return nOperation == 1 ? LOG_PUT_IN : nOperation == 2 ? LOG_TAKE_OUT : LOG_RETURN;
}

_LOG_EVENT PutInDone(const QString& strGroup, int nDiscs, int nCabinetId, int nSlots, bool bForced)
{
    // The multi-argument arg fills all markers in one pass, so a '%' inside a group name is not
    // read as a marker. %5 stays empty unless bForced, which is passed by ForceAddDisc.
    return Event(LOG_PUT_IN, LEVEL_INFO,
                 QStringLiteral("光盘组【%1】入库成功，共%2张光盘，存放于%3号光盘柜%4个盘仓%5")
                     .arg(strGroup, QString::number(nDiscs), QString::number(nCabinetId),
                          QString::number(nSlots), bForced ? QStringLiteral("（手动确认）") : QString()));
}

_LOG_EVENT LendDone(const QString& strGroup, int nLendDays)
{
    // The take-out text includes the lend period in days.
    return Event(
        LOG_TAKE_OUT, LEVEL_INFO,
        QStringLiteral("光盘组【%1】出库成功，借阅期限%2天").arg(strGroup, QString::number(nLendDays)));
}

_LOG_EVENT ReturnDone(const QString& strGroup)
{
    return Event(LOG_RETURN, LEVEL_INFO, QStringLiteral("光盘组【%1】还库成功").arg(strGroup));
}

_LOG_EVENT OperationEnded(int nOperation, const QString& strGroup, int nStatus, const QString& strReason)
{
    // Only status 4 gives the cancelled warning. Any other status, not only 3, gives the
    // error-level failure text.
    if (nStatus == 4)
        return Event(OperationLogType(nOperation), LEVEL_WARNING,
                     QStringLiteral("光盘组【%1】%2已取消").arg(strGroup, OperationName(nOperation)));
    QString strDesc = QStringLiteral("光盘组【%1】%2失败").arg(strGroup, OperationName(nOperation));
    // The reason is appended after a full-width colon only when it is not empty.
    if (!strReason.isEmpty())
        strDesc += QStringLiteral("：") + strReason;
    return Event(OperationLogType(nOperation), LEVEL_ERROR, strDesc);
}

_LOG_EVENT LoginDone()
{
    // Login events carry no user name in the text; the user goes into the log row separately.
    return Event(LOG_LOGIN, LEVEL_INFO, QStringLiteral("用户登录"));
}

_LOG_EVENT LoginRefused()
{
    // Someone mistyped a password: worth a look, not an error of the system.
    return Event(LOG_LOGIN, LEVEL_WARNING, QStringLiteral("用户登录失败：用户名或密码错误"));
}

_LOG_EVENT UserAdded(const QString& strUser)
{
    return Event(LOG_USER_ADD, LEVEL_INFO, QStringLiteral("添加用户【%1】").arg(strUser));
}

_LOG_EVENT UserModified(const QString& strUser)
{
    return Event(LOG_USER_MODIFY, LEVEL_INFO, QStringLiteral("修改用户【%1】").arg(strUser));
}

_LOG_EVENT UserDeleted(const QString& strUser)
{
    // A deletion is logged at warning level, while additions and changes are info.
    return Event(LOG_USER_DELETE, LEVEL_WARNING, QStringLiteral("删除用户【%1】").arg(strUser));
}

_LOG_EVENT Connected(int nCabinetId, const QString& strAddress)
{
    return Event(
        LOG_CONNECT, LEVEL_INFO,
        QStringLiteral("连接光盘柜：%1号光盘柜，地址%2").arg(QString::number(nCabinetId), strAddress));
}

_LOG_EVENT ConnectionModified(int nCabinetId, const QString& strAddress)
{
    return Event(
        LOG_CONNECT_MODIFY, LEVEL_INFO,
        QStringLiteral("修改光盘柜连接：%1号光盘柜，地址%2").arg(QString::number(nCabinetId), strAddress));
}

_LOG_EVENT ConnectionDeleted(int nCabinetId, const QString& strAddress)
{
    return Event(
        LOG_CONNECT_DELETE, LEVEL_WARNING,
        QStringLiteral("删除光盘柜连接：%1号光盘柜，地址%2").arg(QString::number(nCabinetId), strAddress));
}

// The text names no cabinet and carries no address.
_LOG_EVENT AllDisconnected()
{
    return Event(LOG_DISCONNECT, LEVEL_WARNING, QStringLiteral("断开全部光盘柜连接"));
}

_LOG_EVENT LinkLost(int nCabinetId, const QString& strAddress)
{
    // A lost link is logged under LOG_DISCONNECT as a warning, and a restored link under
    // LOG_CONNECT as info, so they pair with the connect and disconnect events.
    return Event(LOG_DISCONNECT, LEVEL_WARNING,
                 QStringLiteral("%1号光盘柜连接中断，地址%2").arg(QString::number(nCabinetId), strAddress));
}

_LOG_EVENT LinkBack(int nCabinetId, const QString& strAddress)
{
    return Event(LOG_CONNECT, LEVEL_INFO,
                 QStringLiteral("%1号光盘柜恢复连接，地址%2").arg(QString::number(nCabinetId), strAddress));
}

_LOG_EVENT SettingsChanged(const QString& strBackupDir, const QString& strBackupTime, int nMaxDay,
                           bool bMerge, const QString& strPacketType)
{
    // bMerge is written as on or off text; the other strings go in as given.
    return Event(LOG_SETTINGS, LEVEL_INFO,
                 QStringLiteral("修改系统设置：备份路径%1，备份时间%2，保留%3天，合并仓位%4，默认光盘盒%5")
                     .arg(strBackupDir, strBackupTime, QString::number(nMaxDay),
                          bMerge ? QStringLiteral("开") : QStringLiteral("关"), strPacketType));
}

_LOG_EVENT CascadeAdded(int nCabinetNo, int nLayers, int nColumns)
{
    // Records the cabinet number and its layers and columns.
    return Event(LOG_CASCADE_ADD, LEVEL_INFO,
                 QStringLiteral("添加级联光盘柜：%1号，%2层%3列")
                     .arg(QString::number(nCabinetNo), QString::number(nLayers), QString::number(nColumns)));
}

} // namespace LogEvents
