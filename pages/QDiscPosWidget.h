#pragma once

#include <QWidget>

class QDiscPos;

namespace Ui {
class QDiscPosWidget;
}

// One cabinet slot as a tile: cabinet number (hidden), row and column in
// three coloured boxes, the colours of the legend beside the tile grids.
class QDiscPosWidget : public QWidget
{
    Q_OBJECT

public:
    // Shows the position as it is now; the tile keeps no pointer to it.
    explicit QDiscPosWidget(const QDiscPos* pPos, QWidget* parent = nullptr);
    ~QDiscPosWidget() override;

private:
    Ui::QDiscPosWidget* ui;
};
