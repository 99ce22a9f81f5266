#pragma once

#include <QString>

// One row of sys_log as the service writes it: the event ID, the level its
// text implies and the text. The service and the data generator both build
// their rows here, so a generated log reads like a real one.
struct _LOG_EVENT
{
    int nType = 0;
    int nLevel = 0;
    QString strDesc;
};

namespace LogEvents {

// nOperation: 1 put in, 2 take out, 3 return.
QString OperationName(int nOperation);
int OperationLogType(int nOperation);

_LOG_EVENT PutInDone(const QString& strGroup, int nDiscs, int nCabinetId, int nSlots, bool bForced);
_LOG_EVENT LendDone(const QString& strGroup, int nLendDays);
_LOG_EVENT ReturnDone(const QString& strGroup);
// nStatus 3 failed (error), 4 cancelled (warning); strReason follows a failure.
_LOG_EVENT OperationEnded(int nOperation, const QString& strGroup, int nStatus,
                          const QString& strReason = QString());

_LOG_EVENT LoginDone();
_LOG_EVENT LoginRefused();
_LOG_EVENT UserAdded(const QString& strUser);
_LOG_EVENT UserModified(const QString& strUser);
_LOG_EVENT UserDeleted(const QString& strUser);

_LOG_EVENT Connected(int nCabinetId, const QString& strAddress);
_LOG_EVENT ConnectionModified(int nCabinetId, const QString& strAddress);
_LOG_EVENT ConnectionDeleted(int nCabinetId, const QString& strAddress);
_LOG_EVENT AllDisconnected();
_LOG_EVENT LinkLost(int nCabinetId, const QString& strAddress);
_LOG_EVENT LinkBack(int nCabinetId, const QString& strAddress);

_LOG_EVENT SettingsChanged(const QString& strBackupDir, const QString& strBackupTime, int nMaxDay,
                           bool bMerge, const QString& strPacketType);
_LOG_EVENT CascadeAdded(int nCabinetNo, int nLayers, int nColumns);

} // namespace LogEvents
