#pragma once

#include "widgets/QFramelessDialog.h"

namespace Ui {
class QCabinetSlotMgrDlg;
}

// Corrects the recorded state of one slot (package type, number of discs,
// fill state) in the cabinet database, to repair the record after a fault.
class QCabinetSlotMgrDlg : public QFramelessDialog
{
    Q_OBJECT

public:
    static constexpr int kRows = 10;
    static constexpr int kColumns = 72;
    static constexpr int kMaxDiscs = 7;

    explicit QCabinetSlotMgrDlg(QWidget* parent = nullptr);
    ~QCabinetSlotMgrDlg() override;

public slots:
    void slt_Ok();

private:
    void initConnect();
    void initUI();

    Ui::QCabinetSlotMgrDlg* ui;
};
