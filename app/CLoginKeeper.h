#pragma once

#include "app/QLoginDialog.h"

#include <QObject>
#include <QPointer>

// Asks the operator to log in again when the service forgot the login and
// the service client's quiet login with the same account failed. The
// dialog opens once, over the main window, after the refused command has
// returned; closing it instead of logging in ends the client, as at start.
class CLoginKeeper : public QObject
{
    Q_OBJECT

public:
    explicit CLoginKeeper(QWidget* pWindow);

    // The open dialog, or null.
    QLoginDialog* Dialog() const { return m_pDialog; }

signals:
    // The operator closed the dialog without logging in.
    void sigGaveUp();

private slots:
    void sltLoginLost();

private:
    QWidget* m_pWindow;
    QPointer<QLoginDialog> m_pDialog;
};
