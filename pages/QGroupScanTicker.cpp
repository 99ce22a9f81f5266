/*
 * Turns each Return in a scan field into a tick in the group model. The event filter takes the
 * key, hands the text to Scan and clears the field. Scan resolves the label to at most two disc
 * groups by id, number or name, and keeps those whose lend status fits the mode. It ticks the one
 * left if the model lists it. Every outcome is written to the result label, whose scanResult
 * property lets the style sheet colour it.
 */
#include "pages/QGroupScanTicker.h"

#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/KeyWordTemplateMgr.h"
#include "pages/QDiscProcessDlg.h"
#include "sdk/SqlHelper.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QStyle>

namespace {

// A label shown back is cut short: a stray scan may be any length.
QString Shown(const QString& text)
{
    constexpr int kMaxShown = 40;
    // Example: a 50-character label shows its first 40 characters followed by an ellipsis.
    return text.size() <= kMaxShown ? text : text.left(kMaxShown) + QChar(0x2026);
}

} // namespace

QGroupScanTicker::QGroupScanTicker(int nMode, QDiscMgrModel* pModel, const QSqlDatabase& db,
                                   QLineEdit* pField, QLabel* pResult, QObject* parent)
    : QObject(parent), m_nMode(nMode), m_pModel(pModel), m_db(db), m_pField(pField), m_pResult(pResult)
{
    // Plain text, so a scanned label is never read as rich text.
    m_pResult->setTextFormat(Qt::PlainText);
    m_pField->installEventFilter(this);
}

bool QGroupScanTicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Taken here, so that neither the search nor a default button sees it.
            Scan(m_pField->text());
            m_pField->clear();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QGroupScanTicker::SCAN_RESULT QGroupScanTicker::Scan(const QString& strScanned)
{
    const QString scanned = strScanned.trimmed();
    // A blank scan returns without touching the result label, so the last message stays.
    if (scanned.isEmpty())
        return SCAN_NONE;
    // A QR label names its group through the group-name field; anything
    // else is taken as the group's number or name as printed.
    const QString groupName = QKeyWordTemplateMgr::Instance()->ParseQRScan(scanned).strGroupName;
    const QString label = groupName.isEmpty() ? scanned : groupName;

    QVector<_MATCH> matches;
    // A query error is reported the same way as a label that matches no group.
    if (!FindGroups(label, matches) || matches.isEmpty()) {
        ShowResult(QStringLiteral("未找到：%1").arg(Shown(label)), false);
        return SCAN_UNKNOWN;
    }
    const int wanted = WantedLendStatus();
    QVector<_MATCH> here;
    for (const _MATCH& match : qAsConst(matches)) {
        if (match.nLendStatus == wanted)
            here.append(match);
    }
    // Two groups with the wanted status share the label, so neither is ticked.
    if (here.size() > 1) {
        ShowResult(QStringLiteral("多个光盘组匹配：%1").arg(Shown(label)), false);
        return SCAN_AMBIGUOUS;
    }
    // Matches exist but none has the wanted status; the first one is named as the group that
    // cannot be acted on.
    if (here.isEmpty()) {
        const QString name = Shown(matches.first().strName);
        ShowResult(m_nMode == QDiscProcessDlg::OP_REVERT ? QStringLiteral("未借出，不能还库：%1").arg(name)
                                                         : QStringLiteral("已借出，不能出库：%1").arg(name),
                   false);
        return SCAN_NOT_HERE;
    }
    const _MATCH& group = here.first();
    const QString name = Shown(group.strName);
    // The row comes from the group model itself, not the page proxy, so paging does not decide it.
    // A negative row means the current search does not list the group.
    const int row = m_pModel->RowOfGroup(group.strGroupId);
    if (row < 0) {
        ShowResult(QStringLiteral("不在查找结果中：%1").arg(name), false);
        return SCAN_UNLISTED;
    }
    const QModelIndex index = m_pModel->index(row, 0);
    // A group that is already ticked is reported as success without calling setData again.
    if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
        ShowResult(QStringLiteral("已勾选过：%1").arg(name), true);
        return SCAN_REPEATED;
    }
    if (!m_pModel->setData(index, Qt::Checked, Qt::CheckStateRole)) {
        ShowResult(QStringLiteral("未找到：%1").arg(Shown(label)), false);
        return SCAN_UNKNOWN;
    }
    ShowResult(QStringLiteral("已勾选：%1").arg(name), true);
    return SCAN_TICKED;
}

bool QGroupScanTicker::FindGroups(const QString& strLabel, QVector<_MATCH>& matches) const
{
    // Groups this dialog can act on come first: two of them make the label
    // ambiguous, and one is enough to tell that it cannot act here.
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // order by lend_status = ? desc puts groups with the wanted status first, and limit 2 keeps
    // just enough rows to tell one from several. Example: in return mode, a label shared by two
    // lent groups and one in the cabinet yields the two lent ones, so Scan reports it as
    // ambiguous.
    if (!QSqlHelper::Exec(
            SQL_CALLER, query,
            QStringLiteral("select group_id, name, sn, lend_status from disc_group where is_del=0 "
                           "and (group_id = ? or sn = ? or name = ?) "
                           "order by lend_status = ? desc limit 2"),
            {strLabel, strLabel, strLabel, WantedLendStatus()}))
        return false;
    while (query.next()) {
        const QString name = query.value(1).toString();
        // A group without a name is shown by its number.
        matches.append({query.value(0).toString(), name.isEmpty() ? query.value(2).toString() : name,
                        query.value(3).toInt()});
    }
    return true;
}

int QGroupScanTicker::WantedLendStatus() const
{
    // Return mode wants lend status 1 and any other mode 0; FindGroups and Scan both rely on this
    // value.
    return m_nMode == QDiscProcessDlg::OP_REVERT ? 1 : 0;
}

void QGroupScanTicker::ShowResult(const QString& strText, bool bOk)
{
    m_pResult->setText(strText);
    m_pResult->setProperty("scanResult", bOk ? QStringLiteral("ok") : QStringLiteral("error"));
    // Changing a dynamic property does not restyle the widget by itself; unpolish and polish make
    // style-sheet rules on scanResult apply again.
    m_pResult->style()->unpolish(m_pResult);
    m_pResult->style()->polish(m_pResult);
}
