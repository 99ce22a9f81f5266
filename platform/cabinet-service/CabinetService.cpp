/*
 * Routes each "/dc-api/" command through a fixed table. Handle finds the path and parses the body
 * into a JSON object. Then, under the context mutex, it ends due timed operations, turns the token
 * into a user name and calls the handler with a CRequestReader over the body. All parts share one
 * CServiceContext, and several of them hold references to each other.
 */
#include "CabinetService.h"

#include "RequestReader.h"
#include "ServiceErrors.h"

#include <QJsonDocument>

#include <algorithm>

// Members are built in declaration order, which this list mirrors, and each part takes references
// only to parts declared before it; reordering the members in the header would hand a part an
// object that is not yet built.
CCabinetService::CCabinetService(CCabinetStore& store, const _OPTIONS& options)
    : m_ctx(store, options), m_desk(m_ctx), m_groups(m_ctx, m_desk), m_users(m_ctx),
      m_connections(m_ctx, m_desk), m_config(m_ctx), m_simulation(m_ctx, m_desk, m_connections)
{
}

CCabinetService::~CCabinetService()
{
    // The simulation thread ends before any part it uses is destroyed.
    Stop();
}

void CCabinetService::Start()
{
    m_simulation.Start();
}

void CCabinetService::Stop()
{
    m_simulation.Stop();
}

// A lambda without captures converts to the Handler function pointer, so each table entry can hold
// it.
#define ORVO_ROUTE(part, method)                                                                             \
    [](CCabinetService& s, CRequestReader& r, const QString& u) { return s.part.method(r, u); }

const std::vector<CCabinetService::_ENDPOINT>& CCabinetService::Endpoints()
{
    // Built once on first use; the flags are bToken then bEmptyBodyOk, so login and connect need
    // no token while config and add-cabinet do.
    static const std::vector<_ENDPOINT> endpoints = {
        {"/dc-api/login", false, false, ORVO_ROUTE(m_users, Login)},
        {"/dc-api/get-slots", true, false, ORVO_ROUTE(m_connections, GetSlots)},
        {"/dc-api/connect", false, false, ORVO_ROUTE(m_connections, Connect)},
        {"/dc-api/disconnect", false, true, ORVO_ROUTE(m_connections, Disconnect)},
        {"/dc-api/query-connect-status", false, true, ORVO_ROUTE(m_connections, QueryConnectStatus)},
        {"/dc-api/query-connect-status-v2", false, true, ORVO_ROUTE(m_connections, QueryConnectStatusV2)},
        {"/dc-api/disconnect-v2", false, false, ORVO_ROUTE(m_connections, DisconnectV2)},
        {"/dc-api/query-disc-group", false, false, ORVO_ROUTE(m_groups, QueryDiscGroup)},
        {"/dc-api/cancel-oper", false, false, ORVO_ROUTE(m_desk, CancelOper)},
        {"/dc-api/force-add-disc", false, false, ORVO_ROUTE(m_desk, ForceAddDisc)},
        {"/dc-api/modify-user", true, false, ORVO_ROUTE(m_users, ModifyUser)},
        {"/dc-api/add-disc", true, false, ORVO_ROUTE(m_desk, AddDisc)},
        {"/dc-api/lend-return-disc", true, false, ORVO_ROUTE(m_groups, LendReturnDisc)},
        {"/dc-api/check-oper", true, false, ORVO_ROUTE(m_desk, CheckOper)},
        {"/dc-api/config", true, false, ORVO_ROUTE(m_config, Config)},
        {"/dc-api/test-cabinet", true, false, ORVO_ROUTE(m_connections, TestCabinet)},
        {"/dc-api/add-cabinet", true, false, ORVO_ROUTE(m_connections, AddCabinet)},
    };
    return endpoints;
}

#undef ORVO_ROUTE

QStringList CCabinetService::Paths()
{
    QStringList list;
    for (const _ENDPOINT& endpoint : Endpoints())
        list << QLatin1String(endpoint.szPath);
    return list;
}

QJsonObject CCabinetService::Handle(const QString& strPath, const QByteArray& body)
{
    const auto& endpoints = Endpoints();
    const auto it = std::find_if(endpoints.begin(), endpoints.end(),
                                 [&](const _ENDPOINT& e) { return strPath == QLatin1String(e.szPath); });
    if (it == endpoints.end())
        return Reply(ERR_NOT_FOUND, QStringLiteral("未知的命令"));

    QJsonObject obj;
    // A whitespace-only body counts as empty and leaves obj empty for the handler.
    if (body.trimmed().isEmpty()) {
        if (!it->bEmptyBodyOk)
            return Reply(ERR_BAD_JSON, QStringLiteral("请求内容为空"));
    } else {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        // Valid JSON that is not an object, such as an array, is refused too.
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return Reply(ERR_BAD_JSON, QStringLiteral("请求内容不是有效的JSON对象"));
        obj = doc.object();
    }

    // The lock is taken only after parsing; CompleteDue runs first so every command sees due
    // operations already ended.
    std::lock_guard<std::mutex> lock(m_ctx.m_mutex);
    m_desk.CompleteDue();
    QString strUser;
    // strUser stays empty for endpoints that need no token.
    if (it->bToken) {
        const QJsonValue token = obj.value(QStringLiteral("token"));
        if (!token.isString() || !m_users.UserOf(token.toString(), &strUser))
            return Reply(ERR_TOKEN, QStringLiteral("未登录或登录已失效，请重新登录"));
    }
    CRequestReader req(obj);
    return it->handler(*this, req, strUser);
}
