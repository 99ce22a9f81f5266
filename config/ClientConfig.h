#pragma once

#include "sdk/Singleton.h"

#include <QString>

// Settings of this client installation, kept as one JSON document per id in
// the local database "ZKBDCManager.db" (pool 0). The fields are the live
// values: the login dialog sets them and calls SaveConfig().
class CClientConfig : public ZKBSdk::CSingleton<CClientConfig>
{
public:
    // Sets the defaults, prepares the database and loads id 0.
    CClientConfig();
    ~CClientConfig() override = default;

    // Points pool 0 at the local database and creates its table.
    bool InitDB();
    // Loads the document of id 0 into the fields; true when one was applied.
    bool InitConfig();

    // The stored JSON text of an id, or an empty string.
    QString GetConfig(int id);
    // Stores a JSON text under an id.
    bool SaveConfig(int id, const QString& json);
    // Stores the fields as the document of id 0.
    bool SaveConfig();

    QString m_strServiceIp;
    int m_nServicePort;
    QString m_strUserName;
    // Plain text; written to the database only while m_bSavePwd is set.
    QString m_strPassword;
    int m_nUserType;
    bool m_bSavePwd;
};
