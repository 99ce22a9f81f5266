#include "widgets/QPageProxyModel.h"

#include <algorithm>

QPageProxyModel::QPageProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void QPageProxyModel::SetPage(int nPage)
{
    if (nPage < 0)
        return;
    if (m_nPageCount >= 1 && nPage >= m_nPageCount)
        return;
    const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
    if (nPage == m_nCurPage && rows == m_nTotalRows)
        return;

    m_nFirstRow = nPage * kPageRows;
    m_nPageCount = (rows + kPageRows - 1) / kPageRows;
    m_nPageRows = std::min(rows - m_nFirstRow, kPageRows);
    m_nLastRow = m_nFirstRow + m_nPageRows - 1;
    m_bPaging = true;
    m_nCurPage = nPage;
    m_nTotalRows = rows;

    invalidateFilter();
    emit sigReportPageInfo(nPage, m_nPageCount, rows);
}

bool QPageProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Pages cut the top level only; the rows below a shown row stay with it.
    if (!m_bPaging || sourceParent.isValid())
        return true;
    return sourceRow >= m_nFirstRow && sourceRow <= m_nLastRow;
}
