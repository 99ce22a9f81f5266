#pragma once

#include <QWidget>

namespace Ui {
class QUserMgrWidget;
}

// User management page of the main window (page 3). Building it makes the
// account saved at login the current user.
class QUserMgrWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QUserMgrWidget(QWidget* parent = nullptr);
    ~QUserMgrWidget() override;

public slots:
    // Rereads the accounts and makes the account saved in the client
    // configuration the current user.
    void Refrush();

signals:
    // The page has been reloaded.
    void sigRefrushed();

private:
    Ui::QUserMgrWidget* ui;
};
