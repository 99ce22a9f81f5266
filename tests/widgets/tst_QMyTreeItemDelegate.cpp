/*
 * Paints QMyTreeItemDelegate cells into plain images and inspects pixels to check hover and
 * selection backgrounds, icon placement, text colour and check marks. Cell builds a one-row,
 * three-column model and a delegate with set hover and selection colours; paint renders one column
 * at a given state into a 200 by 30 white image. The palette highlight is set to pure green so any
 * fall back to the default selection drawing shows, and HasColorNear tolerates antialiased edges.
 */
#include "widgets/QMyTreeItemDelegate.h"

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// The icon is solid red and the second column's text blue, so each can be found by colour apart
// from the two fills.
const QColor kHover(170, 173, 178);
const QColor kSelected(157, 160, 165);
const QColor kIcon(255, 0, 0);
const QColor kForeground(0, 0, 255);

struct Cell
{
    Cell() : model(1, 3)
    {
        QPixmap pixmap(16, 16);
        pixmap.fill(kIcon);
        auto* first = new QStandardItem(QIcon(pixmap), QStringLiteral("Group A"));
        auto* second = new QStandardItem(QStringLiteral("WWWW"));
        second->setForeground(kForeground);
        model.setItem(0, 0, first);
        model.setItem(0, 1, second);
        model.setItem(0, 2, new QStandardItem(QIcon(pixmap), QStringLiteral("mark")));
        delegate.SetMouseOverBakColor(kHover);
        delegate.SetSelectedBakColor(kSelected);
    }
    QImage paint(int column, QStyle::State state)
    {
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 200, 30);
        option.state = QStyle::State_Enabled | state;
        option.decorationSize = QSize(16, 16);
        // A colour used nowhere else, to tell whether the palette highlight was painted.
        option.palette.setColor(QPalette::Highlight, QColor(0, 255, 0));
        QImage image(200, 30, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, column));
        return image;
    }
    QStandardItemModel model;
    QMyTreeItemDelegate delegate;
};

// True when any pixel in the inclusive rect lies within 39 of the colour on each of red, green and
// blue.
bool HasColorNear(const QImage& image, const QRect& rect, const QColor& color)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) < 40 && qAbs(c.green() - color.green()) < 40 &&
                qAbs(c.blue() - color.blue()) < 40)
                return true;
        }
    return false;
}

} // namespace

class TestMyTreeItemDelegate : public QObject
{
    Q_OBJECT
private slots:
    void sizeHint();
    void plainCellIsUntouched();
    void hoverFillsThenPaintsItem();
    void selectedTextCell_data();
    void selectedTextCell();
    void selectedFirstColumnDrawsIconAtTheLeft();
    void selectedLaterColumnKeepsItsIcon();
    void invalidColoursFallBack();
    void selectedRowKeepsItsTick();
};

void TestMyTreeItemDelegate::sizeHint()
{
    Cell cell;
    QStyleOptionViewItem option;
    option.decorationSize = QSize(16, 16);
    QItemDelegate plain;
    const QModelIndex index = cell.model.index(0, 0);
    // The width is whatever QItemDelegate gives; only the height is forced to 30.
    QCOMPARE(cell.delegate.sizeHint(option, index), QSize(plain.sizeHint(option, index).width(), 30));
}

void TestMyTreeItemDelegate::plainCellIsUntouched()
{
    Cell cell;
    const QImage image = cell.paint(1, QStyle::State_None);
    // (195, 2) is far right of any content, so it shows the background alone.
    QCOMPARE(image.pixelColor(195, 2), QColor(Qt::white));
    QVERIFY(HasColorNear(image, QRect(0, 0, 60, 30), kForeground)); // the text itself
}

void TestMyTreeItemDelegate::hoverFillsThenPaintsItem()
{
    Cell cell;
    const QImage image = cell.paint(0, QStyle::State_MouseOver);
    QCOMPARE(image.pixelColor(195, 2), kHover);
    // The fill comes first: the icon is still drawn over it.
    QVERIFY(HasColorNear(image, QRect(0, 0, 40, 30), kIcon));
}

void TestMyTreeItemDelegate::selectedTextCell_data()
{
    QTest::addColumn<bool>("hovered");
    QTest::newRow("selected") << false;
    QTest::newRow("selected and hovered") << true;
}

void TestMyTreeItemDelegate::selectedTextCell()
{
    QFETCH(bool, hovered);
    Cell cell;
    const QImage image =
        cell.paint(1, QStyle::State_Selected | (hovered ? QStyle::State_MouseOver : QStyle::State_None));
    QCOMPARE(image.pixelColor(195, 2), kSelected);
    // Selected text keeps the item's own colour.
    QVERIFY(HasColorNear(image, QRect(0, 0, 80, 30), kForeground));
    // No pixel anywhere may be the palette highlight.
    QVERIFY(!HasColorNear(image, QRect(0, 0, 200, 30), QColor(0, 255, 0)));
}

void TestMyTreeItemDelegate::selectedFirstColumnDrawsIconAtTheLeft()
{
    Cell cell;
    const QImage image = cell.paint(0, QStyle::State_Selected);
    QCOMPARE(image.pixelColor(195, 2), kSelected);
    QCOMPARE(image.pixelColor(1, 15), kSelected);
    // The icon: x 3 to 18, centred in the 30 pixel row.
    QCOMPARE(image.pixelColor(3, 7), kIcon);
    QCOMPARE(image.pixelColor(18, 22), kIcon);
    QCOMPARE(image.pixelColor(19, 15), kSelected);
    // (10, 6) is one row above the icon, which starts at y 7 = (30 - 16) / 2.
    QCOMPARE(image.pixelColor(10, 6), kSelected);
    // The text starts after the icon and a 6 pixel gap.
    QVERIFY(!HasColorNear(image, QRect(19, 0, 6, 30), QColor(0, 0, 0)));
    // 19 + 6 = 25: black text must appear from there on.
    QVERIFY(HasColorNear(image, QRect(25, 0, 80, 30), QColor(0, 0, 0)));
}

void TestMyTreeItemDelegate::selectedLaterColumnKeepsItsIcon()
{
    // An icon marking a row in a later column stays at the left of its cell.
    Cell cell;
    const QImage image = cell.paint(2, QStyle::State_Selected);
    QCOMPARE(image.pixelColor(195, 2), kSelected);
    QCOMPARE(image.pixelColor(3, 7), kIcon);
    QCOMPARE(image.pixelColor(18, 22), kIcon);
    QVERIFY(HasColorNear(image, QRect(25, 0, 80, 30), QColor(0, 0, 0)));
}

void TestMyTreeItemDelegate::invalidColoursFallBack()
{
    Cell cell;
    cell.delegate.SetMouseOverBakColor(QColor());
    cell.delegate.SetSelectedBakColor(QColor());
    // An invalid colour is stored as given, not replaced.
    QVERIFY(!cell.delegate.MouseOverBakColor().isValid());
    QImage image = cell.paint(1, QStyle::State_MouseOver);
    // With no hover colour nothing is filled, leaving white.
    QCOMPARE(image.pixelColor(195, 2), QColor(Qt::white));
    image = cell.paint(1, QStyle::State_Selected);
    // With no selected colour the palette highlight green is used.
    QCOMPARE(image.pixelColor(195, 2), QColor(0, 255, 0));
}

void TestMyTreeItemDelegate::selectedRowKeepsItsTick()
{
    // A pick-list row: whether it is ticked must show while it is selected.
    Cell cell;
    auto* item = new QStandardItem(QStringLiteral("Group B"));
    item->setCheckable(true);
    // Replaces column 1's text item with a checkable one.
    cell.model.setItem(0, 1, item);
    item->setCheckState(Qt::Unchecked);
    const QImage unticked = cell.paint(1, QStyle::State_Selected);
    item->setCheckState(Qt::Checked);
    const QImage ticked = cell.paint(1, QStyle::State_Selected);
    // Only a difference between the two images is required, not where the mark is drawn.
    QVERIFY(ticked != unticked);
    QCOMPARE(ticked.pixelColor(195, 2), kSelected);
    // The right 50 pixels must not show the palette highlight.
    QVERIFY(!HasColorNear(ticked, QRect(150, 0, 50, 30), QColor(0, 255, 0)));
}

QTEST_MAIN(TestMyTreeItemDelegate)
#include "tst_QMyTreeItemDelegate.moc"
