#pragma once

#include <QObject>

class QLabel;
class QPageProxyModel;

// Paging of a group list: the page line "当前%1/%2页 共%3条记录" and the four
// clickable page labels (first, back, next, end) over a page proxy. Shared
// by the library page and the pick list of the take-out and return dialogs.
class QGroupListPager : public QObject
{
    Q_OBJECT
public:
    QGroupListPager(QPageProxyModel* pProxy, QLabel* pInfo, QLabel* pFirst, QLabel* pBack, QLabel* pNext,
                    QLabel* pEnd, QObject* parent = nullptr);

    // Shows that page (0-based).
    void ChangePage(int nPage);
    // Back to the first page of a new or reread list; sigSelectFirst follows
    // after the select delay, once the window has shown the list.
    void ShowFirstPage();
    // The select delay (100 ms); tests shorten it.
    static void SetSelectDelayMs(int nMs);
    int CurrentPage() const { return m_nCurPage; }

signals:
    void sigSelectFirst();

public slots:
    void sltRecvPageInfo(int nPage, int nTotalPages, int nTotalRows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPageProxyModel* m_pProxy;
    QLabel* m_pInfo;
    QLabel* m_pFirst;
    QLabel* m_pBack;
    QLabel* m_pNext;
    QLabel* m_pEnd;
    int m_nCurPage = 0;
};
