/*
 * Paints view items with an optional hover background, an optional selection colour and a fixed
 * row height of 30 pixels. Items that are neither hovered nor selected go straight to
 * QItemDelegate::paint, and so do hovered items that are not selected, drawn over the hover fill.
 * Selected items get a copy of the option whose Highlight is the selection colour and whose
 * HighlightedText is the item's own foreground. Checkable items then go back to the base painter,
 * while all other selected items are drawn here as an optional icon plus text.
 */
#include "widgets/QMyTreeItemDelegate.h"

#include <QIcon>
#include <QPainter>

QMyTreeItemDelegate::QMyTreeItemDelegate(QObject* parent) : QItemDelegate(parent) {}

QSize QMyTreeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The width comes from the base class; the height is always 30, whatever the font or icon
    // size.
    return QSize(QItemDelegate::sizeHint(option, index).width(), 30);
}

void QMyTreeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool selected = option.state & QStyle::State_Selected;
    if (!hovered && !selected) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    if (hovered) {
        if (m_colorMouseOver.isValid())
            painter->fillRect(option.rect, m_colorMouseOver);
        if (!selected) {
            QItemDelegate::paint(painter, option, index);
            return;
        }
    }

    QStyleOptionViewItem opt = setOptions(index, option);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (m_colorSelected.isValid())
        opt.palette.setColor(QPalette::All, QPalette::Highlight, m_colorSelected);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    QColor textColor;
    if (foreground.canConvert<QBrush>())
        textColor = foreground.value<QBrush>().color();
    else if (foreground.canConvert<QColor>())
        textColor = foreground.value<QColor>();
    opt.palette.setColor(QPalette::All, QPalette::HighlightedText, textColor);

    // A row that can be ticked keeps its tick visible while selected.
    if (index.data(Qt::CheckStateRole).isValid()) {
        opt.showDecorationSelected = true; // the selection fills the whole cell
        QItemDelegate::paint(painter, opt, index);
        return;
    }

    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QIcon>() && !decoration.value<QIcon>().isNull()) {
        // Example: with a 16×16 icon and a cell at x 100, y 60, 200 wide and 30 high in column 1,
        // the icon goes at x 103, y 67 (60 + (30 − 16) / 2). The text starts at x 122.
        const QSize iconSize = opt.decorationSize;
        painter->fillRect(opt.rect, opt.palette.brush(QPalette::Normal, QPalette::Highlight));
        // Column 0 at x 3 of the view; an icon of a later column (a row's
        // mark) keeps its place at the left of its cell.
        const int left = index.column() == 0 ? 3 : opt.rect.left() + 3;
        const QRect iconRect(left, opt.rect.top() + (opt.rect.height() - iconSize.height()) / 2,
                             iconSize.width(), iconSize.height());
        decoration.value<QIcon>().paint(painter, iconRect, Qt::AlignCenter, QIcon::Normal);
        // The text rectangle is shifted from the cell's left edge by the icon width plus 6, not
        // from the icon's own position.
        drawDisplay(painter, opt, opt.rect.adjusted(iconSize.width() + 6, 0, 0, 0), text);
        return;
    }
    // With no icon, drawDisplay draws the text alone on the highlight palette set above.
    drawDisplay(painter, opt, opt.rect, text);
}
