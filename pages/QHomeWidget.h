#pragma once

#include <QWidget>

namespace Ui {
class QHomeWidget;
}

// Home page of the main window (page 0).
class QHomeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QHomeWidget(QWidget* parent = nullptr);
    ~QHomeWidget() override;

private:
    Ui::QHomeWidget* ui;
};
