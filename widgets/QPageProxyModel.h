#pragma once

#include <QSortFilterProxyModel>

// Shows one page of kPageRows top-level rows of its source model. Until the
// first SetPage every row passes.
class QPageProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    static constexpr int kPageRows = 20;

    explicit QPageProxyModel(QObject* parent = nullptr);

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

signals:
    // After each page change: the page, the page count and the source's
    // total row count.
    void sigReportPageInfo(int nPage, int nTotalPages, int nPageRows);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool m_bPaging = false;
    int m_nPageCount = 0;
    int m_nCurPage = 0;
    int m_nFirstRow = -1;
    int m_nLastRow = -1;
    int m_nPageRows = -1;
    int m_nTotalRows = -1;
};
