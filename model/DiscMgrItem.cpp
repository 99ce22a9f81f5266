/*
 * Nodes of the disc library model, filled in pages as a view asks for rows. A root counts its rows
 * once through the model's filter clause. child() loads the 20-row page around a missing row. List
 * roots read disc_group rows and then each group's discs, keywords and positions, while a
 * disc-list root takes the discs of the model's current group row.
 */
#include "model/DiscMgrItem.h"

#include "model/DiscGroupMgr.h"
#include "model/DiscInfo.h"
#include "model/DiscMgrModel.h"
#include "sdk/Logger.h"
#include "sdk/SqlHelper.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

QDiscMgrItem::QDiscMgrItem(int nType, int nRow, QDiscMgrModel* pModel, QDiscMgrItem* pParent,
                           const QSqlDatabase& db)
    : m_nType(nType), m_nRow(nRow), m_pParent(pParent), m_pModel(pModel), m_db(db)
{
}

QDiscMgrItem::~QDiscMgrItem()
{
    qDeleteAll(m_vecChild);
    m_vecChild.clear();
}

int QDiscMgrItem::rowCount()
{
    // -1 means not counted; any later value, even 0 after a failure, is kept until the root is
    // replaced.
    if (m_nRowCount >= 0)
        return m_nRowCount;
    m_nRowCount = 0;
    if (m_nType == NODE_LIB_ROOT || m_nType == NODE_PICK_ROOT) {
        QString where;
        QVariantList values;
        // A keyword filter that could not be prepared makes the list empty rather than unfiltered.
        if (!m_pModel->GroupWhereClause(m_nType, where, values))
            return m_nRowCount;
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (QSqlHelper::Exec(SQL_CALLER, query, QStringLiteral("select count(*) from disc_group") + where,
                             values) &&
            query.next())
            m_nRowCount = query.value(0).toInt();
    } else if (m_nType == NODE_GROUP && !m_pParent) {
        // The root of a disc list: the discs of the group row it shows.
        const QDiscMgrItem* group = m_pModel->GroupItem();
        m_nRowCount = group ? group->m_group.m_mapDiscInfo.size() : 0;
    }
    m_vecChild.fill(nullptr, m_nRowCount);
    return m_nRowCount;
}

QDiscMgrItem* QDiscMgrItem::child(int nRow)
{
    if (nRow < 0 || nRow >= rowCount())
        return nullptr;
    if (!m_vecChild.at(nRow)) {
        // The page start is the row rounded down to a multiple of 20: row 45 of 47 loads rows 40
        // to 46, 7 rows.
        const int offset = nRow - nRow % kChunkRows;
        // If the page fails to load, the slot stays null and null is returned.
        InitChild(offset, std::min(kChunkRows, m_nRowCount - offset));
    }
    return m_vecChild.at(nRow);
}

bool QDiscMgrItem::InitChild(int nOffset, int nCount)
{
    if (nOffset < 0 || nCount <= 0 || nOffset >= rowCount())
        return false;
    // Clamped so a page near the end asks for no rows past the count.
    nCount = std::min(nCount, m_nRowCount - nOffset);
    if (m_nType == NODE_LIB_ROOT || m_nType == NODE_PICK_ROOT)
        return LoadGroups(nOffset, nCount);
    if (m_nType == NODE_GROUP && !m_pParent) {
        LoadDiscs(nOffset, nCount);
        return true;
    }
    return false;
}

bool QDiscMgrItem::LoadGroups(int nOffset, int nCount)
{
    QString where;
    QVariantList values;
    if (!m_pModel->GroupWhereClause(m_nType, where, values))
        return false;
    const QString order = m_pModel->GroupOrderClause(values);
    // Bound in placeholder order: the filter values, any order values, then limit and offset.
    values << nCount << nOffset;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!QSqlHelper::Exec(SQL_CALLER, query,
                          QStringLiteral("select * from disc_group") + where + order +
                              QStringLiteral(" limit ? offset ?"),
                          values))
        return false;
    const int childType = m_nType == NODE_PICK_ROOT ? NODE_PICK_GROUP : NODE_GROUP;
    int row = nOffset;
    QVector<QDiscMgrItem*> loaded;
    // The row check keeps the page from growing past nCount even if more rows come back.
    while (query.next() && row < nOffset + nCount) {
        auto* item = new QDiscMgrItem(childType, row++, m_pModel, this, m_db);
        QDiscGroupMgr::ReadGroupRow(query, item->m_group);
        loaded.append(item);
    }
    // The group statement is finished before the detail statements run.
    query.finish();
    // A slot already filled by an earlier load keeps its node and the new one is discarded, so
    // m_nLoaded counts each row once.
    for (QDiscMgrItem* item : qAsConst(loaded)) {
        // A failed detail read is not fatal: the row still shows with whatever was read.
        item->LoadGroupDetails();
        QDiscMgrItem*& slot = m_vecChild[item->m_nRow];
        if (slot) {
            delete item;
            continue;
        }
        slot = item;
        ++m_nLoaded;
    }
    return true;
}

void QDiscMgrItem::LoadDiscs(int nOffset, int nCount)
{
    const QDiscMgrItem* group = m_pModel->GroupItem();
    if (!group)
        return;
    // Disc row i is the i-th disc in identifier order, the same map whose size rowCount counted.
    const QList<QDiscInfo*> discs = group->m_group.m_mapDiscInfo.values();
    for (int row = nOffset; row < nOffset + nCount && row < discs.size(); ++row) {
        if (m_vecChild.at(row))
            continue;
        auto* item = new QDiscMgrItem(NODE_DISC, row, m_pModel, this, m_db);
        item->m_pDisc = discs.at(row);
        m_vecChild[row] = item;
        ++m_nLoaded;
    }
}

bool QDiscMgrItem::LoadGroupDetails()
{
    const QString& groupId = m_group.m_strGroupId;
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!QSqlHelper::Exec(SQL_CALLER, query, QStringLiteral("select * from disc where group_id = ?"),
                              {QSqlHelper::NotNull(groupId)}))
            return false;
        while (query.next()) {
            // The disc is parented to this node, so it lives as long as the group row.
            auto* disc = new QDiscInfo(groupId, this);
            disc->m_strDiscId = query.value(QStringLiteral("disc_id")).toString();
            disc->m_nDiscCount = query.value(QStringLiteral("disc_count")).toInt();
            // A repeated disc_id replaces the earlier object, which is deleted.
            if (QDiscInfo* old = m_group.m_mapDiscInfo.value(disc->m_strDiscId))
                delete old;
            m_group.m_mapDiscInfo.insert(disc->m_strDiscId, disc);
        }
    }
    if (!m_group.m_mapDiscInfo.isEmpty()) {
        // One statement for the keywords of every disc of the group.
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!QSqlHelper::Exec(SQL_CALLER, query,
                              QStringLiteral("select disc_id, identifier, text from keyword where disc_id in "
                                             "(select disc_id from disc where group_id = ?)"),
                              {QSqlHelper::NotNull(groupId)}))
            return false;
        while (query.next()) {
            // Columns 0 to 2 follow the select list; keywords of discs not in the map are skipped.
            if (QDiscInfo* disc = m_group.m_mapDiscInfo.value(query.value(0).toString()))
                disc->m_mapKeyWord.insert(query.value(1).toString(), query.value(2).toString());
        }
    }
    // Runs with this node as parent, so the positions read belong to the row too.
    return UpdateDiscGroupPosition(m_group);
}

bool QDiscMgrItem::UpdateDiscGroupPosition(QDiscGroup& group)
{
    return QDiscGroupMgr::UpdateDiscGroupPosition(m_db, group, this);
}
