/*
 * Draws each slot-map cell from the model's roles instead of the style: ROLE_FILL picks an
 * outline-only empty cell or a filled tile with its text, ROLE_FLAGS adds a red frame and corner
 * mark, and selection adds a dashed frame. The painter state is saved and restored around all of
 * it.
 */
#include "pages/QSlotMapDelegate.h"

#include "pages/QSlotMapModel.h"

#include <QPainter>
#include <QPainterPath>

void QSlotMapDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int nFill = index.data(QSlotMapModel::ROLE_FILL).toInt();
    const int nFlags = index.data(QSlotMapModel::ROLE_FLAGS).toInt();
    // The 2-pixel inset leaves a margin around each tile, and the selection frame is drawn in that
    // margin.
    const QRect tile = option.rect.adjusted(2, 2, -2, -2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    if (nFill < 0) {
        // No slot here: only a faint outline keeps the grid readable.
        painter->setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 1, Qt::DotLine));
        // A 1-pixel rectangle outline covers one pixel more than the rect in each direction, so
        // shrinking by one keeps the outline inside the tile.
        painter->drawRect(tile.adjusted(0, 0, -1, -1));
    } else {
        painter->fillRect(tile, index.data(Qt::BackgroundRole).value<QColor>());
        painter->setPen(QColor(0xC8, 0xCD, 0xD2));
        painter->drawRect(tile.adjusted(0, 0, -1, -1));
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        painter->drawText(tile, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
    }
    if (nFlags != QSlotMapModel::FLAG_NONE) {
        const QColor flag = QSlotMapModel::FlagColor();
        painter->setPen(QPen(flag, 2));
        painter->drawRect(tile.adjusted(1, 1, -1, -1));
        // The corner triangle's legs are a third of the tile's shorter side. For a 40×30 tile that
        // gives 10 pixels; the triangle runs 10 left and 10 down from the tile's outer top-right
        // corner.
        const int nCorner = qMin(tile.width(), tile.height()) / 3;
        QPainterPath corner;
        corner.moveTo(tile.topRight() + QPoint(1, 0));
        corner.lineTo(tile.topRight() + QPoint(1 - nCorner, 0));
        corner.lineTo(tile.topRight() + QPoint(1, nCorner));
        corner.closeSubpath();
        painter->fillPath(corner, flag);
    }
    if (option.state & QStyle::State_Selected) {
        painter->setPen(QPen(QColor(0x22, 0x2D, 0x32), 2, Qt::DashLine));
        painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

QSize QSlotMapDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize text = QStyledItemDelegate::sizeHint(option, index);
    // Adds 8 pixels of padding to the text size, with a floor of 44×36. Text measuring 30×16 gives
    // 38×24, which is raised to 44×36.
    return QSize(qMax(44, text.width() + 8), qMax(36, text.height() + 8));
}
