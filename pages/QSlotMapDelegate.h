#pragma once

#include <QStyledItemDelegate>

// Paints one slot of the slot map: its fill colour as a tile, the disc
// count, a red frame and corner for a slot whose record disagrees with
// itself, and a dark frame around the current slot. Colours come from the
// model, so a style sheet cannot wash them out.
class QSlotMapDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
