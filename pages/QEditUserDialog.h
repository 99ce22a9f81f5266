#pragma once

#include "widgets/QFramelessDialog.h"

#include <QString>

class CUser;

namespace Ui {
class QEditUserDialog;
}

// Adds an account (no user given) or changes an account's password. New
// accounts are operators; an edited account keeps its name and type.
class QEditUserDialog : public QFramelessDialog
{
    Q_OBJECT

public:
    explicit QEditUserDialog(const CUser* pUser, QWidget* parent = nullptr);
    ~QEditUserDialog() override;

    QString m_strUserName;
    QString m_strPassword;
    qint32 m_nUserType = 0; // CLIENT_TYPE
    bool m_bAdd = true;

public slots:
    void sltOk();

private:
    Ui::QEditUserDialog* ui;
};
