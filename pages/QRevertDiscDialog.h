#pragma once

#include "widgets/QFramelessDialog.h"

class QFindDiscWidget;

namespace Ui {
class QRevertDiscDialog;
}

// The return dialog: finds groups, takes the ticked ones through the
// operation at the cabinet.
class QRevertDiscDialog : public QFramelessDialog
{
    Q_OBJECT

public:
    explicit QRevertDiscDialog(QWidget* parent = nullptr);
    ~QRevertDiscDialog() override;

    QFindDiscWidget* FindWidget() const { return m_pFindWidget; }

private:
    Ui::QRevertDiscDialog* ui;
    QFindDiscWidget* m_pFindWidget = nullptr;
};
