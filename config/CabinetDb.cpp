/*
 * Locates the cabinet database, sets up its connection pool, derives a slot's fill state and
 * soft-deletes a disc group in one transaction. DeleteDiscGroup opens an immediate transaction and
 * RunDeletion runs DeleteKeywords, ReleaseSlots, then the disc and group rows. Any failing
 * statement makes the whole call roll back. Rows are never removed: each step sets is_del=1, and
 * slots are given back by lowering their putin_disc count.
 */
#include "config/CabinetDb.h"

#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"
#include "sdk/PooledConnection.h"
#include "sdk/SqlHelper.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <algorithm>

namespace {

// One slot the group occupies, with the discs it gives back there summed over all of the group's
// positions in that slot.
struct SlotRelease
{
    QString strSlotGuid;
    int nDiscTotal = 0;
};

// Step 1: the keywords of every disc of the group.
bool DeleteKeywords(QSqlDatabase& db, const QString& groupId)
{
    // Every disc row of the group is taken, deleted or not, since the select has no is_del filter.
    QStringList discIds;
    {
        // The ids are collected first, and this query goes out of scope before any update runs on
        // the same connection.
        QSqlQuery query(db);
        if (!QSqlHelper::Exec(SQL_CALLER, query, QStringLiteral("select * from disc where group_id = ?"),
                              {groupId}))
            return false;
        while (query.next())
            discIds.append(query.value(QStringLiteral("disc_id")).toString());
    }
    for (const QString& discId : discIds) {
        QSqlQuery update(db);
        if (!QSqlHelper::Exec(SQL_CALLER, update,
                              QStringLiteral("update keyword set is_del=1 where disc_id = ?"), {discId}))
            return false;
    }
    return true;
}

// Step 2: gives back the group's share of each slot and drops its positions.
bool ReleaseSlots(QSqlDatabase& db, const QString& groupId)
{
    // A group may have several rows for one slot; they are released together.
    QVector<SlotRelease> releases;
    {
        QSqlQuery query(db);
        if (!QSqlHelper::Exec(
                SQL_CALLER, query,
                QStringLiteral("select * from cabinet_position where disc_group_id = ? and is_del=0"),
                {groupId}))
            return false;
        // Example: rows (A,10), (B,5), (A,20) give two entries, A with 30 and B with 5.
        while (query.next()) {
            const QString slotGuid = query.value(QStringLiteral("slot_guid")).toString();
            const int discTotal = query.value(QStringLiteral("disc_total")).toInt();
            auto it = std::find_if(releases.begin(), releases.end(),
                                   [&slotGuid](const SlotRelease& s) { return s.strSlotGuid == slotGuid; });
            if (it == releases.end())
                releases.append(SlotRelease{slotGuid, discTotal});
            else
                it->nDiscTotal += discTotal;
        }
    }

    for (const SlotRelease& slot : releases) {
        bool slotFound = false;
        int putinDisc = 0;
        {
            QSqlQuery query(db);
            if (!QSqlHelper::Exec(SQL_CALLER, query,
                                  QStringLiteral("select * from cabinet where slot_guid = ?"),
                                  {slot.strSlotGuid}))
                return false;
            // Only the first cabinet row with that guid is read. A missing row skips the counters,
            // but the positions are still dropped below.
            if (query.next()) {
                slotFound = true;
                putinDisc = query.value(QStringLiteral("putin_disc")).toInt();
            }
        }

        if (slotFound) {
            int discCount = slot.nDiscTotal;
            if (discCount <= 0) {
                // Positions written without a disc count stand for one disc each.
                QSqlQuery count(db);
                // The count takes every live position of the slot, whichever group owns it. It is
                // used only when the group's summed disc_total is zero or less.
                if (!QSqlHelper::Exec(
                        SQL_CALLER, count,
                        QStringLiteral(
                            "select COUNT(*) from cabinet_position where slot_guid = ? and is_del=0"),
                        {slot.strSlotGuid}))
                    return false;
                discCount = count.next() ? count.value(0).toInt() : 0;
            }
            // Example: with putin_disc 100, releasing 30 leaves 70, so the slot becomes
            // part-filled. Releasing 100 or more leaves 0 or less, so the slot is emptied and its
            // packet type cleared.
            const int remaining = putinDisc - discCount;
            QSqlQuery update(db);
            if (remaining > 0) {
                if (!QSqlHelper::Exec(
                        SQL_CALLER, update,
                        QStringLiteral("update cabinet set is_full = ?,putin_disc = ? where slot_guid = ?"),
                        {int(CCabinetDb::FILL_PART), remaining, slot.strSlotGuid}))
                    return false;
            } else {
                if (!QSqlHelper::Exec(
                        SQL_CALLER, update,
                        QStringLiteral("update cabinet set packet_type = ?,is_full = ?,putin_disc = ? "
                                       "where slot_guid = ?"),
                        {QString(QLatin1String("")), int(CCabinetDb::FILL_EMPTY), 0, slot.strSlotGuid}))
                    return false;
            }
        } else {
            LOG_WARN << "slot of group " << groupId << " not found: " << slot.strSlotGuid;
        }

        // Runs for found and missing slots alike and marks every row of the group in that slot.
        QSqlQuery drop(db);
        if (!QSqlHelper::Exec(
                SQL_CALLER, drop,
                QStringLiteral(
                    "update cabinet_position set is_del=1 where disc_group_id = ? and slot_guid=?"),
                {groupId, slot.strSlotGuid}))
            return false;
    }
    return true;
}

// Must run inside the transaction DeleteDiscGroup opens. The first false stops it and leaves the
// rollback to the caller. Positions are read while still live, before the disc and group rows are
// marked.
bool RunDeletion(QSqlDatabase& db, const QString& groupId)
{
    if (!DeleteKeywords(db, groupId))
        return false;
    if (!ReleaseSlots(db, groupId))
        return false;
    QSqlQuery discs(db);
    if (!QSqlHelper::Exec(SQL_CALLER, discs, QStringLiteral("update disc set is_del=1 where group_id = ?"),
                          {groupId}))
        return false;
    QSqlQuery group(db);
    return QSqlHelper::Exec(SQL_CALLER, group,
                            QStringLiteral("update disc_group set is_del=1 where group_id = ?"), {groupId});
}

} // namespace

QString CCabinetDb::DbPath()
{
    return QString::fromStdString(ZKBSdk::CPathConfig::CabinetDbPath());
}

void CCabinetDb::InitPool()
{
    QConnectionPool* pool = QConnectionPoolMuti::Instance()->GetPool(DB_CABINET);
    pool->setDatabaseName(DbPath());
    pool->setDatabaseType(QStringLiteral("QSQLITE"));
}

// Example: 0 discs give empty whatever the capacity, 5 of 10 give part-filled, and 3 with capacity
// 0 give full.
int CCabinetDb::FillState(int putinDisc, int capacity)
{
    if (putinDisc <= 0)
        return FILL_EMPTY;
    // More discs than the capacity (or an unknown capacity) still means the
    // slot holds discs: never report it as empty.
    if (putinDisc >= capacity)
        return FILL_FULL;
    return FILL_PART;
}

bool CCabinetDb::DeleteDiscGroup(const QString& groupId)
{
    // Borrows a connection of pool DB_CABINET for this call.
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return false;
    }
    return DeleteDiscGroup(conn.database(), groupId);
}

bool CCabinetDb::DeleteDiscGroup(QSqlDatabase& db, const QString& groupId)
{
    if (!db.isValid() || !db.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return false;
    }
    // Take the write lock up front: the service writes the same file, and a
    // read lock upgraded later could fail without waiting.
    {
        QSqlQuery begin(db);
        // A busy or failed BEGIN returns false before anything is touched.
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            LOG_ERROR << "sql exec failed; info:" << begin.lastError().text();
            return false;
        }
    }
    // A failed COMMIT falls through to the rollback too, so the call returns true only when every
    // step and the commit succeeded.
    if (RunDeletion(db, groupId)) {
        QSqlQuery commit(db);
        if (commit.exec(QStringLiteral("COMMIT")))
            return true;
        LOG_ERROR << "sql exec failed; info:" << commit.lastError().text();
    }
    // A failed rollback is only logged; the call still returns false.
    QSqlQuery rollback(db);
    if (!rollback.exec(QStringLiteral("ROLLBACK")))
        LOG_ERROR << "sql exec failed; info:" << rollback.lastError().text();
    LOG_ERROR << "deleting disc group " << groupId << " failed; nothing was changed";
    return false;
}
