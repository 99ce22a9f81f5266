#pragma once

#include "ServiceContext.h"

class COperationDesk;
class CRequestReader;

// Disc groups and lending: where a group lies, and the take-out and return
// requests, which become operations at the group's cabinet.
// Commands: query-disc-group, lend-return-disc.
class CGroupCommands
{
public:
    CGroupCommands(CServiceContext& ctx, COperationDesk& desk) : m_ctx(ctx), m_desk(desk) {}

    QJsonObject QueryDiscGroup(CRequestReader& req, const QString& strUser);
    QJsonObject LendReturnDisc(CRequestReader& req, const QString& strUser);

    // Writes a finished take-out or return.
    static bool WriteLend(CServiceContext& ctx, QSqlDatabase& db, const CServiceContext::_OPERATION& op,
                          QString* pError);

private:
    // The live positions of a group as {"cabinet", "row", "column"}; the
    // connection of its cabinet goes to *pConnection.
    static QJsonArray PositionsOf(QSqlDatabase& db, const QString& strGroupId,
                                  CServiceContext::_CONNECTION* pConnection);

    CServiceContext& m_ctx;
    COperationDesk& m_desk;
};
