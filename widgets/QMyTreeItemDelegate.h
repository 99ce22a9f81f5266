#pragma once

#include <QColor>
#include <QItemDelegate>

// Item delegate with its own hover and selection backgrounds and rows 30
// pixels high.
class QMyTreeItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit QMyTreeItemDelegate(QObject* parent = nullptr);

    void SetMouseOverBakColor(const QColor& color) { m_colorMouseOver = color; }
    void SetSelectedBakColor(const QColor& color) { m_colorSelected = color; }
    QColor MouseOverBakColor() const { return m_colorMouseOver; }
    QColor SelectedBakColor() const { return m_colorSelected; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    QColor m_colorMouseOver; // invalid: no hover background
    QColor m_colorSelected;  // invalid: the palette's highlight
};
