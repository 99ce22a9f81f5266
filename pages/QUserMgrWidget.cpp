/*
 * Lists the client's users with their types and lets an administrator add, edit or delete them.
 * Each change is sent to the cabinet service through QDiscCabinetSdk, and the list changes only
 * after that call succeeds: by a full Refrush for adds and edits, or by removing the row for
 * deletes. Rows are keyed by user name in m_mapUserItem and carry their CUser pointer in the first
 * column's user role, which CurrentUser reads back.
 */
#include "pages/QUserMgrWidget.h"

#include "config/ClientConfig.h"
#include "model/UserMgr.h"
#include "pages/QEditUserDialog.h"
#include "service/DiscCabinetSdk.h"
#include "ui_QUserMgrWidget.h"
#include "widgets/QMyMessageBox.h"
#include "widgets/QMyTreeItemDelegate.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidgetItem>

QUserMgrWidget::QUserMgrWidget(QWidget* parent) : QWidget(parent), ui(new Ui::QUserMgrWidget)
{
    ui->setupUi(this);
    ui->treeWidget_User->setColumnWidth(0, 200);
    ui->treeWidget_User->setColumnWidth(1, 200);
    ui->treeWidget_User->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->treeWidget_User->setItemDelegate(new QMyTreeItemDelegate(ui->treeWidget_User));

    // The context menu shows these two actions, and they trigger the same slots as the buttons.
    m_pEditAction = new QAction(QStringLiteral("编辑"), this);
    m_pDelAction = new QAction(QStringLiteral("删除"), this);
    connect(ui->pushButton_AddUser, &QPushButton::clicked, this, &QUserMgrWidget::sltAddUser);
    connect(ui->pushButton_EditUser, &QPushButton::clicked, this, &QUserMgrWidget::sltEditUser);
    connect(ui->pushButton_DelUser, &QPushButton::clicked, this, &QUserMgrWidget::sltDelUser);
    connect(m_pEditAction, &QAction::triggered, this, &QUserMgrWidget::sltEditUser);
    connect(m_pDelAction, &QAction::triggered, this, &QUserMgrWidget::sltDelUser);
    connect(ui->treeWidget_User, &QWidget::customContextMenuRequested, this,
            &QUserMgrWidget::sltUserListContextMenuRequested);
    // A double click edits, as the menu's first entry does.
    connect(ui->treeWidget_User, &QTreeWidget::itemDoubleClicked, this, &QUserMgrWidget::sltEditUser);
    Refrush();
}

QUserMgrWidget::~QUserMgrWidget()
{
    delete ui;
}

QString QUserMgrWidget::GetUserLevelString(int nType)
{
    return CUser::TypeName(nType);
}

void QUserMgrWidget::Refrush()
{
    QUserMgr* userMgr = QUserMgr::Instance();
    // The user manager reloads its users and takes the client's logged-in name as current user
    // before the rows are filled.
    userMgr->Init();
    userMgr->setCurUser(CClientConfig::Instance()->m_strUserName);
    // Existing rows are reused by name, so repeated refreshes update rows instead of adding
    // duplicates.
    for (CUser* user : userMgr->GetAllUser())
        InsertUser(user);
    emit sigRefrushed();
}

void QUserMgrWidget::InsertUser(CUser* pUser)
{
    if (!pUser)
        return;
    QTreeWidgetItem* item = GetTreeWidgetItem(pUser->m_strName);
    if (!item) {
        item = new QTreeWidgetItem(ui->treeWidget_User);
        m_mapUserItem.insert(pUser->m_strName, item);
    }
    item->setText(0, pUser->m_strName);
    item->setText(1, GetUserLevelString(pUser->m_nType));
    // The pointer itself is stored, and CurrentUser returns it later.
    item->setData(0, Qt::UserRole, QVariant::fromValue(pUser));
}

QTreeWidgetItem* QUserMgrWidget::GetTreeWidgetItem(const QString& name) const
{
    // Null when no row has that name.
    return m_mapUserItem.value(name, nullptr);
}

void QUserMgrWidget::DelTreeWidgetItem(const QString& name)
{
    // Only the map entry goes; the caller deletes the item itself.
    m_mapUserItem.remove(name);
}

void QUserMgrWidget::sltUserListContextMenuRequested(const QPoint& pos)
{
    Q_UNUSED(pos)
    QMenu menu(this);
    menu.addAction(m_pEditAction);
    // Edit is always listed, and delete only when a row is current. Edit with no current row
    // returns early in sltEditUser.
    if (ui->treeWidget_User->currentItem())
        menu.addAction(m_pDelAction);
    // The menu is shown at the cursor, so pos is not needed.
    menu.exec(QCursor::pos());
}

bool QUserMgrWidget::CheckAdmin()
{
    // Every add, edit and delete starts here; a non-administrator gets a message and nothing is
    // sent.
    if (QUserMgr::Instance()->CurUserIsAdmin())
        return true;
    QMyMessageBox::error(this, QStringLiteral("非管理员不能操作该功能"));
    return false;
}

CUser* QUserMgrWidget::CurrentUser() const
{
    const QTreeWidgetItem* item = ui->treeWidget_User->currentItem();
    // Null when no row is current.
    return item ? item->data(0, Qt::UserRole).value<CUser*>() : nullptr;
}

void QUserMgrWidget::sltAddUser()
{
    if (!CheckAdmin())
        return;
    _CLIENT_USER_CFG cfg;
    {
        // No user is passed for a new account. The dialog is scoped, so it is gone before the
        // service call.
        QEditUserDialog dialog(nullptr, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        cfg.strUserName = dialog.m_strUserName;
        cfg.strPassword = dialog.m_strPassword;
        // New accounts are always operators.
        cfg.nType = CLIENT_OPERATOR;
    }
    if (!QDiscCabinetSdk::Instance()->OperatorUser(OP_USER_ADD, cfg)) {
        QMyMessageBox::error(this, QStringLiteral("添加用户失败!"));
        return;
    }
    Refrush();
}

void QUserMgrWidget::sltEditUser()
{
    if (!CheckAdmin())
        return;
    const CUser* user = CurrentUser();
    if (!user)
        return;
    _CLIENT_USER_CFG cfg;
    {
        QEditUserDialog dialog(user, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // The name is read-only in the dialog and the type is not offered.
        cfg.strUserName = user->m_strName;
        cfg.strPassword = dialog.m_strPassword;
        cfg.nType = user->m_nType;
    }
    if (!QDiscCabinetSdk::Instance()->OperatorUser(OP_USER_MODIFY, cfg)) {
        QMyMessageBox::error(this, QStringLiteral("修改用户信息失败!"));
        return;
    }
    Refrush();
}

void QUserMgrWidget::sltDelUser()
{
    if (!CheckAdmin())
        return;
    QTreeWidgetItem* item = ui->treeWidget_User->currentItem();
    const CUser* user = CurrentUser();
    if (!item || !user)
        return;
    // The account named admin cannot be deleted from here.
    if (user->m_strName == QLatin1String("admin")) {
        QMyMessageBox::error(this, QStringLiteral("该用户为保留账户，不允许删除！"));
        return;
    }
    if (QMyMessageBox::question(this, QStringLiteral("确定要删除该用户？")) != QDialog::Accepted)
        return;
    // The name is copied into a local before anything is removed.
    const QString name = user->m_strName;
    _CLIENT_USER_CFG cfg;
    cfg.strUserName = name;
    cfg.strPassword = user->m_strPassword;
    cfg.nType = user->m_nType;
    if (!QDiscCabinetSdk::Instance()->OperatorUser(OP_USER_DELETE, cfg)) {
        QMyMessageBox::error(this, QStringLiteral("删除用户失败!"));
        return;
    }
    // The row, the map entry and the manager entry go only after the service accepted the
    // deletion, without a full Refrush.
    delete item;
    DelTreeWidgetItem(name);
    QUserMgr::Instance()->DelUser(name);
}
