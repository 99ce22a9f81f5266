/*
 * Handles the cabinet connection commands. A connection is a cabinet_connect row with a guid, a
 * name and a cabinet number. Adding one also creates its slot rows in "cabinet", sized from the
 * cascade geometry kept in "dc_config". Whether a connection is online lives in the context's
 * offline set, not in the database: LinkDown marks a connection offline, while Connect, SetLink
 * and DisconnectV2 take it out of the set again. Deleting a connection only sets is_del, and the
 * lookups written here skip such rows.
 */
#include "ConnectionCommands.h"

#include "CabinetLimits.h"
#include "OperationDesk.h"
#include "RequestReader.h"
#include "ServiceErrors.h"
#include "SqlTransaction.h"

#include <QSqlQuery>
#include <QVariant>

#include <climits>

using _CONNECTION = CServiceContext::_CONNECTION;
using _GEOMETRY = CServiceContext::_GEOMETRY;

// Example: with members for indexes 0 and 2, cabinet 3 takes the index 2 entry and cabinet 2 falls
// back to index 0. With no members at all, or when layers or columns are missing or out of range,
// the default _GEOMETRY is returned unchanged.
_GEOMETRY CConnectionCommands::GeometryFor(QSqlDatabase& db, int nCabinetId)
{
    // Cabinet number n is cascade index n - 1; a cabinet without an entry of
    // its own is taken to be of the same model as the first one.
    const QJsonArray members =
        m_ctx.LoadJsonConfig(db, QStringLiteral("dc_config")).value(QStringLiteral("disccabinet")).toArray();
    QJsonObject chosen;
    for (const QJsonValue& value : members) {
        const QJsonObject member = value.toObject();
        if (chosen.isEmpty())
            chosen = member;
        if (member.value(QStringLiteral("index")).toInt(-1) == nCabinetId - 1) {
            chosen = member;
            break;
        }
    }
    _GEOMETRY geometry;
    int nLayers = 0;
    int nColumns = 0;
    if (CRequestReader::ToInt(chosen.value(QStringLiteral("layers")), 1, kMaxLayers, &nLayers) &&
        CRequestReader::ToInt(chosen.value(QStringLiteral("columns")), 1, kMaxColumns, &nColumns)) {
        geometry.nLayers = nLayers;
        geometry.nColumns = nColumns;
        // A missing or out-of-range sub_columns becomes 1, and a type that is not an integer
        // becomes 1; a sub_columns of 0 is kept as given.
        if (!CRequestReader::ToInt(chosen.value(QStringLiteral("sub_columns")), 0, kMaxSubColumns,
                                   &geometry.nSubColumns))
            geometry.nSubColumns = 1;
        if (!CRequestReader::ToInt(chosen.value(QStringLiteral("type")), INT_MIN, INT_MAX, &geometry.nType))
            geometry.nType = 1;
    }
    return geometry;
}

// Inserts one empty slot for each layer and each of geometry.Columns() positions, with row and col
// counted from 1 and a fresh guid for each slot. It stops at the first failed insert, leaving the
// earlier rows to the caller's transaction.
bool CConnectionCommands::CreateSlots(QSqlDatabase& db, const QString& strGuid, int nCabinetId,
                                      const _GEOMETRY& geometry)
{
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO cabinet (slot_guid, cabinet_guid, cabinet_id, row, col, packet_type, "
                       "putin_disc, is_full) VALUES (?, ?, ?, ?, ?, '', 0, 0)"));
    for (int row = 1; row <= geometry.nLayers; ++row) {
        for (int col = 1; col <= geometry.Columns(); ++col) {
            query.addBindValue(CServiceContext::NewGuid());
            query.addBindValue(strGuid);
            query.addBindValue(nCabinetId);
            query.addBindValue(row);
            query.addBindValue(col);
            if (!query.exec())
                return false;
        }
    }
    return true;
}

QJsonObject CConnectionCommands::GetSlots(CRequestReader&, const QString&)
{
    QSqlDatabase db = m_ctx.m_store.Database();
    QSqlQuery query(db);
    // SUM over no rows is NULL, so COALESCE makes "used" 0 when there are no live slots; a slot
    // counts as used when putin_disc is above 0, and the join leaves out slots of deleted
    // connections.
    if (!query.exec(
            QStringLiteral("SELECT COUNT(*), COALESCE(SUM(c.putin_disc > 0), 0) FROM cabinet c "
                           "JOIN cabinet_connect k ON k.connect_guid = c.cabinet_guid AND k.is_del = 0")) ||
        !query.next())
        return CServiceContext::DatabaseError();
    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("total"), query.value(0).toInt());
    reply.insert(QStringLiteral("used"), query.value(1).toInt());
    return reply;
}

QJsonObject CConnectionCommands::Connect(CRequestReader& req, const QString&)
{
    const QString strName = req.String("connect_name");
    // connect_type must be 1 or 2, connect_operator 0 to 2, and cabinet_id within the service's
    // cabinet limits.
    const int nType = req.Int("connect_type", 1, 2);
    const int nOperator = req.Int("connect_operator", 0, 2);
    const int nCabinetId = req.Int("cabinet_id", kMinCabinetId, kMaxCabinetId);
    const QString strGuid = req.OptString("connect_guid");
    const QString strUser = req.OptString("user_name");
    const bool bModify = req.OptFlag("connect_modify", false);
    if (strName.trimmed().isEmpty())
        req.Reject(QStringLiteral("光盘柜地址不能为空"));
    ORVO_CHECK_REQUEST(req);

    // The reply repeats the request, with the type under both "communcation_type" and
    // "connect_type".
    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("status"), 1);
    reply.insert(QStringLiteral("connect_name"), strName);
    reply.insert(QStringLiteral("cabinet_id"), nCabinetId);
    reply.insert(QStringLiteral("connect_guid"), strGuid);
    reply.insert(QStringLiteral("communcation_type"), nType);
    reply.insert(QStringLiteral("connect_type"), nType);
    // A test only tries the link; the simulated cabinets always answer.
    if (nOperator == 2)
        return reply;

    QSqlDatabase db = m_ctx.m_store.Database();
    QSqlQuery query(db);
    // A modification must name a live connection. This check and the conflict check below run
    // before the transaction, while Handle holds the service lock for the whole command, so no
    // other command runs between them.
    if (bModify) {
        query.prepare(QStringLiteral("SELECT 1 FROM cabinet_connect WHERE connect_guid=? AND is_del=0"));
        query.addBindValue(strGuid);
        if (!query.exec())
            return CServiceContext::DatabaseError();
        if (!query.next())
            return CServiceContext::Reply(ERR_NOT_FOUND, QStringLiteral("光盘柜连接不存在"));
        query.finish();
    }
    // When modifying, the connection's own row is excluded, so keeping its name or cabinet number
    // is not a conflict; any other live connection with the same name or number is.
    query.prepare(QStringLiteral("SELECT 1 FROM cabinet_connect WHERE is_del=0 AND connect_guid<>? "
                                 "AND (connect_name=? OR cabinet_id=?)"));
    query.addBindValue(bModify ? strGuid : CServiceContext::Text(QString()));
    query.addBindValue(strName);
    query.addBindValue(nCabinetId);
    if (!query.exec())
        return CServiceContext::DatabaseError();
    if (query.next())
        return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("当前光盘柜号/Ip地址已经被使用"));
    query.finish();

    CSqlTransaction tx(db);
    if (!tx.Begin())
        return CServiceContext::DatabaseError();
    QString strNewGuid = strGuid;
    if (bModify) {
        query.prepare(
            QStringLiteral("UPDATE cabinet_connect SET connect_name=?, connect_type=?, cabinet_id=? "
                           "WHERE connect_guid=?"));
        query.addBindValue(strName);
        query.addBindValue(nType);
        query.addBindValue(nCabinetId);
        query.addBindValue(strGuid);
        // The slots carry the cabinet number too, so they are renumbered in the same transaction;
        // their count and layout stay as they were.
        QSqlQuery slotQuery(db);
        slotQuery.prepare(QStringLiteral("UPDATE cabinet SET cabinet_id=? WHERE cabinet_guid=?"));
        slotQuery.addBindValue(nCabinetId);
        slotQuery.addBindValue(strGuid);
        if (!query.exec() || !slotQuery.exec() ||
            !m_ctx.AddLog(db, LogEvents::ConnectionModified(nCabinetId, strName), strUser))
            return CServiceContext::DatabaseError();
    } else {
        // A new connection gets a fresh guid and slots laid out by the cascade entry for its
        // cabinet number, as GeometryFor chooses it.
        strNewGuid = CServiceContext::NewGuid();
        query.prepare(QStringLiteral("INSERT INTO cabinet_connect (connect_guid, connect_name, cabinet_id, "
                                     "connect_type, create_time, is_del) VALUES (?, ?, ?, ?, ?, 0)"));
        query.addBindValue(strNewGuid);
        query.addBindValue(strName);
        query.addBindValue(nCabinetId);
        query.addBindValue(nType);
        query.addBindValue(CCabinetStore::NowText());
        if (!query.exec() || !CreateSlots(db, strNewGuid, nCabinetId, GeometryFor(db, nCabinetId)) ||
            !m_ctx.AddLog(db, LogEvents::Connected(nCabinetId, strName), strUser))
            return CServiceContext::DatabaseError();
    }
    // Every failure above returns before Commit, so nothing of the command is stored.
    if (!tx.Commit())
        return CServiceContext::DatabaseError();
    // Connecting again is how an operator brings a lost link back.
    m_ctx.m_setOffline.remove(strNewGuid);
    // The reply's connect_guid, first copied from the request, is replaced by the guid actually
    // used, which is new when adding.
    reply.insert(QStringLiteral("connect_guid"), strNewGuid);
    return reply;
}

// Does nothing for a connection already offline, so a second call neither logs nor fails
// operations again. Otherwise it marks the connection offline, logs pEvent when given and calls
// the desk's FailAt for that guid.
void CConnectionCommands::LinkDown(QSqlDatabase& db, const _CONNECTION& connection, const _LOG_EVENT* pEvent)
{
    if (!m_ctx.IsOnline(connection.strGuid))
        return;
    m_ctx.m_setOffline.insert(connection.strGuid);
    if (pEvent)
        m_ctx.AddLog(db, *pEvent, QString());
    m_desk.FailAt(connection.strGuid, QStringLiteral("光盘柜连接中断"));
}

// Takes every live connection offline without deleting any. With none, the reply is still a
// success carrying status 0. One log entry covers all of them, which is why LinkDown gets no event
// here.
QJsonObject CConnectionCommands::Disconnect(CRequestReader&, const QString&)
{
    QSqlDatabase db = m_ctx.m_store.Database();
    bool bOk = false;
    const QVector<_CONNECTION> connections = m_ctx.LiveConnections(db, &bOk);
    if (!bOk)
        return CServiceContext::DatabaseError();
    QJsonObject reply = CServiceContext::Reply();
    if (connections.isEmpty()) {
        reply.insert(QStringLiteral("error_msg"), QStringLiteral("未连接光盘柜"));
        reply.insert(QStringLiteral("status"), 0);
        return reply;
    }
    m_ctx.AddLog(db, LogEvents::AllDisconnected(), QString());
    for (const _CONNECTION& connection : connections)
        LinkDown(db, connection, nullptr);
    reply.insert(QStringLiteral("status"), 1);
    return reply;
}

// Both branches act only on a change: going offline goes through LinkDown, which ignores a link
// already offline, and coming back logs only when the link was offline; the status in the reply is
// read after the change.
QJsonObject CConnectionCommands::SetLink(int nCabinetId, bool bOnline)
{
    QSqlDatabase db = m_ctx.m_store.Database();
    bool bOk = false;
    _CONNECTION connection;
    const bool bFound = m_ctx.FindConnection(db, nCabinetId, &connection, &bOk);
    if (!bOk)
        return CServiceContext::DatabaseError();
    if (!bFound)
        return CServiceContext::Reply(ERR_NOT_FOUND, QStringLiteral("%1号光盘柜没有连接").arg(nCabinetId));
    if (!bOnline) {
        const _LOG_EVENT event = LogEvents::LinkLost(nCabinetId, connection.strName);
        LinkDown(db, connection, &event);
    } else if (!m_ctx.IsOnline(connection.strGuid)) {
        m_ctx.m_setOffline.remove(connection.strGuid);
        m_ctx.AddLog(db, LogEvents::LinkBack(nCabinetId, connection.strName), QString());
    }
    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("cabinet_id"), nCabinetId);
    reply.insert(QStringLiteral("connect_guid"), connection.strGuid);
    reply.insert(QStringLiteral("connect_name"), connection.strName);
    reply.insert(QStringLiteral("status"), m_ctx.IsOnline(connection.strGuid) ? 1 : 0);
    return reply;
}

// Lists every live connection with its current online status.
QJsonObject CConnectionCommands::Links()
{
    QSqlDatabase db = m_ctx.m_store.Database();
    bool bOk = false;
    const QVector<_CONNECTION> connections = m_ctx.LiveConnections(db, &bOk);
    if (!bOk)
        return CServiceContext::DatabaseError();
    QJsonArray list;
    for (const _CONNECTION& connection : connections) {
        QJsonObject obj;
        obj.insert(QStringLiteral("cabinet_id"), connection.nCabinetId);
        obj.insert(QStringLiteral("connect_guid"), connection.strGuid);
        obj.insert(QStringLiteral("connect_name"), connection.strName);
        obj.insert(QStringLiteral("status"), m_ctx.IsOnline(connection.strGuid) ? 1 : 0);
        list.append(obj);
    }
    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("cabinets"), list);
    return reply;
}

QJsonObject CConnectionCommands::QueryConnectStatus(CRequestReader&, const QString&)
{
    QSqlDatabase db = m_ctx.m_store.Database();
    bool bOk = false;
    const QVector<_CONNECTION> connections = m_ctx.LiveConnections(db, &bOk);
    if (!bOk)
        return CServiceContext::DatabaseError();
    QJsonObject reply = CServiceContext::Reply();
    if (connections.isEmpty()) {
        reply.insert(QStringLiteral("error_msg"), QStringLiteral("未连接光盘柜"));
        reply.insert(QStringLiteral("status"), 0);
        return reply;
    }
    // Only the first live connection is reported, in the order LiveConnections returns them.
    const _CONNECTION& first = connections.first();
    reply.insert(QStringLiteral("status"), m_ctx.IsOnline(first.strGuid) ? 1 : 0);
    reply.insert(QStringLiteral("connect_name"), first.strName);
    reply.insert(QStringLiteral("connect_type"), first.nType);
    reply.insert(QStringLiteral("connect_guid"), first.strGuid);
    reply.insert(QStringLiteral("cabinet_id"), first.nCabinetId);
    return reply;
}

QJsonObject CConnectionCommands::QueryConnectStatusV2(CRequestReader&, const QString&)
{
    QSqlDatabase db = m_ctx.m_store.Database();
    QSqlQuery query(db);
    // The LEFT JOIN keeps connections without slots, which then show total_count 0 and used_count
    // 0; rows are ordered by cabinet number, then by name.
    if (!query.exec(QStringLiteral(
            "SELECT k.connect_guid, k.connect_name, k.cabinet_id, k.connect_type, COUNT(c.slot_guid), "
            "COALESCE(SUM(c.putin_disc > 0), 0) FROM cabinet_connect k "
            "LEFT JOIN cabinet c ON c.cabinet_guid = k.connect_guid WHERE k.is_del=0 "
            "GROUP BY k.connect_guid ORDER BY k.cabinet_id, k.connect_name")))
        return CServiceContext::DatabaseError();
    QJsonArray devices;
    while (query.next()) {
        const QString strGuid = query.value(0).toString();
        QJsonObject device;
        device.insert(QStringLiteral("connect_guid"), strGuid);
        device.insert(QStringLiteral("connect_name"), query.value(1).toString());
        device.insert(QStringLiteral("cabinet_id"), query.value(2).toInt());
        device.insert(QStringLiteral("communcation_type"), query.value(3).toInt());
        device.insert(QStringLiteral("connect_type"), query.value(3).toInt());
        device.insert(QStringLiteral("total_count"), query.value(4).toInt());
        device.insert(QStringLiteral("used_count"), query.value(5).toInt());
        device.insert(QStringLiteral("status"), m_ctx.IsOnline(strGuid) ? 1 : 0);
        devices.append(device);
    }
    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("devices"), devices);
    return reply;
}

QJsonObject CConnectionCommands::DisconnectV2(CRequestReader& req, const QString&)
{
    const QString strGuid = req.String("connect_guid");
    const QString strUser = req.OptString("user_name");
    ORVO_CHECK_REQUEST(req);
    QSqlDatabase db = m_ctx.m_store.Database();
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT connect_name, cabinet_id FROM cabinet_connect WHERE connect_guid=? AND is_del=0"));
    query.addBindValue(strGuid);
    if (!query.exec())
        return CServiceContext::DatabaseError();
    if (!query.next())
        return CServiceContext::Reply(ERR_NOT_FOUND, QStringLiteral("光盘柜连接不存在"));
    const QString strName = query.value(0).toString();
    const int nCabinetId = query.value(1).toInt();
    query.finish();
    // Refused while the desk reports the connection busy; this check runs before the transaction
    // begins.
    if (m_desk.ConnectionBusy(strGuid))
        return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("光盘柜正在操作中，不能删除"));

    CSqlTransaction tx(db);
    // Only is_del is set; the slot rows stay but drop out of get-slots, whose join requires a live
    // connection.
    query.prepare(QStringLiteral("UPDATE cabinet_connect SET is_del=1 WHERE connect_guid=?"));
    query.addBindValue(strGuid);
    if (!tx.Begin() || !query.exec() ||
        !m_ctx.AddLog(db, LogEvents::ConnectionDeleted(nCabinetId, strName), strUser) || !tx.Commit())
        return CServiceContext::DatabaseError();
    // The guid is no longer live, so its offline entry is dropped.
    m_ctx.m_setOffline.remove(strGuid);
    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("status"), 1);
    return reply;
}

QJsonObject CConnectionCommands::TestCabinet(CRequestReader& req, const QString&)
{
    const int nIndex = req.Int("index", INT_MIN, INT_MAX);
    ORVO_CHECK_REQUEST(req);
    QJsonObject reply = CServiceContext::Reply();
    // Cabinet numbers 1..n answer on the simulated cascade bus.
    if (nIndex < 1 || nIndex > m_ctx.m_options.nCascadeSize) {
        reply.insert(QStringLiteral("error_msg"), QStringLiteral("序号为%1的光盘柜无应答").arg(nIndex));
        reply.insert(QStringLiteral("status"), 0);
        return reply;
    }
    QSqlDatabase db = m_ctx.m_store.Database();
    // Geometry comes from the cascade entry for that number or else the first entry, so an
    // unlisted number reports the first cabinet's model.
    const _GEOMETRY geometry = GeometryFor(db, nIndex);
    reply.insert(QStringLiteral("status"), 1);
    reply.insert(QStringLiteral("frame"), nIndex);
    reply.insert(QStringLiteral("index"), nIndex - 1);
    reply.insert(QStringLiteral("type"), geometry.nType);
    reply.insert(QStringLiteral("layers"), geometry.nLayers);
    reply.insert(QStringLiteral("columns"), geometry.nColumns);
    reply.insert(QStringLiteral("sub_columns"), geometry.nSubColumns);
    return reply;
}

QJsonObject CConnectionCommands::AddCabinet(CRequestReader& req, const QString& strCaller)
{
    // index is the zero-based cascade position; the messages and the log show it as index + 1.
    const int nIndex = req.Int("index", 0, 1000);
    const int nType = req.Int("type", INT_MIN, INT_MAX);
    const int nLayers = req.Int("layers", 1, kMaxLayers);
    const int nColumns = req.Int("columns", 1, kMaxColumns);
    const int nSubColumns = req.Int("sub_columns", 0, kMaxSubColumns);
    ORVO_CHECK_REQUEST(req);
    QSqlDatabase db = m_ctx.m_store.Database();
    if (!m_ctx.IsAdmin(db, strCaller))
        return CServiceContext::Reply(ERR_PERMISSION, QStringLiteral("非管理员不能操作该功能"));
    CSqlTransaction tx(db);
    if (!tx.Begin())
        return CServiceContext::DatabaseError();
    QJsonObject config = m_ctx.LoadJsonConfig(db, QStringLiteral("dc_config"));
    QJsonArray members = config.value(QStringLiteral("disccabinet")).toArray();
    // Two entries may not share an index.
    for (const QJsonValue& value : qAsConst(members)) {
        if (value.toObject().value(QStringLiteral("index")).toInt(-1) == nIndex)
            return CServiceContext::Reply(ERR_CONFLICT,
                                          QStringLiteral("%1号光盘柜已在级联中").arg(nIndex + 1));
    }
    QJsonObject member;
    member.insert(QStringLiteral("index"), nIndex);
    member.insert(QStringLiteral("type"), nType);
    member.insert(QStringLiteral("layers"), nLayers);
    member.insert(QStringLiteral("columns"), nColumns);
    member.insert(QStringLiteral("sub_columns"), nSubColumns);
    // Finds the first entry whose index is not smaller, keeping the list sorted: with indexes 0
    // and 2 present, index 1 goes in at position 1. Entries without an index count as 0 here.
    int nAt = 0;
    while (nAt < members.size() && members.at(nAt).toObject().value(QStringLiteral("index")).toInt() < nIndex)
        ++nAt;
    members.insert(nAt, member);
    config.insert(QStringLiteral("disccabinet"), members);
    // The log counts columns times sub_columns, taking sub_columns as at least 1: 10 columns with
    // 0 or 1 sub_columns give 10, and with 3 give 30. Only the configuration changes; slots follow
    // this entry when Connect later adds a connection for cabinet number index + 1.
    if (!m_ctx.SaveJsonConfig(db, QStringLiteral("dc_config"), config) ||
        !m_ctx.AddLog(db, LogEvents::CascadeAdded(nIndex + 1, nLayers, nColumns * qMax(1, nSubColumns)),
                      strCaller) ||
        !tx.Commit())
        return CServiceContext::DatabaseError();
    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("status"), 1);
    return reply;
}
