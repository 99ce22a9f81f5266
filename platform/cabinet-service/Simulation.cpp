/*
 * Carries out what the simulated cabinets do, under the context's mutex shared with the command
 * handlers. A background thread started by Start loops in Run: it ends operations whose time is up
 * through the operation desk, then sleeps on the context's condition variable until the next due
 * time or a notification. The tester's requests (press, list of operations, cabinet link up or
 * down) take the same lock. Each first lets the desk end whatever is overdue, so replies never
 * show an operation that should already have ended by itself.
 */
#include "Simulation.h"

#include "ConnectionCommands.h"
#include "OperationDesk.h"
#include "RequestReader.h"
#include "ServiceErrors.h"

#include <QJsonDocument>

#include <climits>

namespace {

// False for unparsable text and for valid JSON whose top level is an array or a scalar.
bool ParseObject(const QByteArray& body, QJsonObject* pObj)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *pObj = doc.object();
    return true;
}

QJsonObject BadJson()
{
    return CServiceContext::Reply(ERR_BAD_JSON, QStringLiteral("请求内容不是有效的JSON对象"));
}

} // namespace

// Stops and joins the thread, so Run never outlives the objects it refers to.
CSimulation::~CSimulation()
{
    Stop();
}

// A second Start while the thread runs does nothing. m_bStop is reset so a Start after Stop runs
// the loop again.
void CSimulation::Start()
{
    std::lock_guard<std::mutex> lock(m_ctx.m_mutex);
    if (m_thread.joinable())
        return;
    m_bStop = false;
    m_thread = std::thread(&CSimulation::Run, this);
}

// The flag is set under the mutex so that Run, which checks it while holding the lock, cannot miss
// it between its check and its wait. The join happens after the lock is released because Run needs
// the lock to leave its wait.
void CSimulation::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_ctx.m_mutex);
        m_bStop = true;
    }
    m_ctx.m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// The lock is held except while waiting, so completions never run at the same time as a request
// handler. A wakeup from any notification just repeats the loop and recomputes the next due time.
void CSimulation::Run()
{
    std::unique_lock<std::mutex> lock(m_ctx.m_mutex);
    while (!m_bStop) {
        m_desk.CompleteDue();
        CServiceContext::Clock::time_point next;
        if (m_desk.NextDue(&next))
            m_ctx.m_cv.wait_until(lock, next);
        else
            m_ctx.m_cv.wait(lock);
    }
}

// An operation counts as still under way only with status 1. An overdue one has just been ended by
// CompleteDue, so a late press gets the conflict reply instead of overriding it.
QJsonObject CSimulation::Press(const QByteArray& body)
{
    QJsonObject obj;
    if (!ParseObject(body, &obj))
        return BadJson();
    CRequestReader req(obj);
    const QString strGroupId = req.String("group_id");
    const int nStatus = req.Int("status", 2, 4);
    ORVO_CHECK_REQUEST(req);

    std::lock_guard<std::mutex> lock(m_ctx.m_mutex);
    m_desk.CompleteDue();
    const auto it = m_ctx.m_mapOperation.find(strGroupId);
    if (it == m_ctx.m_mapOperation.end())
        return CServiceContext::Reply(ERR_NOT_FOUND, QStringLiteral("该光盘组没有操作"));
    if (it->second.nStatus != 1)
        return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("操作已结束"));
    // The operation is ended in the name of the user who started it. The reply reports the status
    // the desk left on it.
    m_desk.Finish(it->second, nStatus, it->second.strUser, false);
    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("status"), it->second.nStatus);
    return reply;
}

QJsonObject CSimulation::Operations()
{
    std::lock_guard<std::mutex> lock(m_ctx.m_mutex);
    m_desk.CompleteDue();
    QJsonArray list;
    for (const auto& entry : m_ctx.m_mapOperation) {
        const CServiceContext::_OPERATION& op = entry.second;
        QJsonObject obj;
        obj.insert(QStringLiteral("group_id"), op.strGroupId);
        obj.insert(QStringLiteral("group_name"), op.strGroupName);
        obj.insert(QStringLiteral("operation"), op.nOperation);
        obj.insert(QStringLiteral("status"), op.nStatus);
        obj.insert(QStringLiteral("user"), op.strUser);
        obj.insert(QStringLiteral("connect_name"), op.strConnectName);
        obj.insert(QStringLiteral("pos"), op.arrPos);
        list.append(obj);
    }
    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("operations"), list);
    return reply;
}

// OptFlag alone would treat a missing "online" as true; the explicit Has check makes the key
// mandatory. It runs only when the reader is still fine, so an earlier field error is the one
// reported. Any integer is accepted as cabinet_id, and SetLink judges it.
QJsonObject CSimulation::SetCabinet(const QByteArray& body)
{
    QJsonObject obj;
    if (!ParseObject(body, &obj))
        return BadJson();
    CRequestReader req(obj);
    const int nCabinetId = req.Int("cabinet_id", INT_MIN, INT_MAX);
    const bool bOnline = req.OptFlag("online", true);
    if (req.Ok() && !req.Has("online"))
        req.Reject(QStringLiteral("缺少字段：online"));
    ORVO_CHECK_REQUEST(req);
    return SetCabinet(nCabinetId, bOnline);
}

QJsonObject CSimulation::SetCabinet(int nCabinetId, bool bOnline)
{
    std::lock_guard<std::mutex> lock(m_ctx.m_mutex);
    m_desk.CompleteDue();
    return m_connections.SetLink(nCabinetId, bOnline);
}

QJsonObject CSimulation::Cabinets()
{
    std::lock_guard<std::mutex> lock(m_ctx.m_mutex);
    return m_connections.Links();
}
