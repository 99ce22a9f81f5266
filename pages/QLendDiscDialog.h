#pragma once

#include "widgets/QFramelessDialog.h"

class QFindDiscWidget;

namespace Ui {
class QLendDiscDialog;
}

// The take-out dialog: finds groups, takes the ticked ones through the
// operation at the cabinet.
class QLendDiscDialog : public QFramelessDialog
{
    Q_OBJECT

public:
    explicit QLendDiscDialog(QWidget* parent = nullptr);
    ~QLendDiscDialog() override;

    QFindDiscWidget* FindWidget() const { return m_pFindWidget; }

private:
    Ui::QLendDiscDialog* ui;
    QFindDiscWidget* m_pFindWidget = nullptr;
};
