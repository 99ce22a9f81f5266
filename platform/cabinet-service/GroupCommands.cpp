/*
 * Answers query-disc-group and lend-return-disc from the disc_group, cabinet_position, cabinet and
 * cabinet_connect tables. LendReturnDisc checks the group's lend state, asks the desk whether an
 * operation is running and checks its cabinet's connection. It then hands an _OPERATION to
 * COperationDesk::Start. The table changes happen later, when the desk finishes the operation with
 * status 2 and calls WriteLend. Both commands use PositionsOf for the reply's "pos" list and for
 * the connection of the group's cabinet.
 */
#include "GroupCommands.h"

#include "OperationDesk.h"
#include "RequestReader.h"
#include "ServiceErrors.h"
#include "SqlTransaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// Returns one entry per non-deleted position, ordered by position id. The LEFT JOIN keeps a
// cabinet that has no connection row, and such a row gives null connect_name and is_del.
QJsonArray CGroupCommands::PositionsOf(QSqlDatabase& db, const QString& strGroupId,
                                       CServiceContext::_CONNECTION* pConnection)
{
    QJsonArray pos;
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT c.cabinet_id, c.row, c.col, c.cabinet_guid, k.connect_name, k.is_del FROM cabinet_position p "
        "JOIN cabinet c ON c.slot_guid = p.slot_guid LEFT JOIN cabinet_connect k ON k.connect_guid = "
        "c.cabinet_guid "
        "WHERE p.disc_group_id=? AND p.is_del=0 ORDER BY p.id"));
    query.addBindValue(strGroupId);
    query.exec();
    while (query.next()) {
        QJsonObject one;
        one.insert(QStringLiteral("cabinet"), query.value(0).toInt());
        one.insert(QStringLiteral("row"), query.value(1).toInt());
        one.insert(QStringLiteral("column"), query.value(2).toInt());
        pos.append(one);
        // Each row overwrites *pConnection, so it ends up with the last position's cabinet; with
        // no rows it keeps its defaults.
        if (pConnection) {
            pConnection->nCabinetId = query.value(0).toInt();
            pConnection->strGuid = query.value(3).toString();
            pConnection->strName = query.value(4).toString();
            // A null is_del (no connection row) or a nonzero is_del both count as not live.
            pConnection->bLive = !query.value(5).isNull() && query.value(5).toInt() == 0;
        }
    }
    return pos;
}

bool CGroupCommands::WriteLend(CServiceContext& ctx, QSqlDatabase& db, const CServiceContext::_OPERATION& op,
                               QString* pError)
{
    CSqlTransaction tx(db);
    if (!tx.Begin(pError))
        return false;
    QSqlQuery query(db);
    // Operation 2 is a take-out; anything else here is a return.
    if (op.nOperation == 2) {
        query.prepare(
            QStringLiteral("UPDATE disc_group SET lend_status=1, lend_user=?, lend_time=?, lend_days=? "
                           "WHERE group_id=? AND is_del=0 AND lend_status=0"));
        query.addBindValue(CServiceContext::Text(op.strUser));
        query.addBindValue(CCabinetStore::NowText());
        query.addBindValue(op.nLendDays);
    } else {
        query.prepare(QStringLiteral("UPDATE disc_group SET lend_status=0, lend_user='', lend_time='' "
                                     "WHERE group_id=? AND is_del=0 AND lend_status=1"));
    }
    query.addBindValue(op.strGroupId);
    // The WHERE clause requires the previous lend_status. If another request changed the group
    // since it was checked, no row is affected, and the function returns before Commit.
    if (!query.exec() || query.numRowsAffected() != 1) {
        *pError = query.lastError().isValid() ? query.lastError().text()
                                              : QStringLiteral("group changed meanwhile");
        return false;
    }
    const _LOG_EVENT event = op.nOperation == 2 ? LogEvents::LendDone(op.strGroupName, op.nLendDays)
                                                : LogEvents::ReturnDone(op.strGroupName);
    // The log row is written in the same transaction, so the lend change and its log commit
    // together.
    if (!ctx.AddLog(db, event, op.strUser, op.strGroupId, op.strGroupName)) {
        *pError = QStringLiteral("sys_log");
        return false;
    }
    return tx.Commit(pError);
}

QJsonObject CGroupCommands::QueryDiscGroup(CRequestReader& req, const QString&)
{
    const QString strGroupId = req.String("groupId");
    ORVO_CHECK_REQUEST(req);
    QSqlDatabase db = m_ctx.m_store.Database();
    QSqlQuery query(db);
    // Deleted groups are treated as absent.
    query.prepare(QStringLiteral("SELECT name, lend_status FROM disc_group WHERE group_id=? AND is_del=0"));
    query.addBindValue(strGroupId);
    if (!query.exec())
        return CServiceContext::DatabaseError();
    if (!query.next())
        return CServiceContext::Reply(ERR_NOT_FOUND, QStringLiteral("光盘组不存在"));
    QJsonObject reply = CServiceContext::Reply();
    // The status is always 1 here.
    reply.insert(QStringLiteral("status"), 1);
    reply.insert(QStringLiteral("group_id"), strGroupId);
    reply.insert(QStringLiteral("group_name"), query.value(0).toString());
    reply.insert(QStringLiteral("lend_status"), query.value(1).toInt());
    // Releases this query before PositionsOf runs another on the same connection.
    query.finish();
    CServiceContext::_CONNECTION connection;
    reply.insert(QStringLiteral("pos"), PositionsOf(db, strGroupId, &connection));
    // Stays empty when the group has no positions.
    reply.insert(QStringLiteral("connect_name"), connection.strName);
    return reply;
}

QJsonObject CGroupCommands::LendReturnDisc(CRequestReader& req, const QString&)
{
    const QString strGroupId = req.String("group_id");
    // Only 2 (take out) and 3 (return) are accepted; put-in starts through
    // COperationDesk::AddDisc.
    const int nOperation = req.Int("operation", 2, 3);
    const QString strUser = req.String("user");
    // A take-out requires lend_days in 1..36500. A return accepts it as optional with a default of
    // 30, but the return branch of WriteLend does not write it.
    const int nLendDays =
        nOperation == 2 ? req.Int("lend_days", 1, 36500) : req.OptInt("lend_days", 30, 0, 36500);
    ORVO_CHECK_REQUEST(req);

    QSqlDatabase db = m_ctx.m_store.Database();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT name, lend_status FROM disc_group WHERE group_id=? AND is_del=0"));
    query.addBindValue(strGroupId);
    if (!query.exec())
        return CServiceContext::DatabaseError();
    if (!query.next())
        return CServiceContext::Reply(ERR_NOT_FOUND, QStringLiteral("光盘组不存在"));
    const QString strGroupName = query.value(0).toString();
    const int nLendStatus = query.value(1).toInt();
    query.finish();
    // A take-out needs lend_status 0 and a return needs 1; the same condition is checked again in
    // WriteLend.
    if (nOperation == 2 && nLendStatus != 0)
        return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("光盘组已出库"));
    if (nOperation == 3 && nLendStatus != 1)
        return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("光盘组未出库"));
    // Only one running operation per group id is allowed.
    if (m_desk.Running(strGroupId))
        return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("该光盘组正在操作中"));

    CServiceContext::_CONNECTION connection;
    CServiceContext::_OPERATION op;
    op.arrPos = PositionsOf(db, strGroupId, &connection);
    // A group with no positions skips the online check and starts with empty connection fields.
    if (!op.arrPos.isEmpty() && (!connection.bLive || !m_ctx.IsOnline(connection.strGuid)))
        return CServiceContext::Reply(ERR_OFFLINE, QStringLiteral("光盘组所在光盘柜未连接"));
    op.strGroupId = strGroupId;
    op.strGroupName = strGroupName;
    op.strUser = strUser;
    op.nOperation = nOperation;
    op.nLendDays = nLendDays;
    op.strConnectGuid = connection.strGuid;
    op.strConnectName = connection.strName;
    op.nCabinetId = connection.nCabinetId;
    // The reply comes from Start; the operation stays at status 1 until the desk finishes it.
    return m_desk.Start(op);
}
