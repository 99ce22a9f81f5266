#pragma once

#include "widgets/QFramelessDialog.h"

namespace Ui {
class QAbortDlg;
}

// The About dialog: product title, version and company texts.
class QAbortDlg : public QFramelessDialog
{
    Q_OBJECT

public:
    explicit QAbortDlg(QWidget* parent = nullptr);
    ~QAbortDlg() override;

private:
    void init();

    Ui::QAbortDlg* ui;
};
