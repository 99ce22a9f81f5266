/*
 * Prefills the login dialog from the client configuration, then logs in through the service client
 * on a button click or Enter. On success it saves the entered values and accepts. sltLogin may
 * wait inside the service call, so a busy flag blocks re-entry, and the done() counter lets it
 * notice that the dialog ended meanwhile. SetExpiredAccount turns the same dialog into a re-login
 * for one fixed account.
 */
#include "app/QLoginDialog.h"

#include "app/VersionData.h"
#include "config/ClientConfig.h"
#include "sdk/Logger.h"
#include "service/DiscCabinetSdk.h"
#include "ui_QLoginDialog.h"
#include "widgets/QMyMessageBox.h"

#include <QKeyEvent>
#include <QMovie>

QLoginDialog::QLoginDialog(QWidget* parent) : QFramelessDialog(parent), ui(new Ui::QLoginDialog)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, true);
    ui->menuButton_Set->hide();
    ui->label_title->setText(CVersionData::Loaded().AppTitle());

    m_pLoadingMovie = new QMovie(QStringLiteral(":/Resources/waiting_big.gif"), QByteArray(), this);
    ui->label_Loading->setMovie(m_pLoadingMovie);
    m_pLoadingMovie->start();

    SetDataUi();
    connect(ui->pushButton_Login, &QPushButton::clicked, this, &QLoginDialog::sltLogin);

    const CClientConfig* config = CClientConfig::Instance();
    ui->lineEdit_UserId->setText(config->m_strUserName);
    ui->lineEdit_Password->setText(config->m_strPassword);
    ui->checkBox_SavePwd->setChecked(config->m_bSavePwd);
    // With the user name known, the password is what is left to type.
    if (!config->m_strUserName.isEmpty() && config->m_strPassword.isEmpty())
        ui->lineEdit_Password->setFocus();
}

QLoginDialog::~QLoginDialog()
{
    delete ui;
}

void QLoginDialog::SetDataUi()
{
    // m_nPage is 1 from construction, so the stacked widget shows its second page.
    ui->stackedWidget->setCurrentIndex(m_nPage);
}

void QLoginDialog::SetExpiredAccount(const QString& strUserName)
{
    ui->label_Expired->show();
    ui->lineEdit_UserId->setText(strUserName);
    // The window keeps the rights of the account it was opened for.
    ui->lineEdit_UserId->setReadOnly(true);
    ui->lineEdit_Password->clear();
    ui->lineEdit_Password->setFocus();
}

void QLoginDialog::sltLogin()
{
    // Stops Enter or a second click from starting a login while the first one waits.
    if (m_bLoggingIn)
        return;
    m_bLoggingIn = true;
    ui->pushButton_Login->setEnabled(false);
    // A snapshot of the end counter, compared after Login returns.
    const int doneCount = m_nDoneCount;

    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    // The service address may have changed since the last attempt.
    sdk->InitUrl();
    const QString userName = ui->lineEdit_UserId->text();
    const QString password = ui->lineEdit_Password->text();
    // On failure the dialog stays open behind an error box, so the operator can try again.
    const bool bOk = sdk->Login(userName, password);

    m_bLoggingIn = false;
    ui->pushButton_Login->setEnabled(true);
    if (doneCount != m_nDoneCount) {
        // Closed while waiting: the operator's close stands.
        LOG_INFO << "login dialog closed while logging in";
        return;
    }
    if (!bOk) {
        LOG_WARN << "login failed for user " << userName;
        QMyMessageBox::error(this, QStringLiteral("登录失败"));
        return;
    }

    CClientConfig* config = CClientConfig::Instance();
    config->m_bSavePwd = ui->checkBox_SavePwd->isChecked();
    config->m_strUserName = userName;
    config->m_strPassword = password;
    config->SaveConfig();
    LOG_INFO << "logged in as " << userName;
    accept();
}

void QLoginDialog::keyPressEvent(QKeyEvent* event)
{
    // Both the main Enter key and the keypad Enter key log in, and the event goes no further.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        sltLogin();
        return;
    }
    QFramelessDialog::keyPressEvent(event);
}

void QLoginDialog::done(int result)
{
    // Counts every end, accepted or rejected, before the base class closes the dialog.
    ++m_nDoneCount;
    QFramelessDialog::done(result);
}
