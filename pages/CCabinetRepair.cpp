/*
 * Makes the cabinet tables agree with the disc groups, and corrects one slot on demand. RepairData
 * runs two passes in one transaction. The first marks as deleted every live position whose disc
 * group is missing or deleted. The second recomputes the fill state and disc count of each slot
 * that holds discs in a connected cabinet, using the positions still live. The second pass reads
 * what the first one wrote, so their order matters. Every step reports its failure through pError,
 * and any failure rolls back the whole transaction.
 */
#include "pages/CCabinetRepair.h"

#include "config/CabinetDb.h"
#include "config/GlobalConfig.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"
#include "sdk/SqlHelper.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <functional>

namespace {

// pError is optional throughout; null means the caller wants only the boolean result.
void SetError(QString* pError, const QString& text)
{
    if (pError)
        *pError = text;
}

// The database's own words tell the operator most; the driver adds little.
QString Reason(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// Always returns false, so callers can return its result directly.
bool Fail(QString* pError, const QSqlQuery& query)
{
    SetError(pError, Reason(query.lastError()));
    return false;
}

// Runs work between BEGIN IMMEDIATE and COMMIT; any failure rolls back.
// The write lock is taken up front: the service writes the same file, and a
// read lock upgraded half way could fail without waiting.
bool RunInTransaction(QSqlDatabase& db, const std::function<bool()>& work, QString* pError)
{
    QSqlQuery begin(db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        LOG_ERROR << "sql exec failed; info:" << begin.lastError().text();
        return Fail(pError, begin);
    }
    // A work step that fails has already set pError. A failed commit overwrites pError with the
    // commit's reason. In both cases the transaction is rolled back.
    if (work()) {
        QSqlQuery commit(db);
        if (commit.exec(QStringLiteral("COMMIT")))
            return true;
        LOG_ERROR << "sql exec failed; info:" << commit.lastError().text();
        SetError(pError, Reason(commit.lastError()));
    }
    QSqlQuery rollback(db);
    // A failed rollback is only logged; the caller still gets false with the earlier reason.
    if (!rollback.exec(QStringLiteral("ROLLBACK")))
        LOG_ERROR << "sql exec failed; info:" << rollback.lastError().text();
    return false;
}

struct _POSITION
{
    qint64 nId = 0;
    QString strGroupId;
};

struct _SLOT
{
    QString strSlotGuid;
    QString strPacketType;
    int nPutinDisc = 0;
};

} // namespace

bool CCabinetRepair::RepairData(QString* pError)
{
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        SetError(pError, QStringLiteral("Failed to open database!"));
        return false;
    }
    QSqlDatabase& db = conn.database();
    // The short-circuit && skips the slot pass once the position pass has failed.
    const bool bOk = RunInTransaction(
        db, [&]() { return updateCabinetPositionStatus(db, pError) && updateCabinetStatus(db, pError); }, pError);
    if (!bOk)
        LOG_ERROR << "data repair failed; nothing was changed";
    return bOk;
}

bool CCabinetRepair::updateCabinetPositionStatus(QSqlDatabase& db, QString* pError)
{
    // Read first, write afterwards: the loop must not update the table it steps through.
    QVector<_POSITION> positions;
    {
        QSqlQuery query(db);
        if (!QSqlHelper::Exec(SQL_CALLER, query, QStringLiteral("select * from cabinet_position where is_del=0")))
            return Fail(pError, query);
        while (query.next())
            positions.append({query.value(QStringLiteral("id")).toLongLong(),
                              query.value(QStringLiteral("disc_group_id")).toString()});
    }
    // Each position's group is looked up on its own. A position with an empty or unknown group id
    // finds no row and is retired.
    for (const _POSITION& position : qAsConst(positions)) {
        bool bGroupLive = false;
        {
            QSqlQuery group(db);
            if (!QSqlHelper::Exec(SQL_CALLER, group, QStringLiteral("select * from disc_group where group_id = ?"),
                                  {position.strGroupId}))
                return Fail(pError, group);
            // A group counts as live only when a row exists and that first row is not deleted.
            bGroupLive = group.next() && group.value(QStringLiteral("is_del")).toInt() == 0;
        }
        if (bGroupLive)
            continue;
        QSqlQuery retire(db);
        if (!QSqlHelper::Exec(SQL_CALLER, retire,
                              QStringLiteral("update cabinet_position set  is_del=? where id=?"),
                              {1, position.nId}))
            return Fail(pError, retire);
    }
    return true;
}

bool CCabinetRepair::updateCabinetStatus(QSqlDatabase& db, QString* pError)
{
    QVector<_SLOT> slotsToCheck;
    {
        QSqlQuery query(db);
        // Only slots that still record discs are checked. A slot already at 0 is not rewritten,
        // even when live positions point to it.
        if (!QSqlHelper::Exec(SQL_CALLER, query,
                              QStringLiteral("select * from cabinet where cabinet_guid in "
                                             "(select connect_guid from cabinet_connect where is_del=0) "
                                             "and putin_disc > 0")))
            return Fail(pError, query);
        while (query.next())
            slotsToCheck.append({query.value(QStringLiteral("slot_guid")).toString(),
                                 query.value(QStringLiteral("packet_type")).toString(),
                                 query.value(QStringLiteral("putin_disc")).toInt()});
    }

    CGlobalConfig* config = CGlobalConfig::Instance();
    for (const _SLOT& slot : qAsConst(slotsToCheck)) {
        int nPositions = 0;
        int nDiscSum = 0;
        {
            QSqlQuery positions(db);
            if (!QSqlHelper::Exec(SQL_CALLER, positions,
                                  QStringLiteral("select * from cabinet_position where is_del=0 and slot_guid=?"),
                                  {slot.strSlotGuid}))
                return Fail(pError, positions);
            while (positions.next()) {
                ++nPositions;
                nDiscSum += positions.value(QStringLiteral("disc_total")).toInt();
            }
        }
        bool bOk = false;
        // With no live position left, the slot is cleared: empty packet type, the empty fill state
        // and 0 discs.
        if (nPositions < 1) {
            bOk = setCabinetStatus(db, QString(), CCabinetDb::FILL_EMPTY, 0, slot.strSlotGuid, pError);
        } else {
            // The count never drops below what the slot records. Example: positions holding 30 and
            // 40 discs in a slot recording 50 give 70, while positions summing to 20 keep 50. The
            // fill state compares this count with the capacity of the slot's packet type.
            const int nDiscs = std::max(nDiscSum, slot.nPutinDisc);
            const int nCapacity = config->GetDiscTotalByPacketType(slot.strPacketType);
            bOk = setCabinetStatus(db, slot.strPacketType, CCabinetDb::FillState(nDiscs, nCapacity), nDiscs,
                                   slot.strSlotGuid, pError);
        }
        if (!bOk)
            return false;
    }
    return true;
}

bool CCabinetRepair::setCabinetStatus(QSqlDatabase& db, const QString& strPacketType, int nFull, int nDiscs,
                                      const QString& strSlotGuid, QString* pError)
{
    QSqlQuery update(db);
    if (!QSqlHelper::Exec(SQL_CALLER, update,
                          QStringLiteral("update cabinet set packet_type = ?,is_full = ?,putin_disc = ?  "
                                         "where slot_guid=?"),
                          {QSqlHelper::NotNull(strPacketType), nFull, nDiscs, strSlotGuid}))
        return Fail(pError, update);
    return true;
}

bool CCabinetRepair::CorrectSlot(const QString& strCabinetGuid, int nRow, int nCol, int nDiscs,
                                 const QString& strPacketType, int* pRows, QString* pError)
{
    // Zeroed first, so a caller reading it after an early failure sees 0.
    if (pRows)
        *pRows = 0;
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        SetError(pError, QStringLiteral("Failed to open database!"));
        return false;
    }
    // The fill state is derived before the transaction starts, with the same capacity rule as the
    // repair pass.
    const int nCapacity = CGlobalConfig::Instance()->GetDiscTotalByPacketType(strPacketType);
    const int nFull = CCabinetDb::FillState(nDiscs, nCapacity);
    QSqlDatabase& db = conn.database();
    int nRows = 0;
    const bool bOk = RunInTransaction(
        db,
        [&]() {
            QSqlQuery update(db);
            if (!QSqlHelper::Exec(SQL_CALLER, update,
                                  QStringLiteral("update cabinet set  putin_disc=?, is_full=?, packet_type=? "
                                                 "where cabinet_guid=? and row=? and col = ?"),
                                  {nDiscs, nFull, QSqlHelper::NotNull(strPacketType),
                                   QSqlHelper::NotNull(strCabinetGuid), nRow, nCol}))
                return Fail(pError, update);
            // Matching no slot still counts as success, so the caller tells a missing slot apart
            // through pRows. pRows gets this count even when the commit then fails.
            nRows = update.numRowsAffected();
            return true;
        },
        pError);
    if (pRows)
        *pRows = nRows;
    return bOk;
}
