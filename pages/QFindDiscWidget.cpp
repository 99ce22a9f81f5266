/*
 * Lets the operator pick disc groups to take out or return, by searching, paging through the
 * result, or scanning labels into a scan field. A group model over the pooled connection lists the
 * groups, with lent ones only in return mode. A page proxy driven by a pager cuts the list into
 * pages, and a second model shows the discs of the clicked group. A scan ticker ticks scanned
 * groups in the same group model. sltOk turns every ticked group into one JSON request, runs them
 * through the process dialog and reports the outcome.
 */
#include "pages/QFindDiscWidget.h"

#include "config/GlobalConfig.h"
#include "model/DiscGroup.h"
#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/UserMgr.h"
#include "pages/QDiscProcessDlg.h"
#include "pages/QGroupListPager.h"
#include "pages/QGroupScanTicker.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"
#include "service/DiscCabinetSdk.h"
#include "ui_QFindDiscWidget.h"
#include "widgets/QMyMessageBox.h"
#include "widgets/QMyTreeItemDelegate.h"
#include "widgets/QPageProxyModel.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>

QFindDiscWidget::QFindDiscWidget(int nMode, QWidget* parent)
    : QWidget(parent), ui(new Ui::QFindDiscWidget), m_nMode(nMode),
      m_pConn(std::make_unique<QPooledConnection>(DB_CABINET))
{
    ui->setupUi(this);
    if (!m_pConn->isOpen())
        LOG_ERROR << "Failed to open database!";

    m_pGroupModel = new QDiscMgrModel(this);
    // Return mode restricts the group list to lent groups.
    m_pGroupModel->m_bLentOnly = nMode == FIND_REVERT;
    m_pGroupModel->setQuery(m_pConn->database(), QDiscMgrModel::HEADER_PICK);
    m_pDiscModel = new QDiscMgrModel(this);
    m_pDiscModel->setQuery(m_pConn->database(), QDiscMgrModel::HEADER_DISC);
    m_pPageModel = new QPageProxyModel(this);
    m_pPageModel->setSourceModel(m_pGroupModel);
    m_pPager = new QGroupListPager(m_pPageModel, ui->label_PageInfo, ui->label_FirstPage, ui->label_BackPage,
                                   ui->label_NextPage, ui->label_EndPage, this);
    ui->pushButton_ok->setText(nMode == FIND_REVERT ? QStringLiteral("归还光盘")
                                                    : QStringLiteral("取出光盘"));

    // Paging starts before the view sees the list: a view shown every row
    // of a large archive would lay them all out.
    connect(m_pPager, &QGroupListPager::sigSelectFirst, this, &QFindDiscWidget::sltTimeOut);
    // ShowFirstPage emits sigSelectFirst after the select delay, so the connection above must
    // exist first; sltTimeOut then selects the first row and loads its discs.
    m_pPager->ShowFirstPage();
    ui->treeView_group->setModel(m_pPageModel);
    ui->treeView_disc->setModel(m_pDiscModel);
    for (QTreeView* view : {ui->treeView_group, ui->treeView_disc}) {
        view->setItemDelegate(new QMyTreeItemDelegate(view));
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setMinimumHeight(48);
        view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
    ui->treeView_group->header()->setDefaultAlignment(Qt::AlignCenter);

    connect(ui->treeView_group, &QTreeView::clicked, this, &QFindDiscWidget::sltClickDiscGroup);
    connect(ui->pushButton_search, &QPushButton::clicked, this, &QFindDiscWidget::sltSearch);
    connect(ui->pushButton_ok, &QPushButton::clicked, this, &QFindDiscWidget::sltOk);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &QFindDiscWidget::sigClose);
    // Buttons must not take Return from a scanner typing into a field.
    for (QPushButton* button : {ui->pushButton_search, ui->pushButton_ok, ui->pushButton_cancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    for (QMyDateEdit* edit : {ui->dateEdit_put_into_start, ui->dateEdit_put_into_end, ui->dateEdit_lend_start,
                              ui->dateEdit_lend_end}) {
        // Nullable and set to a null date, the four date fields start empty, and that empty date
        // is what sltSearch passes for a field left blank.
        edit->setNullable(true);
        edit->setDate(QDate());
    }
    ui->widget_Lend->setVisible(nMode == FIND_REVERT);

    // With a QR-code template, its field is kept for CheckRegexp; without one, keywords are
    // searched as typed.
    if (const _KEYWORD_TEMPLATE* qr = QKeyWordTemplateMgr::FindKeyWordQR()) {
        m_bQR = true;
        m_strQRRule = qr->strChildKey;
    }

    // Labels scanned one after another tick their groups; the dialog opens
    // ready for the first scan.
    m_pScanTicker = new QGroupScanTicker(nMode, m_pGroupModel, m_pConn->database(), ui->lineEdit_scan,
                                         ui->label_ScanResult, this);
    ui->lineEdit_scan->setFocus();
}

QFindDiscWidget::~QFindDiscWidget()
{
    // The models hold the connection's statements: they go before it.
    ui->treeView_group->setModel(nullptr);
    ui->treeView_disc->setModel(nullptr);
    delete m_pPageModel;
    delete m_pDiscModel;
    delete m_pGroupModel;
    delete ui;
}

// Each request carries the session token, the group, the mode number as operation, the current
// user and the configured lend days. Every group gets its own object.
QString QFindDiscWidget::FormatGroupIdToJson(const QString& strGroupId) const
{
    QJsonObject obj;
    obj.insert(QStringLiteral("token"), QDiscCabinetSdk::Instance()->m_strToken);
    obj.insert(QStringLiteral("group_id"), strGroupId);
    obj.insert(QStringLiteral("operation"), m_nMode);
    obj.insert(QStringLiteral("user"), QUserMgr::Instance()->GetCurUserName());
    obj.insert(QStringLiteral("lend_days"), CGlobalConfig::Instance()->m_nLendDays);
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
}

void QFindDiscWidget::ChangePage(int nPage)
{
    m_pPager->ChangePage(nPage);
}

int QFindDiscWidget::CurrentPage() const
{
    return m_pPager->CurrentPage();
}

void QFindDiscWidget::CheckRegexp()
{
    const QString text = ui->lineEdit_keyword->text();
    // Without a QR template, or with an empty field, the keyword stays as typed.
    if (!m_bQR || text.isEmpty())
        return;
    ui->lineEdit_keyword->setText(QKeyWordTemplateMgr::GetKeyWordQRValue(text, m_strQRRule));
}

void QFindDiscWidget::sltSearch()
{
    m_pGroupModel->Search({ui->lineEdit_disc_group_name->text(), ui->lineEdit_keyword->text(),
                           ui->lineEdit_user->text(), ui->dateEdit_put_into_start->date(),
                           ui->dateEdit_put_into_end->date(), ui->dateEdit_lend_start->date(),
                           ui->dateEdit_lend_end->date()});
    // A search changes the list, so the view goes back to page 0 and the first row is selected
    // after the delay.
    m_pPager->ShowFirstPage();
}

void QFindDiscWidget::sltTimeOut()
{
    const QModelIndex first = m_pPageModel->index(0, 0);
    // An empty page, as after a search with no hits, clears the disc list instead of keeping the
    // previous group's discs.
    if (!first.isValid()) {
        m_pDiscModel->SetGroupItem(nullptr);
        return;
    }
    ui->treeView_group->setCurrentIndex(first);
    sltClickDiscGroup(first);
}

void QFindDiscWidget::sltClickDiscGroup(const QModelIndex& index)
{
    // The view index belongs to the page proxy; it is mapped back to the group model before the
    // item is looked up.
    m_pDiscModel->SetGroupItem(m_pGroupModel->itemFromIndex(m_pPageModel->mapToSource(index)));
    // A click in the list is picking by hand between scans: the next label
    // must land in the scan field, not search the list with Return and drop
    // the ticks.
    ui->lineEdit_scan->setFocus(Qt::MouseFocusReason);
}

void QFindDiscWidget::sltOk()
{
    QStringList requests;
    QVector<QDiscGroup*> groups;
    // requests and groups are filled in the same order, one entry per checked item of the group
    // model itself rather than of the visible page.
    for (QDiscMgrItem* item : m_pGroupModel->CheckedItems()) {
        requests.append(FormatGroupIdToJson(item->m_group.m_strGroupId));
        groups.append(&item->m_group);
    }
    const bool lend = m_nMode == FIND_LEND;
    if (requests.isEmpty()) {
        QMyMessageBox::error(this, lend ? QStringLiteral("请选择需要取出的盘组")
                                        : QStringLiteral("请选择需要存放的盘组"));
        return;
    }

    // The dialog gets pointers into the model's items; those items outlive this stack dialog.
    QDiscProcessDlg dialog(requests, m_nMode, this);
    dialog.SetDiscGroups(groups);
    if (dialog.exec() != QDialog::Accepted) {
        // A request that got no reply has no text of the service's to show.
        const QString reason = dialog.GetErrorText();
        QMyMessageBox::error(this, !reason.isEmpty() ? reason
                                   : lend            ? QStringLiteral("光盘出库失败")
                                                     : QStringLiteral("光盘还库失败"));
        return;
    }
    // Each final status the switch knows gets its own message. Only status 2 emits sigClose, so
    // after any other the widget stays open.
    switch (dialog.GetFinalStatus()) {
    case 2:
        QMyMessageBox::information(this,
                                   lend ? QStringLiteral("光盘出库成功") : QStringLiteral("光盘还库成功"));
        emit sigClose();
        break;
    case 3:
        QMyMessageBox::error(this, lend ? QStringLiteral("光盘出库失败") : QStringLiteral("光盘还库失败"));
        break;
    case 4:
        QMyMessageBox::information(this, lend ? QStringLiteral("光盘出库已取消")
                                              : QStringLiteral("光盘还库已取消"));
        break;
    default:
        break;
    }
}

void QFindDiscWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // In return mode, a QR label typed into a field is turned into its value before the
        // search. Return in the scan field never arrives here, because the scan ticker's filter
        // takes it.
        if (m_nMode == FIND_REVERT)
            CheckRegexp();
        sltSearch();
        event->accept();
        return;
    case Qt::Key_Escape:
        // The host dialog stays open.
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
