/*
 * One tab of the disc page: a paged list of disc groups, the discs of the chosen group, and that
 * group's cabinet slots shown as tiles. The group model reads through the tab's own pooled
 * database connection, the page proxy shows one page of it, and the pager selects the first row of
 * each page it shows through sltTimeOut, which fills the disc list and the tiles. Searching, the
 * overdue filter, deleting and Refrush all reset or requery the group model and go back to the
 * first page. The lend type limits the list to lent groups, puts overdue ones first and adds the
 * overdue checkbox and, for administrators, deletion.
 */
#include "pages/QDiscWidget.h"

#include "config/CabinetDb.h"
#include "model/DiscGroup.h"
#include "model/DiscMgrItem.h"
#include "model/DiscMgrModel.h"
#include "model/DiscPos.h"
#include "model/UserMgr.h"
#include "pages/QDiscPosWidget.h"
#include "pages/QGroupHistoryDlg.h"
#include "pages/QGroupListPager.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"
#include "ui_QDiscWidget.h"
#include "widgets/QMyMessageBox.h"
#include "widgets/QMyTreeItemDelegate.h"
#include "widgets/QPageProxyModel.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace {
constexpr int kTilesPerRow = 3;
} // namespace

// The connection is made in the initializer list, so it exists before any model is given its
// database.
QDiscWidget::QDiscWidget(int nType, QWidget* parent)
    : QWidget(parent), ui(new Ui::QDiscWidget), m_nType(nType),
      m_pConn(std::make_unique<QPooledConnection>(DB_CABINET))
{
    ui->setupUi(this);
    // A failed connection is reported, but construction goes on and the models are still given its
    // database.
    if (!m_pConn->isOpen()) {
        LOG_ERROR << "Failed to open database!";
        QMyMessageBox::error(this, QStringLiteral("连接数据库失败！"));
    }

    ui->label_cabinet->hide();
    ui->gridLayout_disc_cabinet->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Nullable date edits start empty, so a search with no dates filled in sets no date bound.
    for (QMyDateEdit* edit : {ui->dateEdit_lend_start, ui->dateEdit_lend_end, ui->dateEdit_put_into_start,
                              ui->dateEdit_put_into_end}) {
        edit->setNullable(true);
        edit->setDate(QDate());
    }

    m_pGroupModel = new QDiscMgrModel(this);
    m_pGroupModel->m_bLentOnly = nType == DISC_WIDGET_LEND;
    // On the lent tab the groups to chase come first.
    m_pGroupModel->m_bOverdueFirst = nType == DISC_WIDGET_LEND;
    m_pGroupModel->setQuery(m_pConn->database(), QDiscMgrModel::HEADER_LIBRARY);
    m_pPageModel = new QPageProxyModel(this);
    m_pPageModel->setSourceModel(m_pGroupModel);
    m_pPager = new QGroupListPager(m_pPageModel, ui->label_PageInfo, ui->label_FirstPage, ui->label_BackPage,
                                   ui->label_NextPage, ui->label_EndPage, this);
    // A second model of the same class holds the discs of the clicked group.
    m_pDiscModel = new QDiscMgrModel(this);
    m_pDiscModel->setQuery(m_pConn->database(), QDiscMgrModel::HEADER_DISC);

    // Paging starts before the view sees the list: a view shown every row
    // of a large archive would lay them all out.
    connect(m_pPager, &QGroupListPager::sigSelectFirst, this, &QDiscWidget::sltTimeOut);
    m_pPager->ShowFirstPage();
    ui->treeView_group->setModel(m_pPageModel);
    ui->treeView_disc->setModel(m_pDiscModel);
    // The delegates are parented to their views and are deleted with them.
    ui->treeView_group->setItemDelegate(new QMyTreeItemDelegate(ui->treeView_group));
    ui->treeView_disc->setItemDelegate(new QMyTreeItemDelegate(ui->treeView_disc));
    // Only the group list is read-only. Edits in the disc list go to the disc model, which reports
    // a failure through sigEditFailed.
    ui->treeView_group->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (QTreeView* view : {ui->treeView_group, ui->treeView_disc}) {
        // The lists give way first on a small screen; the splitter sizes them otherwise.
        view->setMinimumHeight(48);
        view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        view->header()->setDefaultAlignment(Qt::AlignCenter);
    }

    connect(ui->treeView_group, &QTreeView::clicked, this, &QDiscWidget::sltClickDiscGroup);
    connect(ui->pushButton_search, &QPushButton::clicked, this, &QDiscWidget::sltSearch);
    connect(m_pDiscModel, &QDiscMgrModel::sigEditFailed, this,
            [this](const QString& text) { QMyMessageBox::error(this, text); });
    // A reset drops the rows the slot view and the selection showed.
    connect(m_pGroupModel, &QAbstractItemModel::modelAboutToBeReset, this, &QDiscWidget::ClearPosition);

    m_pHistoryAction = new QAction(QStringLiteral("操作历史"), this);
    connect(m_pHistoryAction, &QAction::triggered, this, &QDiscWidget::sltHistory);
    // The delete action exists only on the lent tab, and only if the user is an administrator when
    // the tab is built; sltDel checks the rights again when it runs.
    if (nType == DISC_WIDGET_LEND && QUserMgr::Instance()->CurUserIsAdmin()) {
        m_pDelAction = new QAction(QStringLiteral("删除"), this);
        connect(m_pDelAction, &QAction::triggered, this, &QDiscWidget::sltDel);
    }
    ui->treeView_group->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->treeView_group, &QWidget::customContextMenuRequested, this,
            &QDiscWidget::sltGroupCustomContextMenuRequested);
    ui->pushButton_del->hide();

    ui->checkBox_overdue_only->setVisible(nType == DISC_WIDGET_LEND);
    connect(ui->checkBox_overdue_only, &QCheckBox::toggled, this, &QDiscWidget::sltOverdueOnly);
}

QDiscWidget::~QDiscWidget()
{
    // The models hold the connection's statements: they go before it.
    ui->treeView_group->setModel(nullptr);
    ui->treeView_disc->setModel(nullptr);
    // The proxy is deleted before the group model it reads from.
    delete m_pPageModel;
    delete m_pDiscModel;
    delete m_pGroupModel;
    delete ui;
}

void QDiscWidget::Refrush()
{
    // An empty reset makes the views drop and reread every row, and it clears the tiles through
    // modelAboutToBeReset; the first page is then shown again.
    m_pGroupModel->beginResetModel();
    m_pGroupModel->endResetModel();
    m_pPager->ShowFirstPage();
}

void QDiscWidget::ChangePage(int nPage)
{
    m_pPager->ChangePage(nPage);
}

int QDiscWidget::CurrentPage() const
{
    return m_pPager->CurrentPage();
}

void QDiscWidget::sltSearch()
{
    // An empty date field reads as an invalid date: no bound.
    m_pGroupModel->Search({ui->lineEdit_group_name->text(), ui->lineEdit_disc_keyword->text(),
                           ui->lineEdit_user->text(), ui->dateEdit_put_into_start->date(),
                           ui->dateEdit_put_into_end->date(), ui->dateEdit_lend_start->date(),
                           ui->dateEdit_lend_end->date()});
    m_pPager->ShowFirstPage();
}

QDiscMgrItem* QDiscWidget::CurrentGroupItem() const
{
    const QModelIndex index = ui->treeView_group->currentIndex();
    if (!index.isValid())
        return nullptr;
    // The view's index is in page-proxy terms and must be mapped before the group model can find
    // the item.
    return m_pGroupModel->itemFromIndex(m_pPageModel->mapToSource(index));
}

void QDiscWidget::sltClickDiscGroup(const QModelIndex& index)
{
    QDiscMgrItem* item = m_pGroupModel->itemFromIndex(m_pPageModel->mapToSource(index));
    // A row that maps to no item clears both the tiles and the disc list.
    updatePosition(item ? &item->m_group : nullptr);
    m_pDiscModel->SetGroupItem(item);
}

void QDiscWidget::sltTimeOut()
{
    // The pager calls this after showing a page. An empty page clears the disc list and the tiles
    // instead of leaving the previous group on screen.
    const QModelIndex first = m_pPageModel->index(0, 0);
    if (!first.isValid()) {
        m_pDiscModel->SetGroupItem(nullptr);
        ClearPosition();
        return;
    }
    ui->treeView_group->setCurrentIndex(first);
    sltClickDiscGroup(first);
}

QList<QAction*> QDiscWidget::ContextActions() const
{
    // History is always offered; deletion only when its action was created.
    QList<QAction*> actions{m_pHistoryAction};
    if (m_pDelAction)
        actions << m_pDelAction;
    return actions;
}

void QDiscWidget::sltGroupCustomContextMenuRequested(const QPoint& pos)
{
    const QModelIndex index = ui->treeView_group->indexAt(pos);
    if (!index.isValid())
        return;
    // The menu acts on the row under the cursor.
    ui->treeView_group->setCurrentIndex(index);
    QMenu menu(this);
    menu.addActions(ContextActions());
    menu.exec(ui->treeView_group->viewport()->mapToGlobal(pos));
}

void QDiscWidget::sltHistory()
{
    // This acts on the current row, which the context menu set to the row that was clicked.
    const QDiscMgrItem* item = CurrentGroupItem();
    if (!item)
        return;
    QGroupHistoryDlg dlg(m_pConn->database(), item->m_group, this);
    dlg.exec();
}

void QDiscWidget::sltOverdueOnly(bool bChecked)
{
    m_pGroupModel->beginResetModel();
    // The flag changes inside the reset, so the views reread the rows with the new filter.
    m_pGroupModel->m_bOverdueOnly = bChecked;
    m_pGroupModel->endResetModel();
    m_pPager->ShowFirstPage();
}

void QDiscWidget::sltDel()
{
    // Rights are checked here at use, not only when the action was made.
    if (!QUserMgr::Instance()->CurUserIsAdmin()) {
        QMyMessageBox::information(this, QStringLiteral("非管理员不能操作该功能"));
        return;
    }
    const QDiscMgrItem* item = CurrentGroupItem();
    if (!item)
        return;
    // A yes answer returns QDialog::Accepted; any other answer keeps the group.
    if (QMyMessageBox::question(this, QStringLiteral("是否需要删除该信息？删除后，数据将不可修复!!!")) !=
        QDialog::Accepted)
        return;
    const QString groupId = item->m_group.m_strGroupId;
    LOG_DEBUG << "id: " << groupId;
    // All or nothing; a failure stays on screen instead of being hidden by a refresh.
    if (!CCabinetDb::DeleteDiscGroup(m_pConn->database(), groupId)) {
        QMyMessageBox::error(this, QStringLiteral("删除光盘组失败！"));
        return;
    }
    Refrush();
}

void QDiscWidget::ClearPosition()
{
    // Deleting a tile also takes it out of the grid layout.
    for (QDiscPosWidget* tile : qAsConst(m_listPosWidget))
        delete tile;
    m_listPosWidget.clear();
    ui->label_cabinet_address->clear();
}

void QDiscWidget::updatePosition(const QDiscGroup* group)
{
    ClearPosition();
    if (!group)
        return;
    // This stays 1 when the group has no positions; otherwise it becomes the cabinet of the last
    // tile.
    int cabinet = 1;
    for (int i = 0; i < group->m_vecDiscPos.size(); ++i) {
        const QDiscPos* pos = group->m_vecDiscPos.at(i);
        auto* tile = new QDiscPosWidget(pos, ui->widget_position);
        // Example: the fourth position (i = 3) goes to row 1, column 0.
        ui->gridLayout_disc_cabinet->addWidget(tile, i / kTilesPerRow, i % kTilesPerRow);
        m_listPosWidget.append(tile);
        cabinet = pos->m_nCabinet;
    }
    ui->label_cabinet_address->setText(
        QStringLiteral("%1号光盘柜 - %2").arg(cabinet).arg(group->m_strConnectName));
}

void QDiscWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // Return and the keypad Enter key both run the search with the current fields.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        sltSearch();
        event->accept();
        return;
    case Qt::Key_Escape:
        // The main window is a dialog: Escape must not close it from here.
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
