#pragma once

#include "widgets/QFramelessDialog.h"

class QMovie;

namespace Ui {
class QLoginDialog;
}

// First window of the client: the operator logs in at the cabinet service
// with user name and password; a successful login is stored in the client
// configuration and ends the dialog accepted.
class QLoginDialog : public QFramelessDialog
{
    Q_OBJECT

public:
    explicit QLoginDialog(QWidget* parent = nullptr);
    ~QLoginDialog() override;

    // Shows the page kept in the dialog (always the user/password page).
    void SetDataUi();
    // Asks the account whose login the service forgot to log in again: its
    // name stays fixed, the password is typed afresh.
    void SetExpiredAccount(const QString& strUserName);

public slots:
    void sltLogin();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    Ui::QLoginDialog* ui;
    QMovie* m_pLoadingMovie = nullptr;
    int m_nPage = 1;
    // A login waits for the service in a local event loop: a second press
    // meanwhile must not start another one.
    bool m_bLoggingIn = false;
    // Counts the ends of the dialog, so that a login that returns after the
    // operator closed the dialog does not accept it again.
    int m_nDoneCount = 0;
};
