/*
 * Backs the log model with a root node that counts and pages the rows of sys_log matching the
 * model's filter, and leaf nodes that each hold one row. A view first asks the root for rowCount,
 * which runs one count query and caches the result. child then loads the chunk of kChunkRows rows
 * around a requested position through InitChild. The count and the load share FilterClause, so
 * both see the same rows. Loaded leaves sit in the root's sparse hash by position and are freed
 * with the root.
 */
#include "model/SysLogItem.h"

#include "model/SysLogModel.h"
#include "sdk/Logger.h"
#include "sdk/SqlHelper.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

namespace {

// Tries the stored text form first and ISO date-time as a fallback. Text that matches neither
// gives an invalid time, which the model shows as an empty time cell.
QDateTime ParseDbTime(const QVariant& value)
{
    const QString text = value.toString().trimmed();
    QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    return time;
}

} // namespace

QSysLogItem::QSysLogItem(int nRow, QSysLogModel* pModel, QSysLogItem* pParent)
    : m_pParent(pParent), m_nRow(nRow), m_nLevelInTree(pParent ? 1 : 0), m_pModel(pModel)
{
}

QSysLogItem::~QSysLogItem()
{
    // Only the root has children, so freeing the root frees every loaded row.
    qDeleteAll(m_mapChild);
}

QString QSysLogItem::FilterClause(QVariantList& values) const
{
    // Without a model, no filter applies. Each placeholder's value is appended to values in
    // statement order, so callers must append their own values after these.
    const int searchType = m_pModel ? m_pModel->m_nSearchType : QSysLogModel::SEARCH_ALL;
    switch (searchType) {
    case QSysLogModel::SEARCH_LEVEL:
        values.append(m_pModel->m_nLevel);
        return QStringLiteral(" where level=?");
    case QSysLogModel::SEARCH_USER_NAME:
        // The operator's text is a LIKE pattern: "%" and "_" keep their
        // wildcard meaning, but it is bound, never part of the statement.
        values.append(QString(QStringLiteral("%") + m_pModel->m_strUserName + QStringLiteral("%")));
        return QStringLiteral(" where user_name like ?");
    case QSysLogModel::SEARCH_DATE: {
        // Whole days, compared as text: the end day runs to its last second.
        QStringList conditions;
        // Either bound may be missing: with only a start day the range is open at the end, and
        // with neither the clause is empty. The start text has no seconds but still sorts before
        // every time of that day.
        if (m_pModel->m_dateStart.isValid()) {
            conditions.append(QStringLiteral("time>=?"));
            values.append(m_pModel->m_dateStart.toString(QStringLiteral("yyyy-MM-dd")) +
                          QStringLiteral(" 00:00"));
        }
        if (m_pModel->m_dateEnd.isValid()) {
            conditions.append(QStringLiteral("time<=?"));
            values.append(m_pModel->m_dateEnd.toString(QStringLiteral("yyyy-MM-dd")) +
                          QStringLiteral(" 23:59:59"));
        }
        return conditions.isEmpty() ? QString()
                                    : QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
    }
    default:
        return QString();
    }
}

int QSysLogItem::rowCount()
{
    // A log row has no rows below it.
    if (m_pParent)
        return 0;
    if (m_nRowCount >= 0)
        return m_nRowCount;
    // Set before querying, so a failed count is also cached as 0 and is not retried until the
    // model resets.
    m_nRowCount = 0;
    if (!m_db.isValid() || !m_db.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return m_nRowCount;
    }
    QVariantList values;
    const QString sql = QStringLiteral("select count(*) from sys_log") + FilterClause(values);
    QSqlQuery query(m_db);
    if (QSqlHelper::Exec(SQL_CALLER, query, sql, values) && query.next())
        m_nRowCount = std::max(0, query.value(0).toInt());
    return m_nRowCount;
}

QSysLogItem* QSysLogItem::child(int nRow)
{
    // rowCount also fills m_nRowCount, and the chunk size below depends on it.
    if (m_pParent || nRow < 0 || nRow >= rowCount())
        return nullptr;
    if (QSysLogItem* item = m_mapChild.value(nRow))
        return item;
    // Example with 230 matching rows: row 205 gives offset 200 and count min(100, 30) = 30, so
    // rows 200 to 229 are loaded.
    const int offset = nRow - nRow % kChunkRows;
    InitChild(offset, std::min(kChunkRows, m_nRowCount - offset));
    // Null when the query failed or returned fewer rows than were counted, for example after rows
    // were deleted since the count.
    return m_mapChild.value(nRow);
}

bool QSysLogItem::InitChild(int nOffset, int nCount)
{
    if (m_pParent || nCount <= 0 || nOffset < 0)
        return false;
    if (!m_db.isValid() || !m_db.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return false;
    }
    QVariantList values;
    // Ordering by id after time keeps rows of the same second in a fixed order, so chunks loaded
    // at different moments neither overlap nor skip rows. The limit and offset values follow the
    // filter's values.
    const QString sql = QStringLiteral("select * from sys_log") + FilterClause(values) +
                        QStringLiteral(" order by time desc,id desc limit ? offset ?");
    values << nCount << nOffset;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!QSqlHelper::Exec(SQL_CALLER, query, sql, values))
        return false;
    int row = nOffset;
    // Stops at the requested count. A position that is already loaded keeps its object, because
    // indexes carry its pointer; the position only advances.
    while (query.next() && row < nOffset + nCount) {
        if (m_mapChild.contains(row)) {
            ++row;
            continue;
        }
        auto* item = new QSysLogItem(row, m_pModel, this);
        item->m_nType = query.value(QStringLiteral("type")).toInt();
        item->m_nLevel = query.value(QStringLiteral("level")).toInt();
        item->m_time = ParseDbTime(query.value(QStringLiteral("time")));
        item->m_strUserName = query.value(QStringLiteral("user_name")).toString();
        item->m_strGroupId = query.value(QStringLiteral("group_id")).toString();
        item->m_strGroupName = query.value(QStringLiteral("group_name")).toString();
        item->m_strDesc = query.value(QStringLiteral("des_txt")).toString();
        m_mapChild.insert(row++, item);
    }
    return true;
}
