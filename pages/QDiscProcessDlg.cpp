/*
 * Runs a batch of cabinet requests as a small state machine driven by timers. A single-shot start
 * timer calls sltProcessTimeOut, which sends the request of the group at m_nCurIndex, reads the
 * reply into that group and starts the 500 ms poll. Each poll stores the group's status: 0 or 1
 * keep it polling, 2 moves on to the next group, and any other value ends the batch. Every ending
 * goes through Finish, which sets m_bFinished, and each step checks that flag again after calling
 * out, because a cancel may have ended the dialog while the call was running. A second single-shot
 * timer shows the manual confirm button after kManualDelayMs, which is 60 s by default.
 */
#include "pages/QDiscProcessDlg.h"

#include "model/DiscGroup.h"
#include "pages/QDiscPosWidget.h"
#include "sdk/Logger.h"
#include "service/DiscCabinetSdk.h"
#include "ui_QDiscProcessDlg.h"
#include "widgets/QMyMessageBox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMouseEvent>
#include <QMovie>
#include <QTimer>

#include <cmath>
#include <limits>

// These are static, so a test can change the delays for every dialog made afterwards; each
// constructor reads them once, when it schedules its timers.
int QDiscProcessDlg::s_nStartDelayMs = QDiscProcessDlg::kStartDelayMs;
int QDiscProcessDlg::s_nManualDelayMs = QDiscProcessDlg::kManualDelayMs;

namespace {

// "error_code": absent or null means accepted; anything but the number 0
// is a refusal, so a malformed code never passes.
int ReadErrorCode(const QJsonValue& value)
{
    // Absent and null both count as success. A string such as "0" is not a number, so it falls
    // through to -1.
    if (value.isUndefined() || value.isNull())
        return 0;
    if (!value.isDouble())
        return -1;
    const double d = value.toDouble();
    if (d == 0)
        return 0;
    // An integral value within int range keeps its own code for the log; anything else is -1.
    // Example: 7.0 returns 7, while 7.5 or 1e10 return -1.
    if (std::trunc(d) == d && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())
        return static_cast<int>(d);
    return -1;
}

// The reply as one non-empty JSON object; bParseError tells a text that is
// no JSON at all from an empty document or object.
bool ReadReplyObject(const QString& strReply, QJsonObject& obj, bool& bParseError)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(strReply.toUtf8(), &error);
    // bParseError is set only for text that fails to parse. "{}" parses cleanly, yet it returns
    // false with bParseError false.
    bParseError = error.error != QJsonParseError::NoError;
    if (bParseError || doc.isNull() || doc.isEmpty())
        return false;
    // A JSON array also parses, but its object() is empty, so it is refused here.
    obj = doc.object();
    return !obj.isEmpty();
}

// The window title, the confirm and cancel texts, and the index of the stacked page shown before
// the first reply.
struct _OP_TEXTS
{
    QString strTitle;
    QString strConfirm;
    QString strCancel;
    int nFirstPage;
};

// Every value other than lend or revert, including unknown ones, gets the put-in texts. Put-in is
// the only one that starts on page 1 rather than page 0, the page that sltUpdateWidget selects
// later.
_OP_TEXTS TextsOf(int nOperation)
{
    switch (nOperation) {
    case QDiscProcessDlg::OP_LEND:
        return {QStringLiteral("出库队列"), QStringLiteral("确认出库"), QStringLiteral("取消出库"), 0};
    case QDiscProcessDlg::OP_REVERT:
        return {QStringLiteral("还库队列"), QStringLiteral("确认还库"), QStringLiteral("取消还库"), 0};
    default:
        // A put-in waits for the service to choose free slots first.
        return {QStringLiteral("入库队列"), QStringLiteral("确认入库"), QStringLiteral("取消入库"), 1};
    }
}

} // namespace

QDiscProcessDlg::QDiscProcessDlg(const QStringList& listRequest, int nOperation, QWidget* parent)
    : QFramelessDialog(parent), ui(new Ui::QDiscProcessDlg), m_listRequest(listRequest),
      m_nOperation(nOperation)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, true);
    // Only the dialog's own logic or the cancel button may end an operation.
    ui->menuButton_Close->hide();

    // The movie is parented to the dialog so it is deleted with it; a QLabel does not take
    // ownership of the movie it shows.
    auto* pMovie = new QMovie(QStringLiteral(":/Resources/waiting_big.gif"), QByteArray(), this);
    ui->label_Loading->setMovie(pMovie);
    pMovie->start();

    const _OP_TEXTS texts = TextsOf(m_nOperation);
    setWindowTitle(texts.strTitle);
    ui->label_title->setText(texts.strTitle);
    ui->label_title_ok->setText(texts.strConfirm);
    ui->pushButton_ok->setText(texts.strConfirm);
    ui->label_title_cancel->setText(texts.strCancel);
    ui->stackedWidget->setCurrentIndex(texts.nFirstPage);

    // The confirm button appears only when sltManualTimeOut fires. A left click on either title
    // label runs the same confirm or cancel slot through eventFilter, and a resize of ui->label
    // rewraps the instruction.
    ui->pushButton_ok->hide();
    ui->title_ok_cancel->hide();
    ui->label_cabinet->hide();
    ui->label_title_ok->installEventFilter(this);
    ui->label_title_cancel->installEventFilter(this);
    ui->label->installEventFilter(this);

    connect(ui->pushButton_ok, &QPushButton::clicked, this, &QDiscProcessDlg::sltOptOK);
    connect(ui->pushButton_Cancel, &QPushButton::clicked, this, &QDiscProcessDlg::sltOptCancel);
    // The signal goes to the dialog's own slot in the same thread, so emitting it redraws the
    // tiles at once.
    connect(this, &QDiscProcessDlg::sigUpdateWidget, this, &QDiscProcessDlg::sltUpdateWidget);

    // The poll timer is created idle; sltProcessTimeOut starts it only after the service has
    // accepted a request.
    m_pQueryTimer = new QTimer(this);
    m_pQueryTimer->setInterval(kQueryIntervalMs);
    connect(m_pQueryTimer, &QTimer::timeout, this, &QDiscProcessDlg::sltQueryDiscTimeout);
    // Opened from inside another request's wait (a button pressed while a
    // page refresh waited): that wait ends only after this dialog, so the
    // polls must not wait for it, or the dialog never sees the cabinet answer.
    m_queryGuard.SetOuterWaits(QDiscCabinetSdk::Instance()->WaitingRequests());

    // Both timers are tied to the dialog as their context, so they do not fire once it is
    // destroyed. The first request therefore runs from inside exec(), after the dialog is up.
    QTimer::singleShot(s_nStartDelayMs, this, &QDiscProcessDlg::sltProcessTimeOut);
    QTimer::singleShot(s_nManualDelayMs, this, &QDiscProcessDlg::sltManualTimeOut);
}

QDiscProcessDlg::~QDiscProcessDlg()
{
    delete ui;
}

void QDiscProcessDlg::SetDiscGroups(const QVector<QDiscGroup*>& vecGroups)
{
    // Entries must line up with m_listRequest by index. A missing or null entry ends the batch as
    // Rejected when its turn comes.
    m_vecGroups = vecGroups;
}

void QDiscProcessDlg::SetPosOwner(QObject* pOwner)
{
    m_pPosOwner = pOwner;
    // The flag keeps an explicit owner from falling back to the parent, even when that owner is
    // null or has since been destroyed (the QPointer then reads null).
    m_bPosOwnerSet = true;
}

void QDiscProcessDlg::SetStartDelayMs(int nMs)
{
    // Example: SetStartDelayMs(0) or SetStartDelayMs(-5) restores the 100 ms default.
    s_nStartDelayMs = nMs > 0 ? nMs : kStartDelayMs;
}

void QDiscProcessDlg::SetManualDelayMs(int nMs)
{
    s_nManualDelayMs = nMs > 0 ? nMs : kManualDelayMs;
}

void QDiscProcessDlg::sltProcessTimeOut()
{
    // A timer or a nested call can arrive after Finish; nothing more may be sent then.
    if (m_bFinished)
        return;
    // This is reached once the last group's poll has returned 2, so the whole batch ran and is
    // accepted. An empty request list is accepted at once.
    if (m_nCurIndex >= m_listRequest.size()) {
        Finish(QDialog::Accepted);
        return;
    }

    // If the group vector is shorter than the request list, the extra requests find no group.
    m_pCurGroup = m_nCurIndex < m_vecGroups.size() ? m_vecGroups.at(m_nCurIndex) : nullptr;
    if (!m_pCurGroup) {
        LOG_ERROR << "no group for request " << m_nCurIndex;
        m_strErrorText = QStringLiteral("未获取到光盘组，放弃此次操作");
        Finish(QDialog::Rejected);
        return;
    }

    QString strReply;
    QDiscCabinetSdk* pSdk = QDiscCabinetSdk::Instance();
    // The call returns with the reply in strReply. Put-in has its own call; lend and revert share
    // one.
    if (m_nOperation == OP_PUT_IN)
        pSdk->PutIntoDisc(m_listRequest.at(m_nCurIndex), strReply);
    else
        pSdk->LendAndRevertDisc(m_listRequest.at(m_nCurIndex), strReply);
    // The operator may have cancelled while the request was out.
    if (m_bFinished)
        return;
    // The reply is kept for GetReplyText even if parsing then refuses it.
    m_strReplyText = strReply;

    const bool bOk =
        m_nOperation == OP_PUT_IN ? ParsePutIntoRetJson(strReply) : ParseLendAndRevertRetJson(strReply);
    if (!bOk) {
        LOG_ERROR << "request refused, group_id:" << m_pCurGroup->m_strGroupId
                  << " error_code:" << m_nErrorCode << " reply:" << strReply;
        Finish(QDialog::Rejected);
        return;
    }

    emit sigUpdateWidget();
    // After a status 2 the timer was stopped before this call, so it is started again here; the
    // isActive check keeps a running timer from being restarted.
    if (!m_pQueryTimer->isActive())
        m_pQueryTimer->start(kQueryIntervalMs);
}

void QDiscProcessDlg::sltQueryDiscTimeout()
{
    // A slow service must not pile polls up inside each other's wait.
    QRefreshGuard::Run run(m_queryGuard);
    // IsStarted is false while an earlier poll is still inside its call, so this tick is dropped
    // instead of nested inside it.
    if (!run.IsStarted() || m_bFinished || !m_pCurGroup)
        return;

    QString strReply;
    QDiscCabinetSdk::Instance()->QueryDisc(GetQueryJson(), strReply);
    if (m_bFinished)
        return;
    // An empty reply does not stop the polling; it only leaves an error text behind.
    if (strReply.isEmpty()) {
        m_strErrorText = QStringLiteral("查询状态失败");
        return;
    }
    // An unreadable or refused poll is asked again at the next tick.
    if (!ParseQueryRetJson(strReply))
        return;

    // ParseQueryRetJson has just written this status into the group.
    m_nFinalStatus = m_pCurGroup->m_nPutStatus;
    if (m_nFinalStatus > 2)
        LOG_DEBUG << "m_nStatus:" << m_nFinalStatus;
    if (m_nFinalStatus == 0 || m_nFinalStatus == 1)
        return;

    // Example with three groups: status 2 on group 0 moves m_nCurIndex to 1 and sends group 1's
    // request at once. Status 3 on group 0 accepts the batch, and groups 1 and 2 are never sent.
    ++m_nCurIndex;
    m_pQueryTimer->stop();
    if (m_nFinalStatus == 2)
        sltProcessTimeOut();
    else
        Finish(QDialog::Accepted); // the rest of the batch is not sent
}

void QDiscProcessDlg::sltUpdateWidget()
{
    // The signal is emitted only after an accepted request; with no current group nothing is
    // drawn.
    if (!m_pCurGroup)
        return;
    ClearWidget();

    const QVector<QDiscPos*>& vecPos = m_pCurGroup->m_vecDiscPos;
    for (int i = 0; i < vecPos.size(); ++i) {
        auto* pTile = new QDiscPosWidget(vecPos.at(i), ui->scrollAreaWidgetContents);
        // Tiles go three to a row. Example: five positions fill (0,0), (0,1), (0,2), (1,0) and
        // (1,1).
        ui->gridLayout_disc_cabinet->addWidget(pTile, i / 3, i % 3);
        m_listPosWidget.append(pTile);
    }

    // The cabinet named is the last position's; an empty list or a null last entry falls back to
    // 1.
    const int nCabinet = !vecPos.isEmpty() && vecPos.last() ? vecPos.last()->m_nCabinet : 1;
    ui->label_cabinet_ip->setText(
        QStringLiteral("%1号光盘柜 - %2").arg(nCabinet).arg(m_pCurGroup->m_strConnectName));

    const QString& strName = m_pCurGroup->m_strGroupName;
    // Lend asks the operator to take the discs out; put-in and revert both ask them to put discs
    // in.
    m_strInstruction = m_nOperation == OP_LEND
                           ? QStringLiteral("【%1】组光盘存放于光盘柜闪灯盘仓中, 请取出").arg(strName)
                           : QStringLiteral("请将【%1】组光盘放入光盘柜闪灯盘仓中").arg(strName);
    // Later resizes of the label rewrap the text through eventFilter.
    WrapInstruction();
    ui->stackedWidget->setCurrentIndex(0);
}

void QDiscProcessDlg::sltOptOK()
{
    // 1 means yes; any other answer leaves the operation running.
    if (QMyMessageBox::question(this, QStringLiteral("您确定要手动确认本次操作吗？")) != 1)
        return;
    // The batch may have ended while the question was open.
    if (m_bFinished)
        return;
    if (!m_pCurGroup) {
        QMyMessageBox::error(this, QStringLiteral("未获取到仓位，放弃此次操作"));
        return;
    }
    QString strGroupId = m_pCurGroup->m_strGroupId;
    if (!QDiscCabinetSdk::Instance()->ForceAddDisc(strGroupId)) {
        LOG_ERROR << "manual confirmation refused, group_id:" << strGroupId;
        QMyMessageBox::error(this, QStringLiteral("手动确认失败，请查看服务是否正常运行"));
    }
    // On success the next poll sees the new status.
}

void QDiscProcessDlg::sltOptCancel()
{
    if (QMyMessageBox::question(this, QStringLiteral("您确定要手动取消本次操作吗？")) != 1)
        return;
    // The question box runs its own event loop, so the batch may have ended meanwhile. The flag is
    // checked again here and again after CancelOp.
    if (m_bFinished)
        return;
    // With no current group, no request has been accepted yet, so nothing is cancelled at the
    // service and the dialog ends at once.
    if (m_pCurGroup) {
        QString strGroupId = m_pCurGroup->m_strGroupId;
        const bool bCancelled = QDiscCabinetSdk::Instance()->CancelOp(strGroupId);
        if (m_bFinished)
            return;
        if (!bCancelled) {
            // The operation goes on at the cabinet: keep following it rather
            // than report a cancellation that did not happen.
            LOG_ERROR << "cancel refused, group_id:" << strGroupId;
            QMyMessageBox::error(this, QStringLiteral("取消操作失败，请查看服务是否正常运行"));
            return;
        }
    }
    // 4 is the cancelled status. The batch still ends Accepted, so callers learn of the cancel
    // from GetFinalStatus and not from the error text.
    m_nFinalStatus = 4;
    Finish(QDialog::Accepted);
}

void QDiscProcessDlg::sltManualTimeOut()
{
    // The button appears only if the batch is still running when the manual delay runs out.
    if (!m_bFinished)
        ui->pushButton_ok->show();
}

// Finish calls done() directly, so this empty override blocks only the routes that go through
// reject().
void QDiscProcessDlg::reject()
{
    // Escape and close requests from outside: ignored while the operation
    // runs. The dialog ends only through Finish.
}

bool QDiscProcessDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->label && event->type() == QEvent::Resize) {
        WrapInstruction();
        // Returning false lets the label handle its resize as usual; the wrap already used the new
        // width.
        return false;
    }
    if ((watched == ui->label_title_ok || watched == ui->label_title_cancel) &&
        event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == ui->label_title_ok)
            sltOptOK();
        else
            sltOptCancel();
        // The click is consumed, so the label does nothing else with it.
        return true;
    }
    return QFramelessDialog::eventFilter(watched, event);
}

bool QDiscProcessDlg::ParsePutIntoRetJson(const QString& strReply)
{
    QJsonObject obj;
    bool bParseError = false;
    // For put-in, any unreadable reply is a refusal with a fixed error text. A reply that parses
    // replaces that text with its own error_msg.
    if (!ReadReplyObject(strReply, obj, bParseError)) {
        m_strErrorText = QStringLiteral("查询空闲盘仓失败");
        return false;
    }
    m_nErrorCode = ReadErrorCode(obj.value(QStringLiteral("error_code")));
    // error_msg is read even on success, so an empty or missing message clears the previous text.
    m_strErrorText = obj.value(QStringLiteral("error_msg")).toString();
    if (m_nErrorCode != 0)
        return false;

    // The owner is the value given to SetPosOwner if one was given, else the dialog's parent, else
    // the dialog itself.
    QObject* pOwner = m_bPosOwnerSet ? m_pPosOwner.data() : parent() ? parent() : this;
    if (!m_pCurGroup || !m_pCurGroup->ParsePosJsonObject(obj, pOwner)) {
        // Slots of another group: the operator must not be sent to them.
        LOG_ERROR << "reply is not for group " << (m_pCurGroup ? m_pCurGroup->m_strGroupId : QString());
        m_strErrorText = QStringLiteral("查询空闲盘仓失败");
        return false;
    }
    return true;
}

bool QDiscProcessDlg::ParseLendAndRevertRetJson(const QString& strReply)
{
    QJsonObject obj;
    bool bParseError = false;
    // Unlike put-in, an unreadable reply here leaves the error code and text as they were.
    if (!ReadReplyObject(strReply, obj, bParseError))
        return false;
    m_nErrorCode = ReadErrorCode(obj.value(QStringLiteral("error_code")));
    m_strErrorText = obj.value(QStringLiteral("error_msg")).toString();
    if (m_nErrorCode != 0 || !m_pCurGroup)
        return false;
    // The group already has its positions from the library.
    m_pCurGroup->m_strConnectName = obj.value(QStringLiteral("connect_name")).toString();
    return true;
}

bool QDiscProcessDlg::ParseQueryRetJson(const QString& strReply)
{
    QJsonObject obj;
    bool bParseError = false;
    if (!ReadReplyObject(strReply, obj, bParseError)) {
        // Only text that is not JSON at all is logged; an empty document or object is passed over
        // silently.
        if (bParseError)
            LOG_ERROR << "info:" << strReply;
        return false;
    }
    m_nErrorCode = ReadErrorCode(obj.value(QStringLiteral("error_code")));
    m_strErrorText = obj.value(QStringLiteral("error_msg")).toString();
    if (m_nErrorCode != 0) {
        LOG_ERROR << "nErrorCode:" << m_nErrorCode;
        return false;
    }
    if (!m_pCurGroup)
        return false;
    // A missing or non-numeric status reads as 0 through toInt, which keeps the poll going.
    m_pCurGroup->m_nPutStatus = obj.value(QStringLiteral("status")).toInt();
    return true;
}

QString QDiscProcessDlg::GetQueryJson() const
{
    QJsonObject obj;
    // The token is read from the SDK on every poll.
    obj.insert(QStringLiteral("token"), QDiscCabinetSdk::Instance()->m_strToken);
    obj.insert(QStringLiteral("group_id"), m_pCurGroup ? m_pCurGroup->m_strGroupId : QString());
    obj.insert(QStringLiteral("operation"), m_nOperation);
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
}

void QDiscProcessDlg::ClearWidget()
{
    for (QDiscPosWidget* pTile : qAsConst(m_listPosWidget)) {
        ui->gridLayout_disc_cabinet->removeWidget(pTile);
        // Tiles are deleted at once rather than later, so the grid is empty before the new tiles
        // are added.
        delete pTile;
    }
    m_listPosWidget.clear();
}

void QDiscProcessDlg::WrapInstruction()
{
    if (m_strInstruction.isEmpty())
        return;
    // Lines as long as the label holds x-wide characters; the label wraps
    // wider characters again by width.
    const QFontMetrics fm(ui->label->font());
    const int nCharWidth = fm.horizontalAdvance(QLatin1Char('x'));
    // One x width is taken off the label width as a margin. Example: a 300 px label with a 7 px x
    // gives (300 - 7) / 7 = 41 characters per line.
    const int nPerLine =
        nCharWidth > 0 ? (ui->label->width() - fm.horizontalAdvance(QStringLiteral("x"))) / nCharWidth : 0;
    // A label narrower than two x widths, or a font whose x has no width, shows the text
    // unwrapped.
    if (nPerLine <= 0) {
        ui->label->setText(m_strInstruction);
        return;
    }

    QStringList lines;
    int nStart = 0;
    while (nStart < m_strInstruction.size()) {
        int nLength = qMin(nPerLine, m_strInstruction.size() - nStart);
        // Never split a character written as a surrogate pair.
        if (nStart + nLength < m_strInstruction.size() &&
            m_strInstruction.at(nStart + nLength).isLowSurrogate())
            nLength = nLength > 1 ? nLength - 1 : nLength + 1;
        lines.append(m_strInstruction.mid(nStart, nLength));
        nStart += nLength;
    }
    const QString strText = lines.join(QLatin1Char('\n'));
    // When repeated resizes produce the same lines, the label is left untouched.
    if (ui->label->text() != strText)
        ui->label->setText(strText);
}

void QDiscProcessDlg::Finish(int nResult)
{
    // The flag is set before done(), so every slot reached afterwards sees the batch as over,
    // including timer callbacks and calls returning from nested loops.
    m_bFinished = true;
    m_pQueryTimer->stop();
    done(nResult);
}
