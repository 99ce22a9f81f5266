#pragma once

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class QSysLogModel;

// A node of the log model: the root (no parent, holds the connection and
// loads rows on demand) or one row of table sys_log.
class QSysLogItem
{
public:
    QSysLogItem(int nRow, QSysLogModel* pModel, QSysLogItem* pParent = nullptr);
    ~QSysLogItem();
    QSysLogItem(const QSysLogItem&) = delete;
    QSysLogItem& operator=(const QSysLogItem&) = delete;

    QSysLogItem* parent() const { return m_pParent; }
    int row() const { return m_nRow; }
    // Rows matching the model's filter; counted once, then cached. 0 for a
    // log row.
    int rowCount();
    // The row at that position, loading the chunk of kChunkRows rows that
    // holds it (never the rows before it); null when it cannot be loaded.
    QSysLogItem* child(int nRow);
    // Loads count rows from offset into the root; false on a database error.
    bool InitChild(int nOffset, int nCount);
    // Rows loaded so far.
    int loadedCount() const { return m_mapChild.size(); }

    static constexpr int kChunkRows = 100;

    // Loaded rows by position, owned. Sparse: the last page of a million-row
    // log is read without the rows before it.
    QHash<int, QSysLogItem*> m_mapChild;
    QSysLogItem* m_pParent = nullptr;
    QSqlDatabase m_db;
    qint32 m_nRow = 0;
    qint32 m_nLevelInTree = 0; // 0 root, 1 log row
    qint32 m_nRowCount = -1;   // -1 until counted
    qint32 m_nType = 0;        // event ID
    qint32 m_nLevel = 0;       // EVENT_LEVEL
    QDateTime m_time;
    QString m_strUserName;
    QString m_strDesc;
    QString m_strGroupId;
    QString m_strGroupName;
    QSysLogModel* m_pModel = nullptr;

private:
    // " where ..." of the model's filter and its values.
    QString FilterClause(QVariantList& values) const;
};
