#pragma once

#include "model/CascadeMgr.h"
#include "widgets/QFramelessDialog.h"

namespace Ui {
class QDcCascadeMgrDlg;
}

// The cascaded cabinets with their dimensions; an administrator adds one
// through the service's "add-cabinet" command.
class QDcCascadeMgrDlg : public QFramelessDialog
{
    Q_OBJECT

public:
    static constexpr int kFirstLoadDelayMs = 100;

    explicit QDcCascadeMgrDlg(QWidget* parent = nullptr);
    ~QDcCascadeMgrDlg() override;

    // Reloads the cascade and lists it.
    void InitWidget();
    // Registers the cabinet with the service.
    static bool AddConfig(_DiscCabinetConfig config);

public slots:
    void sltTimeOut();
    void sltAdd();

private:
    Ui::QDcCascadeMgrDlg* ui;
};
