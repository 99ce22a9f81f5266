/*
 * Maps one page of top-level source rows to proxy rows 0..n-1 by subtracting Offset(). Deeper rows
 * keep their source row and column under a parent identified by a QPersistentModelIndex node held
 * in the index's internal pointer; top-level proxy indexes carry a null pointer. ParentNode
 * creates nodes on demand, m_listNodes owns them, and ClearNodes frees them at each reset. Source
 * resets and changes to layout, rows and columns are therefore forwarded as resets. SetPage
 * recomputes the row window from the source's current row count and reports the page afterwards.
 */
#include "widgets/QPageProxyModel.h"

#include <algorithm>

QPageProxyModel::QPageProxyModel(QObject* parent) : QAbstractProxyModel(parent) {}

QPageProxyModel::~QPageProxyModel()
{
    ClearNodes();
}

// Deleting the nodes leaves any proxy index that points at them dangling. That is why it runs only
// inside a begin/endResetModel pair or in the destructor.
void QPageProxyModel::ClearNodes()
{
    qDeleteAll(m_listNodes);
    m_listNodes.clear();
}

void QPageProxyModel::setSourceModel(QAbstractItemModel* source)
{
    // The old source's connections are dropped before any node is freed, so none of its signals
    // reaches this proxy during the switch.
    beginResetModel();
    for (const QMetaObject::Connection& c : qAsConst(m_listConnections))
        disconnect(c);
    m_listConnections.clear();
    ClearNodes();
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        // Any change of the source's shape is shown as a reset: a page is
        // recomputed from the source as it is now.
        m_listConnections
            << connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
                       &QPageProxyModel::sltSourceAboutToChange)
            << connect(source, &QAbstractItemModel::modelReset, this, &QPageProxyModel::sltSourceChanged)
            << connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this,
                       &QPageProxyModel::sltSourceAboutToChange)
            << connect(source, &QAbstractItemModel::layoutChanged, this, &QPageProxyModel::sltSourceChanged)
            << connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                       &QPageProxyModel::sltSourceAboutToChange)
            << connect(source, &QAbstractItemModel::rowsInserted, this, &QPageProxyModel::sltSourceChanged)
            << connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                       &QPageProxyModel::sltSourceAboutToChange)
            << connect(source, &QAbstractItemModel::rowsRemoved, this, &QPageProxyModel::sltSourceChanged)
            << connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this,
                       &QPageProxyModel::sltSourceAboutToChange)
            << connect(source, &QAbstractItemModel::rowsMoved, this, &QPageProxyModel::sltSourceChanged)
            << connect(source, &QAbstractItemModel::columnsAboutToBeInserted, this,
                       &QPageProxyModel::sltSourceAboutToChange)
            << connect(source, &QAbstractItemModel::columnsInserted, this, &QPageProxyModel::sltSourceChanged)
            << connect(source, &QAbstractItemModel::columnsAboutToBeRemoved, this,
                       &QPageProxyModel::sltSourceAboutToChange)
            << connect(source, &QAbstractItemModel::columnsRemoved, this, &QPageProxyModel::sltSourceChanged)
            << connect(source, &QAbstractItemModel::dataChanged, this, &QPageProxyModel::sltSourceDataChanged)
            << connect(source, &QAbstractItemModel::headerDataChanged, this,
                       &QAbstractItemModel::headerDataChanged);
    }
    endResetModel();
}

void QPageProxyModel::sltSourceAboutToChange()
{
    // Each AboutToChange signal opens a reset, and the matching changed signal closes it after the
    // nodes are freed. The page window itself is not recomputed; rowCount clamps it to the source.
    beginResetModel();
}

void QPageProxyModel::sltSourceChanged()
{
    ClearNodes();
    endResetModel();
}

void QPageProxyModel::sltSourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                           const QVector<int>& roles)
{
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    // Changes below the top level are passed on corner by corner through mapFromSource.
    if (topLeft.parent().isValid()) {
        emit dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight), roles);
        return;
    }
    // The part of the changed rows that is on the page.
    const int first = std::max(topLeft.row(), Offset());
    // Example: on page 2 (offset 40, 20 rows), a change to source rows 35..45 gives first 40 and
    // last 45, emitted as proxy rows 0..5. A change to rows 10..30 gives first 40 and last 30, so
    // nothing is emitted.
    const int last = std::min(bottomRight.row(), Offset() + rowCount() - 1);
    if (first > last)
        return;
    emit dataChanged(index(first - Offset(), topLeft.column()), index(last - Offset(), bottomRight.column()),
                     roles);
}

void QPageProxyModel::SetPage(int nPage)
{
    if (nPage < 0)
        return;
    if (m_nPageCount >= 1 && nPage >= m_nPageCount)
        return;
    const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
    // m_nTotalRows starts at -1, so the first SetPage(0) always applies. A later call with the
    // same page still applies when the source row count has changed.
    if (nPage == m_nCurPage && rows == m_nTotalRows)
        return;

    beginResetModel();
    ClearNodes();
    // Example: with 45 source rows, SetPage(2) gives first row 40, 3 pages ((45 + 19) / 20), 5
    // page rows and last row 44. SetPage(3) is then ignored.
    m_nFirstRow = nPage * kPageRows;
    m_nPageCount = (rows + kPageRows - 1) / kPageRows;
    m_nPageRows = std::min(rows - m_nFirstRow, kPageRows);
    m_nLastRow = m_nFirstRow + m_nPageRows - 1;
    m_bPaging = true;
    m_nCurPage = nPage;
    m_nTotalRows = rows;
    endResetModel();
    emit sigReportPageInfo(nPage, m_nPageCount, rows);
}

// The search is linear. Parents are keyed by their column-0 sibling, so every cell of one parent
// row shares a single node. The returned pointer stays valid until ClearNodes runs.
void* QPageProxyModel::ParentNode(const QModelIndex& sourceParent) const
{
    const QModelIndex first = sourceParent.sibling(sourceParent.row(), 0);
    for (QPersistentModelIndex* node : qAsConst(m_listNodes)) {
        if (*node == first)
            return node;
    }
    auto* node = new QPersistentModelIndex(first);
    m_listNodes.append(node);
    return node;
}

QModelIndex QPageProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!sourceModel() || !proxyIndex.isValid() || proxyIndex.model() != this)
        return QModelIndex();
    // A non-null node means a child of that source parent with unchanged row and column. A null
    // node means a top-level row, shifted by Offset().
    if (const auto* node = static_cast<const QPersistentModelIndex*>(proxyIndex.internalPointer()))
        return sourceModel()->index(proxyIndex.row(), proxyIndex.column(), *node);
    return sourceModel()->index(proxyIndex.row() + Offset(), proxyIndex.column());
}

QModelIndex QPageProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceModel() || !sourceIndex.isValid() || sourceIndex.model() != sourceModel())
        return QModelIndex();
    const QModelIndex sourceParent = sourceIndex.parent();
    if (sourceParent.isValid()) {
        // Below a top-level row: shown only when that row is on the page.
        QModelIndex top = sourceParent;
        // Visibility depends on the top-level ancestor, since only the top level is paged.
        while (top.parent().isValid())
            top = top.parent();
        if (m_bPaging && (top.row() < m_nFirstRow || top.row() > m_nLastRow))
            return QModelIndex();
        return createIndex(sourceIndex.row(), sourceIndex.column(), ParentNode(sourceParent));
    }
    if (m_bPaging && (sourceIndex.row() < m_nFirstRow || sourceIndex.row() > m_nLastRow))
        return QModelIndex();
    // Example: with the first row at 40, source row 43 becomes proxy row 3.
    return createIndex(sourceIndex.row() - Offset(), sourceIndex.column(), nullptr);
}

QModelIndex QPageProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    // Checking against rowCount makes index() refuse rows outside the page.
    if (row < 0 || column < 0 || row >= rowCount(parent) || column >= columnCount(parent))
        return QModelIndex();
    if (!parent.isValid())
        return createIndex(row, column, nullptr);
    return createIndex(row, column, ParentNode(mapToSource(parent)));
}

QModelIndex QPageProxyModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    const auto* node = static_cast<const QPersistentModelIndex*>(child.internalPointer());
    // A null node marks a top-level row, which has no parent. Otherwise the stored source parent
    // is mapped back, which gives an invalid index when its top row is off the page.
    return node ? mapFromSource(*node) : QModelIndex();
}

int QPageProxyModel::rowCount(const QModelIndex& parent) const
{
    if (!sourceModel())
        return 0;
    if (parent.isValid())
        return parent.column() == 0 ? sourceModel()->rowCount(mapToSource(parent)) : 0;
    const int rows = sourceModel()->rowCount();
    if (!m_bPaging)
        return rows;
    // The source may have shrunk since the page was set.
    return std::max(0, std::min(m_nLastRow, rows - 1) - m_nFirstRow + 1);
}

int QPageProxyModel::columnCount(const QModelIndex& parent) const
{
    if (!sourceModel())
        return 0;
    return sourceModel()->columnCount(mapToSource(parent));
}

bool QPageProxyModel::hasChildren(const QModelIndex& parent) const
{
    // Derived from rowCount, so hidden rows and cells outside column 0 report no children.
    return rowCount(parent) > 0;
}

QVariant QPageProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!sourceModel())
        return QVariant();
    // Mapped by number, not through a row: an empty page still has headers.
    return sourceModel()->headerData(orientation == Qt::Vertical ? section + Offset() : section, orientation,
                                     role);
}
