#pragma once

#include <QWidget>

namespace Ui {
class QDiscMgrWidget;
}

// Disc management page of the main window (page 1); the main window refreshes it each time the operator
// switches to it.
class QDiscMgrWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QDiscMgrWidget(QWidget* parent = nullptr);
    ~QDiscMgrWidget() override;

public slots:
    // Reloads what the page shows.
    void Refrush();

signals:
    // The page has been reloaded.
    void sigRefrushed();

private:
    Ui::QDiscMgrWidget* ui;
};
