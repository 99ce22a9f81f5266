#pragma once

#include <QWidget>

namespace Ui {
class QSysLogWidget;
}

// System log page of the main window (page 2); the main window refreshes it each time the operator switches
// to it.
class QSysLogWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QSysLogWidget(QWidget* parent = nullptr);
    ~QSysLogWidget() override;

public slots:
    // Reloads what the page shows.
    void Refrush();

signals:
    // The page has been reloaded.
    void sigRefrushed();

private:
    Ui::QSysLogWidget* ui;
};
