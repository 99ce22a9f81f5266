/*
 * Turns the service client's login-lost signal into one modal re-login dialog over the main
 * window, and emits sigGaveUp when the operator closes that dialog without logging in again.
 */
#include "app/CLoginKeeper.h"

#include "app/QLoginDialog.h"
#include "sdk/Logger.h"
#include "service/DiscCabinetSdk.h"

#include <QWidget>

CLoginKeeper::CLoginKeeper(QWidget* pWindow) : QObject(pWindow), m_pWindow(pWindow)
{
    // Queued: the dialog must not open inside the wait of the request that
    // found the login gone.
    connect(QDiscCabinetSdk::Instance(), &QDiscCabinetSdk::sigLoginLost, this, &CLoginKeeper::sltLoginLost,
            Qt::QueuedConnection);
}

void CLoginKeeper::sltLoginLost()
{
    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    // The queued slot checks the state again when it runs, and an open dialog turns a repeated
    // signal into a no-op.
    if (m_pDialog || !sdk->LoginLost())
        return;
    LOG_WARN << "the service forgot the login of " << sdk->m_strUserName << "; asking the operator";
    QLoginDialog dialog(m_pWindow);
    m_pDialog = &dialog;
    dialog.SetExpiredAccount(sdk->m_strUserName);
    const int result = dialog.exec();
    m_pDialog = nullptr;
    if (result == QDialog::Accepted) {
        LOG_INFO << "logged in again as " << sdk->m_strUserName;
        return;
    }
    LOG_WARN << "the operator did not log in again; the client ends";
    emit sigGaveUp();
}
