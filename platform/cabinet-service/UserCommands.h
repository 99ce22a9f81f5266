#pragma once

#include "ServiceContext.h"

class CRequestReader;

// Logins and user accounts. Sessions live in memory only: a restarted
// service has forgotten every token it gave out.
// Commands: login, modify-user.
class CUserCommands
{
public:
    explicit CUserCommands(CServiceContext& ctx) : m_ctx(ctx) {}

    QJsonObject Login(CRequestReader& req, const QString& strUser);
    QJsonObject ModifyUser(CRequestReader& req, const QString& strCaller);
    // The user a token belongs to; false when it is unknown.
    bool UserOf(const QString& strToken, QString* pUser) const;

private:
    CServiceContext& m_ctx;
};
