#pragma once

#include <QWidget>

class QDiscWidget;
class QOpButton;

namespace Ui {
class QDiscMgrWidget;
}

// Disc management page of the main window (page 1): all groups and the lent
// ones, each in a tab. The main window refreshes it each time the operator
// switches to it.
class QDiscMgrWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QDiscMgrWidget(QWidget* parent = nullptr);
    ~QDiscMgrWidget() override;

    QDiscWidget* AllWidget() const { return m_pAllWidget; }
    QDiscWidget* LendWidget() const { return m_pLendWidget; }
    QOpButton* OpButton() const { return m_pOpButton; }

public slots:
    // Reloads both tabs.
    void Refrush();
    // The put-in, take-out and return dialogs of the operation buttons.
    void sltAdd();
    void sltLend();
    void sltRevert();

signals:
    // The page has been reloaded.
    void sigRefrushed();

private:
    Ui::QDiscMgrWidget* ui;
    QDiscWidget* m_pAllWidget = nullptr;
    QDiscWidget* m_pLendWidget = nullptr;
    QOpButton* m_pOpButton = nullptr;
};
