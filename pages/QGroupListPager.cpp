/*
 * Keeps a page proxy and five labels in step. Left clicks on the four page labels change the
 * proxy's page through an event filter. The proxy's page report rewrites the info label and the
 * current page. ShowFirstPage resets to page 0 and emits sigSelectFirst after a delay shared by
 * every pager.
 */
#include "pages/QGroupListPager.h"

#include "widgets/QPageProxyModel.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

namespace {
// One delay serves all pagers; SetSelectDelayMs changes it for every later ShowFirstPage call.
int g_nSelectDelayMs = 100;
} // namespace

void QGroupListPager::SetSelectDelayMs(int nMs)
{
    g_nSelectDelayMs = nMs;
}

QGroupListPager::QGroupListPager(QPageProxyModel* pProxy, QLabel* pInfo, QLabel* pFirst, QLabel* pBack,
                                 QLabel* pNext, QLabel* pEnd, QObject* parent)
    : QObject(parent), m_pProxy(pProxy), m_pInfo(pInfo), m_pFirst(pFirst), m_pBack(pBack), m_pNext(pNext),
      m_pEnd(pEnd)
{
    connect(m_pProxy, &QPageProxyModel::sigReportPageInfo, this, &QGroupListPager::sltRecvPageInfo);
    for (QLabel* label : {m_pFirst, m_pBack, m_pNext, m_pEnd})
        label->installEventFilter(this);
}

void QGroupListPager::ChangePage(int nPage)
{
    // Set at once so that quick clicks count from the new page; the proxy's report then overwrites
    // it.
    m_nCurPage = nPage;
    m_pProxy->SetPage(nPage);
}

void QGroupListPager::ShowFirstPage()
{
    ChangePage(0);
    QTimer::singleShot(g_nSelectDelayMs, this, &QGroupListPager::sigSelectFirst);
}

void QGroupListPager::sltRecvPageInfo(int nPage, int nTotalPages, int nTotalRows)
{
    m_nCurPage = nPage;
    // Example: page index 2 of 5 reads 3/5. With no pages the index is shown as it is, giving 0/0
    // for index 0.
    m_pInfo->setText(QStringLiteral("当前%1/%2页 共%3条记录")
                         .arg(nTotalPages > 0 ? nPage + 1 : nPage)
                         .arg(nTotalPages)
                         .arg(nTotalRows));
}

bool QGroupListPager::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress ||
        static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return QObject::eventFilter(watched, event);
    const int pages = m_pProxy->PageCount();
    if (watched == m_pFirst) {
        ChangePage(0);
    } else if (watched == m_pBack) {
        if (m_nCurPage > 0)
            ChangePage(m_nCurPage - 1);
    } else if (watched == m_pNext) {
        // Example: with 5 pages, next moves from index 3 to 4 and does nothing on 4; back does
        // nothing on 0.
        if (m_nCurPage + 1 < pages)
            ChangePage(m_nCurPage + 1);
    } else if (watched == m_pEnd) {
        if (pages > 0)
            ChangePage(pages - 1);
    } else {
        return QObject::eventFilter(watched, event);
    }
    // A left press on any of the four labels is consumed, even when the page does not change.
    return true;
}
