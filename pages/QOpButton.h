#pragma once

#include <QWidget>

namespace Ui {
class QOpButton;
}

// The three operation buttons: put in, take out, return. Each asks for its
// dialog through a signal; whoever places the buttons opens the dialog.
class QOpButton : public QWidget
{
    Q_OBJECT

public:
    explicit QOpButton(QWidget* parent = nullptr);
    ~QOpButton() override;

signals:
    void sigAdd();    // "入库"
    void sigLend();   // "出库"
    void sigRevert(); // "还库"

private:
    Ui::QOpButton* ui;
};
