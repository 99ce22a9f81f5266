#pragma once

#include "ServiceContext.h"

class CRequestReader;

// The installation-wide settings the client edits in its system settings.
// Command: config.
class CConfigCommands
{
public:
    explicit CConfigCommands(CServiceContext& ctx) : m_ctx(ctx) {}

    QJsonObject Config(CRequestReader& req, const QString& strCaller);

private:
    CServiceContext& m_ctx;
};
