#pragma once

#include "ServiceContext.h"

class COperationDesk;
class CRequestReader;

// Cabinet connections, their link state and the cascade of cabinets behind
// one controller. Commands: connect, disconnect, disconnect-v2,
// query-connect-status, query-connect-status-v2, get-slots, test-cabinet,
// add-cabinet.
class CConnectionCommands
{
public:
    CConnectionCommands(CServiceContext& ctx, COperationDesk& desk) : m_ctx(ctx), m_desk(desk) {}

    QJsonObject GetSlots(CRequestReader& req, const QString& strUser);
    QJsonObject Connect(CRequestReader& req, const QString& strUser);
    QJsonObject Disconnect(CRequestReader& req, const QString& strUser);
    QJsonObject QueryConnectStatus(CRequestReader& req, const QString& strUser);
    QJsonObject QueryConnectStatusV2(CRequestReader& req, const QString& strUser);
    QJsonObject DisconnectV2(CRequestReader& req, const QString& strUser);
    QJsonObject TestCabinet(CRequestReader& req, const QString& strUser);
    QJsonObject AddCabinet(CRequestReader& req, const QString& strCaller);

    // Brings the link of one cabinet's live connection down or up, as a
    // pulled cable would; operations under way there fail. Logged once per
    // change. Answers the reply of the simulation control.
    QJsonObject SetLink(int nCabinetId, bool bOnline);
    // The live connections with their link state.
    QJsonObject Links();

private:
    CServiceContext::_GEOMETRY GeometryFor(QSqlDatabase& db, int nCabinetId);
    bool CreateSlots(QSqlDatabase& db, const QString& strGuid, int nCabinetId,
                     const CServiceContext::_GEOMETRY& geometry);
    void LinkDown(QSqlDatabase& db, const CServiceContext::_CONNECTION& connection, const _LOG_EVENT* pEvent);

    CServiceContext& m_ctx;
    COperationDesk& m_desk;
};
