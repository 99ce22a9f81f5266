/*
 * Reads disc groups and the slots they lie in from the cabinet database, each call taking a pooled
 * connection. GetDiscGroups runs a caller's statement and turns each row into a group through
 * ReadGroupRow, which the library model also uses for its own pages. CheckIsExistName looks at the
 * caller's unsaved names, then the held groups, then the database. UpdateDiscGroupPosition follows
 * cabinet_position to cabinet to cabinet_connect to fill a group's positions and cabinet name.
 */
#include "model/DiscGroupMgr.h"

#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"
#include "sdk/SqlHelper.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

const char* const kDbTimeFormat = "yyyy-MM-dd hh:mm:ss";

} // namespace

QDiscGroupMgr::QDiscGroupMgr(QObject* parent) : QObject(parent) {}

QDiscGroupMgr::~QDiscGroupMgr()
{
    // Each held group is emptied of its discs and positions before it is deleted, since a group
    // frees nothing itself.
    for (QDiscGroup* group : qAsConst(m_mapDiscGroup)) {
        group->DeleteObjects();
        delete group;
    }
    m_mapDiscGroup.clear();
}

QString QDiscGroupMgr::FormatDbTime(const QVariant& value)
{
    // A null value, such as an unset lend time, gives an empty text.
    if (value.isNull())
        return QString();
    if (value.type() == QVariant::DateTime)
        return value.toDateTime().toString(QLatin1String(kDbTimeFormat));
    const QString text = value.toString().trimmed();
    // Text is tried in the stored form first and then as ISO 8601, where a "T" separates date and
    // time; a text that fits neither gives an empty result.
    QDateTime time = QDateTime::fromString(text, QLatin1String(kDbTimeFormat));
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    return time.isValid() ? time.toString(QLatin1String(kDbTimeFormat)) : QString();
}

bool QDiscGroupMgr::GetDiscGroups(const QString& strSql, QVector<QDiscGroup>& vecGroups)
{
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return false;
    }
    QSqlQuery query(conn.database());
    // Rows are read once in order, so the query need not keep them for going back.
    query.setForwardOnly(true);
    if (!query.exec(strSql)) {
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text();
        return false;
    }
    while (query.next()) {
        // A fresh group per row: its constructor makes an identifier and reads the lending period,
        // both then overwritten; discs, positions, put status and merge position keep their
        // defaults.
        QDiscGroup group;
        ReadGroupRow(query, group);
        vecGroups.append(group);
    }
    return true;
}

void QDiscGroupMgr::ReadGroupRow(const QSqlQuery& query, QDiscGroup& group)
{
    group.m_strGroupId = query.value(QStringLiteral("group_id")).toString();
    group.m_strGroupSn = query.value(QStringLiteral("sn")).toString();
    group.m_strGroupName = query.value(QStringLiteral("name")).toString();
    group.m_strUser = query.value(QStringLiteral("user")).toString();
    group.m_strLendUser = query.value(QStringLiteral("lend_user")).toString();
    group.m_strTime = FormatDbTime(query.value(QStringLiteral("time")));
    group.m_strLendTime = FormatDbTime(query.value(QStringLiteral("lend_time")));
    group.m_strPacketType = query.value(QStringLiteral("packet_type")).toString();
    group.m_nDiscCount = query.value(QStringLiteral("disc_count")).toInt();
    group.m_nSlotCount = query.value(QStringLiteral("slot_count")).toInt();
    group.m_nLendStatus = query.value(QStringLiteral("lend_status")).toInt();
    group.m_nLendDays = query.value(QStringLiteral("lend_days")).toInt();
}

bool QDiscGroupMgr::CheckIsExistName(const QString& strName, const QStringList& strlstUnsaved)
{
    // The unsaved names and the held groups are checked first, so a clash found there costs no
    // database access.
    if (strlstUnsaved.contains(strName, Qt::CaseSensitive))
        return true;
    for (const QDiscGroup* group : qAsConst(m_mapDiscGroup)) {
        if (group && group->m_strGroupName == strName)
            return true;
    }

    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database! name refused:" << strName;
        return true;
    }
    QSqlQuery query(conn.database());
    if (!QSqlHelper::Exec(SQL_CALLER, query,
                          QStringLiteral("select count(*) from disc_group where is_del=0 and name = ?"),
                          {QSqlHelper::NotNull(strName)})) {
        LOG_ERROR << "name refused, it could not be checked:" << strName;
        return true;
    }
    if (!query.next()) {
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text() << "; name refused:" << strName;
        return true;
    }
    // Any count above zero means some live group already has the name.
    return query.value(0).toInt() > 0;
}

bool QDiscGroupMgr::UpdateDiscGroupPosition(QDiscGroup& group, QObject* pPosParent)
{
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return false;
    }
    return UpdateDiscGroupPosition(conn.database(), group, pPosParent);
}

bool QDiscGroupMgr::UpdateDiscGroupPosition(QSqlDatabase& db, QDiscGroup& group, QObject* pPosParent)
{
    QStringList slotGuids;
    {
        QSqlQuery query(db);
        if (!QSqlHelper::Exec(SQL_CALLER, query,
                              QStringLiteral("select * from cabinet_position where disc_group_id = ?"),
                              {QSqlHelper::NotNull(group.m_strGroupId)}))
            return false;
        while (query.next())
            slotGuids.append(query.value(QStringLiteral("slot_guid")).toString());
    }
    // A group with no stored slot returns true with its old positions and cabinet name left in
    // place.
    if (slotGuids.isEmpty())
        return true;

    QVector<QDiscPos*> positions;
    QString cabinetGuid;
    {
        QStringList marks;
        QVariantList values;
        // Duplicates are dropped so each slot identifier is bound once, and one "?" is made per
        // value: three identifiers give "in (?,?,?)".
        slotGuids.removeDuplicates();
        for (const QString& guid : qAsConst(slotGuids)) {
            marks.append(QStringLiteral("?"));
            values.append(QSqlHelper::NotNull(guid));
        }
        QSqlQuery query(db);
        if (!QSqlHelper::Exec(SQL_CALLER, query,
                              QStringLiteral("select * from cabinet where slot_guid in (%1)")
                                  .arg(marks.join(QLatin1Char(','))),
                              values))
            return false;
        while (query.next()) {
            positions.append(new QDiscPos(query.value(QStringLiteral("cabinet_id")).toInt(),
                                          query.value(QStringLiteral("row")).toInt(),
                                          query.value(QStringLiteral("col")).toInt(), pPosParent));
            // Only the last row's cabinet is kept, so a group whose slots lie in several cabinets
            // gets the name of whichever row the database returned last.
            cabinetGuid = query.value(QStringLiteral("cabinet_guid")).toString();
        }
    }
    // The positions are handed over only after both statements succeeded.
    group.m_vecDiscPos = positions;

    // With no cabinet identifier, for example when no cabinet row matched, the cabinet name stays
    // as it was.
    if (cabinetGuid.isEmpty())
        return true;
    QSqlQuery query(db);
    if (!QSqlHelper::Exec(SQL_CALLER, query,
                          QStringLiteral("select * from cabinet_connect where connect_guid = ?"),
                          {QSqlHelper::NotNull(cabinetGuid)}))
        return false;
    // With no matching connection row the name also stays unchanged.
    if (query.next())
        group.m_strConnectName = query.value(QStringLiteral("connect_name")).toString();
    return true;
}
