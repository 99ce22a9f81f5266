/*
 * Keeps the in-memory operations (put in, take out, return) in m_ctx.m_mapOperation, keyed by
 * group id, from start to end. AddDisc and CGroupCommands::LendReturnDisc build an _OPERATION and
 * call Start, which stores it with status 1 and an optional due time. An operation ends through
 * CancelOper (4), ForceAddDisc (2, forced), CompleteDue once its due time passes, or FailAt when
 * its connection goes down. Finish writes the tables for status 2 through WritePutIn or WriteLend,
 * and only logs the other outcomes. Ended operations stay for CheckOper to poll until Prune drops
 * them an hour later.
 */
#include "OperationDesk.h"

#include "GroupCommands.h"
#include "RequestReader.h"
#include "ServiceErrors.h"
#include "SqlTransaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

using Clock = CServiceContext::Clock;
using _OPERATION = CServiceContext::_OPERATION;

// For status 2, the success log is written inside the write's transaction. If the write fails, the
// status becomes 3 and a failure is logged instead. Other statuses are only logged, with strActor
// as the user, or the operation's user when strActor is empty.
void COperationDesk::Finish(_OPERATION& op, int nStatus, const QString& strActor, bool bForced,
                            const QString& strReason)
{
    QSqlDatabase db = m_ctx.m_store.Database();
    if (nStatus == 2) {
        QString error;
        const bool bOk = op.nOperation == 1 ? WritePutIn(db, op, bForced, &error)
                                            : CGroupCommands::WriteLend(m_ctx, db, op, &error);
        if (!bOk) {
            // The downgrade lets pollers of check-oper see the failure, and lets ForceAddDisc
            // detect it.
            nStatus = 3;
            m_ctx.AddLog(db,
                         LogEvents::OperationEnded(op.nOperation, op.strGroupName, 3,
                                                   QStringLiteral("数据库写入失败")),
                         op.strUser, op.strGroupId, op.strGroupName);
            qWarning("operation of group %s failed to write: %s", qPrintable(op.strGroupId),
                     qPrintable(error));
        }
    } else {
        m_ctx.AddLog(db, LogEvents::OperationEnded(op.nOperation, op.strGroupName, nStatus, strReason),
                     strActor.isEmpty() ? op.strUser : strActor, op.strGroupId, op.strGroupName);
    }
    // Status and end time are set on every path; Prune uses the end time.
    op.nStatus = nStatus;
    op.finished = Clock::now();
}

// Runs one transaction covering the group row, the disc and keyword rows, the positions, the slot
// fill and the log. Any failing step returns before Commit.
bool COperationDesk::WritePutIn(QSqlDatabase& db, const _OPERATION& op, bool bForced, QString* pError)
{
    CSqlTransaction tx(db);
    if (!tx.Begin(pError))
        return false;
    const QJsonObject& req = op.request;
    const QString strPacketType = req.value(QStringLiteral("packet_type")).toString();
    // The capacity per box comes from the packet type's configuration and decides the is_full
    // state below.
    const int nCapacity = m_ctx.Capacity(db, strPacketType);
    int nDiscTotal = 0;
    for (int n : op.vecDiscs)
        nDiscTotal += n;

    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO disc_group (group_id, sn, name, user, time, packet_type, disc_count, "
                       "slot_count, lend_status, lend_user, lend_time, lend_days, is_del) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, '', '', 30, 0)"));
    query.addBindValue(op.strGroupId);
    query.addBindValue(CServiceContext::Text(req.value(QStringLiteral("group_sn")).toString()));
    query.addBindValue(CServiceContext::Text(op.strGroupName));
    query.addBindValue(CServiceContext::Text(op.strUser));
    query.addBindValue(CCabinetStore::NowText());
    query.addBindValue(strPacketType);
    query.addBindValue(nDiscTotal);
    // Stores the number of slots actually chosen, not the slot_count the request asked for.
    query.addBindValue(op.vecSlots.size());
    if (!query.exec()) {
        *pError = query.lastError().text();
        return false;
    }

    QSqlQuery disc(db);
    disc.prepare(
        QStringLiteral("INSERT INTO disc (disc_id, group_id, disc_count, is_del) VALUES (?, ?, ?, 0)"));
    QSqlQuery keyword(db);
    keyword.prepare(QStringLiteral("INSERT OR REPLACE INTO keyword (disc_id, identifier, text, is_del) "
                                   "VALUES (?, ?, ?, 0)"));
    const QJsonArray discs = req.value(QStringLiteral("discs")).toArray();
    for (const QJsonValue& value : discs) {
        const QJsonObject obj = value.toObject();
        // Each disc gets a fresh id, and its keywords are bound to that id.
        const QString strDiscId = CServiceContext::NewGuid();
        disc.addBindValue(strDiscId);
        disc.addBindValue(op.strGroupId);
        // disc_count was range-checked (1..10000) in AddDisc, like the keywords.
        disc.addBindValue(obj.value(QStringLiteral("disc_count")).toInt());
        if (!disc.exec()) {
            *pError = disc.lastError().text();
            return false;
        }
        const QJsonArray keywords = obj.value(QStringLiteral("keywords")).toArray();
        for (const QJsonValue& kw : keywords) {
            keyword.addBindValue(strDiscId);
            keyword.addBindValue(kw.toObject().value(QStringLiteral("identifier")).toString());
            keyword.addBindValue(
                CServiceContext::Text(kw.toObject().value(QStringLiteral("text")).toString()));
            if (!keyword.exec()) {
                *pError = keyword.lastError().text();
                return false;
            }
        }
    }

    QSqlQuery position(db);
    position.prepare(
        QStringLiteral("INSERT INTO cabinet_position (disc_group_id, slot_guid, disc_total, is_del) "
                       "VALUES (?, ?, ?, 0)"));
    QSqlQuery slot(db);
    slot.prepare(QStringLiteral("SELECT putin_disc FROM cabinet WHERE slot_guid=?"));
    QSqlQuery fill(db);
    fill.prepare(
        QStringLiteral("UPDATE cabinet SET putin_disc=?, packet_type=?, is_full=? WHERE slot_guid=?"));
    // vecSlots and vecDiscs are parallel arrays, filled together in AddDisc.
    for (int i = 0; i < op.vecSlots.size(); ++i) {
        const QString& strSlot = op.vecSlots.at(i).strSlotGuid;
        position.addBindValue(op.strGroupId);
        position.addBindValue(strSlot);
        position.addBindValue(op.vecDiscs.at(i));
        slot.addBindValue(strSlot);
        // A slot with no cabinet row makes slot.next() fail, and the whole put-in fails.
        if (!position.exec() || !slot.exec() || !slot.next()) {
            *pError = QStringLiteral("slot %1: %2").arg(strSlot, position.lastError().text());
            return false;
        }
        // Counted from the stored state: a correction made meanwhile is kept.
        const int nPutin = qMax(0, slot.value(0).toInt()) + op.vecDiscs.at(i);
        slot.finish();
        fill.addBindValue(nPutin);
        fill.addBindValue(strPacketType);
        // FillState turns the new count and the capacity into the is_full value.
        fill.addBindValue(CSlotAllocator::FillState(nPutin, nCapacity));
        fill.addBindValue(strSlot);
        if (!fill.exec()) {
            *pError = fill.lastError().text();
            return false;
        }
    }
    // The success log commits together with the data.
    if (!m_ctx.AddLog(
            db, LogEvents::PutInDone(op.strGroupName, nDiscTotal, op.nCabinetId, op.vecSlots.size(), bForced),
            op.strUser, op.strGroupId, op.strGroupName)) {
        *pError = QStringLiteral("sys_log");
        return false;
    }
    return tx.Commit(pError);
}

// Running timed operations whose due time has passed end with the configured nCompleteStatus,
// acting as their own user.
void COperationDesk::CompleteDue()
{
    const Clock::time_point now = Clock::now();
    for (auto& entry : m_ctx.m_mapOperation) {
        _OPERATION& op = entry.second;
        // An operation finished here leaves status 1 and is not touched again.
        if (op.nStatus == 1 && op.bTimed && op.due <= now)
            Finish(op, m_ctx.m_options.nCompleteStatus, op.strUser, false);
    }
}

// Reports the earliest due time among running timed operations. Returns false when there is none
// and leaves *pWhen untouched.
bool COperationDesk::NextDue(Clock::time_point* pWhen) const
{
    bool bAny = false;
    for (const auto& entry : m_ctx.m_mapOperation) {
        const _OPERATION& op = entry.second;
        if (op.nStatus == 1 && op.bTimed && (!bAny || op.due < *pWhen)) {
            *pWhen = op.due;
            bAny = true;
        }
    }
    return bAny;
}

// Every running operation on that connection fails, with strReason appended to its failure log.
void COperationDesk::FailAt(const QString& strConnectGuid, const QString& strReason)
{
    for (auto& entry : m_ctx.m_mapOperation) {
        if (entry.second.nStatus == 1 && entry.second.strConnectGuid == strConnectGuid)
            Finish(entry.second, 3, entry.second.strUser, false, strReason);
    }
}

void COperationDesk::Prune()
{
    // Ended operations stay to be polled for an hour.
    const Clock::time_point limit = Clock::now() - std::chrono::hours(1);
    for (auto it = m_ctx.m_mapOperation.begin(); it != m_ctx.m_mapOperation.end();) {
        // Running operations are kept however old they are.
        if (it->second.nStatus != 1 && it->second.finished < limit)
            it = m_ctx.m_mapOperation.erase(it);
        else
            ++it;
    }
}

// Only running put-ins reserve slots, so two concurrent put-ins cannot choose the same slot;
// take-outs and returns reserve nothing.
QSet<QString> COperationDesk::ReservedSlots() const
{
    QSet<QString> set;
    for (const auto& entry : m_ctx.m_mapOperation) {
        if (entry.second.nStatus == 1 && entry.second.nOperation == 1) {
            for (const _SLOT_STATE& slot : entry.second.vecSlots)
                set.insert(slot.strSlotGuid);
        }
    }
    return set;
}

bool COperationDesk::ConnectionBusy(const QString& strConnectGuid) const
{
    return std::any_of(m_ctx.m_mapOperation.begin(), m_ctx.m_mapOperation.end(), [&](const auto& entry) {
        // Tells whether any running operation uses that connection.
        return entry.second.nStatus == 1 && entry.second.strConnectGuid == strConnectGuid;
    });
}

_OPERATION* COperationDesk::Running(const QString& strGroupId)
{
    const auto it = m_ctx.m_mapOperation.find(strGroupId);
    // The pointer points into the map and stays valid only until that entry is erased, for example
    // by Prune.
    return it != m_ctx.m_mapOperation.end() && it->second.nStatus == 1 ? &it->second : nullptr;
}

QJsonObject COperationDesk::Start(_OPERATION& op)
{
    // An nCompleteAfterMs of 0 or less means no automatic completion; the due time is still
    // computed but ignored.
    op.bTimed = m_ctx.m_options.nCompleteAfterMs > 0;
    op.due = Clock::now() + std::chrono::milliseconds(m_ctx.m_options.nCompleteAfterMs);
    // Pruning first keeps the map from growing. The assignment then replaces any ended operation
    // of the same group.
    Prune();
    m_ctx.m_mapOperation[op.strGroupId] = op;
    // Wakes threads waiting on the context's condition variable.
    m_ctx.m_cv.notify_all();

    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("group_id"), op.strGroupId);
    reply.insert(QStringLiteral("pos"), op.arrPos);
    reply.insert(QStringLiteral("connect_name"), op.strConnectName);
    reply.insert(QStringLiteral("status"), 1);
    return reply;
}

QJsonObject COperationDesk::AddDisc(CRequestReader& req, const QString&)
{
    const QString strGroupId = req.String("group_id");
    const QString strGroupName = req.String("group_name");
    // group_sn must be present, but its value is read later from the stored request in WritePutIn.
    req.String("group_sn");
    const QString strPacketType = req.String("packet_type");
    const QString strUser = req.String("user");
    const int nSlotCount = req.Int("slot_count", 1, 100000);
    const int nMerge = req.Int("merge_position", 0, 1);
    const QJsonArray discs = req.Array("discs");
    ORVO_CHECK_REQUEST(req);
    // Rejects an id that is blank after trimming or longer than 128 characters.
    if (strGroupId.trimmed().isEmpty() || strGroupId.size() > 128)
        return CServiceContext::Reply(ERR_BAD_VALUE, QStringLiteral("光盘组编号无效"));
    if (discs.isEmpty())
        return CServiceContext::Reply(ERR_BAD_VALUE, QStringLiteral("光盘组中没有光盘"));
    int nDiscs = 0;
    // The first bad disc ends the check with its index. For example, discs[2] with disc_count 0
    // gives ERR_BAD_FIELD naming discs[2].disc_count.
    for (int i = 0; i < discs.size(); ++i) {
        const QString strWhere = QStringLiteral("discs[%1]").arg(i);
        const QJsonObject disc = discs.at(i).toObject();
        int nCount = 0;
        if (!discs.at(i).isObject() || !disc.value(QStringLiteral("keywords")).isArray())
            return CServiceContext::Reply(ERR_BAD_FIELD, QStringLiteral("字段类型错误：%1").arg(strWhere));
        if (!CRequestReader::ToInt(disc.value(QStringLiteral("disc_count")), 1, 10000, &nCount))
            return CServiceContext::Reply(ERR_BAD_FIELD,
                                          QStringLiteral("字段类型错误：%1.disc_count").arg(strWhere));
        nDiscs += nCount;
        const QJsonArray keywords = disc.value(QStringLiteral("keywords")).toArray();
        for (const QJsonValue& keyword : keywords) {
            const QJsonObject kw = keyword.toObject();
            // Each keyword needs a string text and a non-empty string identifier.
            if (!kw.value(QStringLiteral("identifier")).isString() ||
                !kw.value(QStringLiteral("text")).isString() ||
                kw.value(QStringLiteral("identifier")).toString().isEmpty())
                return CServiceContext::Reply(ERR_BAD_FIELD,
                                              QStringLiteral("字段类型错误：%1.keywords").arg(strWhere));
        }
    }

    QSqlDatabase db = m_ctx.m_store.Database();
    const int nCapacity = m_ctx.Capacity(db, strPacketType);
    // A packet type that is not configured gives a capacity of 0 or less.
    if (nCapacity <= 0)
        return CServiceContext::Reply(ERR_BAD_VALUE,
                                      QStringLiteral("未配置的光盘盒类型：%1").arg(strPacketType));
    QSqlQuery query(db);
    // The check ignores is_del, so even the id of a deleted group counts as existing.
    query.prepare(QStringLiteral("SELECT 1 FROM disc_group WHERE group_id=?"));
    query.addBindValue(strGroupId);
    if (!query.exec())
        return CServiceContext::DatabaseError();
    if (query.next())
        return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("光盘组已存在"));
    query.finish();
    // Catches a put-in of the same group that is still running and not yet written.
    if (Running(strGroupId))
        return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("该光盘组正在操作中"));

    CSlotAllocator::_REQUEST alloc;
    alloc.strPacketType = strPacketType;
    alloc.nCapacity = nCapacity;
    alloc.nDiscs = nDiscs;
    alloc.nSlotCount = nSlotCount;
    alloc.bMerge = nMerge != 0;
    // first_merge_disc defaults to 1 when it is missing.
    alloc.bFirstMerge = m_ctx.LoadJsonConfig(db, QStringLiteral("sys_config"))
                            .value(QStringLiteral("first_merge_disc"))
                            .toInt(1) != 0;

    bool bOk = false;
    const QVector<CServiceContext::_CONNECTION> connections = m_ctx.LiveConnections(db, &bOk);
    if (!bOk)
        return CServiceContext::DatabaseError();
    // Reserved slots are left out of each cabinet's list, so Allocate never sees them.
    const QSet<QString> reserved = ReservedSlots();
    bool bOnline = false;
    _OPERATION op;
    QSqlQuery slotQuery(db);
    slotQuery.prepare(QStringLiteral("SELECT slot_guid, row, col, packet_type, putin_disc FROM cabinet "
                                     "WHERE cabinet_guid=? ORDER BY row, col"));
    // The whole group goes into one cabinet, the first online one that can take it.
    for (const CServiceContext::_CONNECTION& connection : connections) {
        // Offline cabinets are skipped. bOnline tells "no cabinet online" apart from "no cabinet
        // has room".
        if (!m_ctx.IsOnline(connection.strGuid))
            continue;
        bOnline = true;
        // The prepared query is reused for each cabinet by binding a new guid.
        slotQuery.addBindValue(connection.strGuid);
        if (!slotQuery.exec())
            return CServiceContext::DatabaseError();
        QVector<_SLOT_STATE> vecSlots;
        while (slotQuery.next()) {
            if (!reserved.contains(slotQuery.value(0).toString()))
                vecSlots << _SLOT_STATE{slotQuery.value(0).toString(), slotQuery.value(1).toInt(),
                                        slotQuery.value(2).toInt(), slotQuery.value(3).toString(),
                                        slotQuery.value(4).toInt()};
        }
        // Allocate returns indexes into vecSlots with a disc count each; an empty result means
        // this cabinet cannot take the whole group.
        const QVector<_SLOT_ALLOC> chosen = CSlotAllocator::Allocate(vecSlots, alloc);
        if (chosen.isEmpty())
            continue;
        for (const _SLOT_ALLOC& a : chosen) {
            op.vecSlots << vecSlots.at(a.nSlot);
            op.vecDiscs << a.nDiscs;
            QJsonObject pos;
            pos.insert(QStringLiteral("cabinet"), connection.nCabinetId);
            pos.insert(QStringLiteral("row"), vecSlots.at(a.nSlot).nRow);
            pos.insert(QStringLiteral("column"), vecSlots.at(a.nSlot).nCol);
            op.arrPos.append(pos);
        }
        op.strConnectGuid = connection.strGuid;
        op.strConnectName = connection.strName;
        op.nCabinetId = connection.nCabinetId;
        // Stops at the first cabinet that fits; later cabinets are not tried.
        break;
    }
    if (!bOnline)
        return CServiceContext::Reply(ERR_OFFLINE, QStringLiteral("光盘柜未连接"));
    if (op.vecSlots.isEmpty())
        return CServiceContext::Reply(ERR_NO_SLOT, QStringLiteral("空闲盘仓不足"));

    op.strGroupId = strGroupId;
    op.strGroupName = strGroupName;
    op.strUser = strUser;
    op.nOperation = 1;
    // The whole request is kept, and WritePutIn reads packet_type, group_sn and discs from it.
    op.request = req.Object();
    return Start(op);
}

QJsonObject COperationDesk::CheckOper(CRequestReader& req, const QString&)
{
    const QString strGroupId = req.String("group_id");
    const int nOperation = req.Int("operation", 1, 3);
    ORVO_CHECK_REQUEST(req);
    // Also finds ended operations that have not been pruned yet, so a finished status can still be
    // polled.
    const auto it = m_ctx.m_mapOperation.find(strGroupId);
    if (it == m_ctx.m_mapOperation.end())
        return CServiceContext::Reply(ERR_NOT_FOUND, QStringLiteral("该光盘组没有操作"));
    // The operation type asked for must match the stored one.
    if (it->second.nOperation != nOperation)
        return CServiceContext::Reply(ERR_BAD_VALUE, QStringLiteral("操作类型不符"));
    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("group_id"), strGroupId);
    reply.insert(QStringLiteral("operation"), nOperation);
    reply.insert(QStringLiteral("status"), it->second.nStatus);
    return reply;
}

QJsonObject COperationDesk::CancelOper(CRequestReader& req, const QString&)
{
    const QString strGroupId = req.String("group_id");
    const QString strUser = req.OptString("user");
    ORVO_CHECK_REQUEST(req);
    const auto it = m_ctx.m_mapOperation.find(strGroupId);
    if (it == m_ctx.m_mapOperation.end())
        return CServiceContext::Reply(ERR_NOT_FOUND, QStringLiteral("该光盘组没有操作"));
    if (it->second.nStatus != 1)
        return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("操作已结束"));
    // An empty user makes Finish log the cancel under the operation's own user.
    Finish(it->second, 4, strUser, false);
    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("status"), 4);
    return reply;
}

QJsonObject COperationDesk::ForceAddDisc(CRequestReader& req, const QString&)
{
    const QString strGroupId = req.String("group_id");
    const QString strUser = req.OptString("user");
    ORVO_CHECK_REQUEST(req);
    const auto it = m_ctx.m_mapOperation.find(strGroupId);
    if (it == m_ctx.m_mapOperation.end())
        return CServiceContext::Reply(ERR_NOT_FOUND, QStringLiteral("该光盘组没有操作"));
    if (it->second.nStatus != 1)
        return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("操作已结束"));
    // A forced put-in writes the data now. If Finish turned the status into 3, a database error is
    // answered and the operation stays ended as failed.
    Finish(it->second, 2, strUser, true);
    if (it->second.nStatus != 2)
        return CServiceContext::DatabaseError();
    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("status"), 2);
    return reply;
}
