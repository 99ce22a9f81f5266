#pragma once

#include <QAbstractItemModel>
#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVector>

class QDiscGroup;
class QDiscMgrItem;

// What the search fields of a group list ask for; empty texts and invalid
// dates set no condition.
struct _DISC_CRITERIA
{
    QString strGroupName;
    QString strKeyWord;
    QString strUser;
    QDate datePutStart;
    QDate datePutEnd;
    QDate dateLendStart;
    QDate dateLendEnd;
};

// Disc groups and discs straight from the cabinet database, loaded lazily
// 20 rows at a time. Three uses, by header type:
// - 0: the group list of the library page (11 columns and the days overdue);
// - 1: the discs of one group, one column per keyword template and the
//   disc count;
// - 2: the pick list of the take-out and return dialogs (12 columns, a
//   tick per row).
// The owner writes the search criteria into the public members and resets
// the model. Every text is bound to its statement; "%" and "_" typed into a
// field keep working as LIKE wildcards.
class QDiscMgrModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum HEADER_TYPE
    {
        HEADER_LIBRARY = 0,
        HEADER_DISC = 1,
        HEADER_PICK = 2,
    };
    // Item data role of a row's QDiscGroup* (pick list) or its positions
    // (QDiscPosVector, other group rows).
    static constexpr int kGroupRole = Qt::UserRole + 1;

    explicit QDiscMgrModel(QObject* parent = nullptr);
    ~QDiscMgrModel() override;

    // Creates the root on that connection (the caller keeps it open).
    void setQuery(const QSqlDatabase& db, int nHeaderType);
    // Replaces the root by a new one: every loaded row and the cached count
    // go, the criteria stay.
    void beginResetModel();
    void endResetModel();

    // Resets the model with new criteria.
    void Search(const _DISC_CRITERIA& criteria);
    // Ticked pick-list rows in list order. Only rows read so far can carry
    // a tick, so nothing is read for this.
    QVector<QDiscMgrItem*> CheckedItems() const;

    // Row of that group in the list as it stands (criteria included), or -1
    // when the list does not hold it. Counts with the list's own order
    // instead of walking its pages; loads only the page of the row.
    int RowOfGroup(const QString& strGroupId);

    // A disc model shows the discs of this group row of another model; null
    // shows none. The model lets go of the row by itself when that row is
    // destroyed (its model was reset).
    void SetGroupItem(QDiscMgrItem* pGroupItem);
    QDiscMgrItem* GroupItem() const { return m_pGroupItem; }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The node behind an index of this model (null for the root).
    QDiscMgrItem* itemFromIndex(const QModelIndex& index) const;
    QDiscMgrItem* rootItem() const { return m_pRoot; }
    int headerType() const { return m_nHeaderType; }

    // " where ..." part of the group statements for the criteria, with its
    // values in order. False when the keyword look-up failed.
    bool GroupWhereClause(int nRootType, QString& strWhere, QVariantList& values);
    // " order by ..." part of the group statements, its values appended.
    QString GroupOrderClause(QVariantList& values) const;
    // Overdue groups by the cutoff of the last reset (see COverdueRule).
    bool IsOverdue(const QDiscGroup& group) const;
    int DaysOverdue(const QDiscGroup& group) const;
    // "yyyy-MM-dd hh:mm:ss" of lend_time plus lend_days days, or empty.
    static QString ReturnDueText(const QString& strLendTime, int nLendDays);

    // Criteria; empty texts and invalid dates set no condition.
    QString m_strGroupName;
    QString m_strKeyWord;
    QString m_strUser;
    QDate m_datePutStart;
    QDate m_datePutEnd;
    QDate m_dateLendStart;
    QDate m_dateLendEnd;
    bool m_bLentOnly = false;
    // Overdue groups first, the longest overdue first, then the rest newest
    // first; or overdue groups only. Both follow the overdue rule at the
    // time of the last reset, so counting and paging agree.
    bool m_bOverdueFirst = false;
    bool m_bOverdueOnly = false;
    // Library list only: the column of the days overdue ("逾期%1天"), after
    // the 11 library columns.
    static constexpr int kOverdueColumn = 11;
signals:
    // A keyword typed into the disc list could not be written.
    void sigEditFailed(const QString& strText);

private:
    // Finds the groups whose discs have a keyword containing the text, once
    // per reset, into a temporary table of this model's connection.
    bool PrepareKeywordMatches();
    QString GroupCell(const QDiscMgrItem* item, int column) const;
    QString DiscCell(const QDiscMgrItem* item, int column) const;
    bool WriteKeyword(QDiscMgrItem* item, int column, const QString& text);

    QDiscMgrItem* m_pRoot = nullptr; // owned
    QSqlDatabase m_db;
    int m_nHeaderType = HEADER_LIBRARY;
    QPointer<QDiscMgrItem> m_pGroupItem;
    void NewRoot(int nRootType);

    QString m_strMatchTable; // temporary table of keyword matches
    QDateTime m_overdueNow;     // now, at the last reset
    QString m_strOverdueCutoff; // overdue cutoff at the last reset
    bool m_bMatchesReady = false;
};
