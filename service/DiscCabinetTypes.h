#pragma once

#include <QString>

// One cabinet connection as the device dialog and the settings page hold it.
struct _DEVICE_INFO_
{
    QString strConnectName;      // "connect_name": the IP address the operator typed
    qint32 nConnectOperator = 0; // "connect_operator"
    qint32 nConnectType = 0;     // "connect_type"; the reply's "communcation_type" after Connect
    qint32 nCabinetId = 0;       // "cabinet_id"
    QString strConnectGuid;      // "connect_guid", as in table cabinet_connect
    bool bConnectModify = false; // "connect_modify", sent only when true
};

// One user account as the user page exchanges it with the service.
struct _CLIENT_USER_CFG
{
    QString strUserName;
    QString strPassword; // plain; Base64 of its UTF-8 bytes on the wire
    qint32 nType = 0;    // CLIENT_TYPE
};

// The user operation sent as "operator_type".
enum OP_USER_TYPE
{
    OP_USER_MODIFY = 0,
    OP_USER_ADD = 1,
    OP_USER_DELETE = 2,
};
