/*
 * Edits one account in a dialog. With no user it adds an operator; otherwise it shows the
 * account's name read-only and takes a new password. sltOk checks name, existence (adding only),
 * password, confirmation and match, in that order. It stops at the first problem with a message,
 * and on success leaves name and password in the public members for the caller to apply.
 */
#include "pages/QEditUserDialog.h"

#include "model/User.h"
#include "model/UserMgr.h"
#include "ui_QEditUserDialog.h"
#include "widgets/QMyMessageBox.h"

QEditUserDialog::QEditUserDialog(const CUser* pUser, QWidget* parent)
    : QFramelessDialog(parent), ui(new Ui::QEditUserDialog)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, true);
    connect(ui->pushButton_Ok, &QPushButton::clicked, this, &QEditUserDialog::sltOk);
    connect(ui->pushButton_Cancle, &QPushButton::clicked, this, &QWidget::close);

    m_bAdd = pUser == nullptr;
    if (m_bAdd) {
        ui->label_title->setText(QStringLiteral("添加用户"));
        m_nUserType = CLIENT_OPERATOR;
    } else {
        ui->label_title->setText(QStringLiteral("修改用户"));
        ui->lineEdit_User->setText(pUser->m_strName);
        ui->lineEdit_User->setReadOnly(true);
        m_strUserName = pUser->m_strName;
        // The stored password is kept until sltOk overwrites it with the one typed.
        m_strPassword = pUser->m_strPassword;
        m_nUserType = pUser->m_nType;
        ui->lineEdit_Password->setFocus();
    }
    setWindowTitle(ui->label_title->text());
}

QEditUserDialog::~QEditUserDialog()
{
    delete ui;
}

void QEditUserDialog::sltOk()
{
    const QString name = ui->lineEdit_User->text();
    if (name.isEmpty()) {
        QMyMessageBox::error(this, QStringLiteral("请输入用户名"));
        return;
    }
    // Existence is checked only when adding, since an edited account's own name is already taken
    // by itself.
    if (m_bAdd && QUserMgr::Instance()->CheckUserExist(name)) {
        QMyMessageBox::error(this, QStringLiteral("用户已存在!"));
        return;
    }
    const QString password = ui->lineEdit_Password->text();
    if (password.isEmpty()) {
        QMyMessageBox::error(this, QStringLiteral("请输入密码"));
        return;
    }
    const QString confirmation = ui->lineEdit_Password2->text();
    if (confirmation.isEmpty()) {
        QMyMessageBox::error(this, QStringLiteral("请输入确认密码"));
        return;
    }
    if (password != confirmation) {
        QMyMessageBox::error(this, QStringLiteral("两次输入密码不一致"));
        return;
    }
    m_strUserName = name;
    m_strPassword = password;
    accept();
}
