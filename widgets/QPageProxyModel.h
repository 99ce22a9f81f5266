#pragma once

#include <QAbstractProxyModel>
#include <QList>
#include <QPersistentModelIndex>

// Shows one page of kPageRows top-level rows of its source model; the rows
// below a shown row stay with it. Until the first SetPage every row passes.
//
// A page is a window onto the source: turning a page or opening a list of a
// million rows costs the same, nothing is walked row by row.
class QPageProxyModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    static constexpr int kPageRows = 20;

    explicit QPageProxyModel(QObject* parent = nullptr);
    ~QPageProxyModel() override;

    // Shows that page (0-based); ignored when negative or, while pages are
    // known, beyond the last one. Nothing happens when neither the page nor
    // the source row count changed.
    void SetPage(int nPage);

    int PageCount() const { return m_nPageCount; }
    int CurrentPage() const { return m_nCurPage; }
    int FirstRow() const { return m_nFirstRow; }
    int LastRow() const { return m_nLastRow; }
    int PageRows() const { return m_nPageRows; }
    int TotalRows() const { return m_nTotalRows; }

    void setSourceModel(QAbstractItemModel* sourceModel) override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    // Columns are the source's; rows are numbered as in the source.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // After each page change: the page, the page count and the source's
    // total row count.
    void sigReportPageInfo(int nPage, int nTotalPages, int nPageRows);

private:
    // Source row of the first top-level row shown.
    int Offset() const { return m_bPaging ? m_nFirstRow : 0; }
    // The node that stands for a source parent below the top level; it
    // lives until the next reset.
    void* ParentNode(const QModelIndex& sourceParent) const;
    void ClearNodes();
    void sltSourceAboutToChange();
    void sltSourceChanged();
    void sltSourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                              const QVector<int>& roles);

    bool m_bPaging = false;
    int m_nPageCount = 0;
    int m_nCurPage = 0;
    int m_nFirstRow = -1;
    int m_nLastRow = -1;
    int m_nPageRows = -1;
    int m_nTotalRows = -1;
    mutable QList<QPersistentModelIndex*> m_listNodes; // owned
    QList<QMetaObject::Connection> m_listConnections;
};
