#pragma once

#include "model/User.h"

#include <QMap>
#include <QWidget>

class QAction;
class QTreeWidgetItem;

namespace Ui {
class QUserMgrWidget;
}

// User management page of the main window (page 3): the accounts with their
// type; administrators add, edit and delete them through the cabinet
// service. Building it makes the account saved at login the current user.
class QUserMgrWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QUserMgrWidget(QWidget* parent = nullptr);
    ~QUserMgrWidget() override;

    static QString GetUserLevelString(int nType);
    // Adds the user's row, or updates the row already showing that name.
    void InsertUser(CUser* pUser);
    QTreeWidgetItem* GetTreeWidgetItem(const QString& name) const;
    void DelTreeWidgetItem(const QString& name);

public slots:
    // Rereads the accounts and makes the account saved in the client
    // configuration the current user.
    void Refrush();
    void sltAddUser();
    void sltEditUser();
    void sltDelUser();
    void sltUserListContextMenuRequested(const QPoint& pos);

signals:
    // The page has been reloaded.
    void sigRefrushed();

private:
    bool CheckAdmin();
    CUser* CurrentUser() const;

    Ui::QUserMgrWidget* ui;
    QAction* m_pEditAction = nullptr;
    QAction* m_pDelAction = nullptr;
    QMap<QString, QTreeWidgetItem*> m_mapUserItem;
};
