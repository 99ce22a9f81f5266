/*
 * Tests a round gauge widget: its default properties, how setRange and setValue clamp the value,
 * the sweep angle worked out from value and range, the used and free legend texts, and the pixels
 * it paints in pie, donut and line styles. Pixel tests render through a Gauge object, which sizes
 * the widget to 260 by 250 and gives base, highlight, shadow and alternate base distinct pure
 * colours, so each painted area can be told apart by exact colour. Gauge also turns gauge or
 * legend coordinates into widget pixels by fixed offsets that follow from that size. The legend
 * and small-widget tests check the layout arithmetic against gaugeSide and kLegendWidth.
 */
#include "widgets/ProgressBarRound.h"

#include <QImage>
#include <QPalette>
#include <QtTest>

namespace {

// Each colour has one channel at 255, so a pixel can be traced to its source: base is the unfilled
// part, highlight the filled part and alternate base the donut hole.
const QColor kBase(0, 0, 255);
const QColor kHighlight(255, 0, 0);
const QColor kShadow(0, 0, 0);
const QColor kHole(0, 255, 0);

// A 260 x 250 gauge: side 200 over a 232 pixel legend, the image (232 x 250)
// centred at (14, 0): gauge pixel (x, y) lands on widget pixel (x + 30, y),
// legend pixel (x, y) on (x + 14, y).
struct Gauge
{
    // The palette is set before any render, so pixel checks compare against these exact colours.
    Gauge()
    {
        bar.resize(260, 250);
        QPalette pal = bar.palette();
        pal.setColor(QPalette::Base, kBase);
        pal.setColor(QPalette::Highlight, kHighlight);
        pal.setColor(QPalette::Shadow, kShadow);
        pal.setColor(QPalette::AlternateBase, kHole);
        bar.setPalette(pal);
    }
    QImage render()
    {
        // The image is filled with transparent, so alpha 0 afterwards marks a pixel the widget did
        // not paint.
        QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Empty render flags leave out the window background, so only the gauge's own painting
        // reaches the image.
        bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    }
    // Colour at a point of the gauge image.
    static QColor at(const QImage& image, int x, int y) { return image.pixelColor(x + 30, y); }
    // Colour at a point of the legend.
    static QColor legendAt(const QImage& image, int x, int y) { return image.pixelColor(x + 14, y); }
    ProgressBarRound bar;
};

// Counts as dark any mostly opaque pixel with all three channels below 100. That catches black
// text, anti-aliased edges included, but not the test colours, since each has a channel at 255.
bool HasDarkPixel(const QImage& image, const QRect& area)
{
    // Intersecting with the image bounds lets callers pass areas that stick out of the widget.
    const QRect rect = area & image.rect();
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && c.red() < 100 && c.green() < 100 && c.blue() < 100)
                return true;
        }
    return false;
}

} // namespace

class TestProgressBarRound : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void range_data();
    void range();
    void sweep_data();
    void sweep();
    void legendTexts_data();
    void legendTexts();
    void pieFillsClockwiseFromTop_data();
    void pieFillsClockwiseFromTop();
    void donutHoleAndLine();
    void legend();
    void legendWholeInASmallGauge();
    void gradientLeavesPaletteAlone();
    void tooSmallPaintsNothing();
};

void TestProgressBarRound::defaults()
{
    ProgressBarRound bar;
    QCOMPARE(bar.getMinValue(), 0.0);
    QCOMPARE(bar.getMaxValue(), 100.0);
    QCOMPARE(bar.getValue(), 0.0);
    QCOMPARE(bar.getNullPosition(), 90.0);
    QCOMPARE(bar.getOutlinePenWidth(), 1.0);
    QCOMPARE(bar.getDataPenWidth(), 1.0);
    QCOMPARE(bar.getBarStyle(), ProgressBarRound::BarStyle_Donut);
    QCOMPARE(bar.getFormat(), QStringLiteral("%p%"));
    QCOMPARE(bar.getClockWise(), true);
    QVERIFY(bar.getGradientData().isEmpty());
    QCOMPARE(bar.sizeHint(), QSize(100, 100));
    QCOMPARE(bar.minimumSizeHint(), QSize(10, 10));
    QCOMPARE(bar.font().family(), QStringLiteral("Arial"));
    QCOMPARE(bar.font().pointSize(), 8);
    // The style enumeration is known to the meta-object system (for forms).
    QCOMPARE(QMetaEnum::fromType<ProgressBarRound::BarStyle>().valueToKey(1), "BarStyle_Pie");
}

void TestProgressBarRound::range_data()
{
    QTest::addColumn<double>("setMin");
    QTest::addColumn<double>("setMax");
    QTest::addColumn<double>("value"); // asked for after the range
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("result");

    // A value outside the current range is ignored and the old 10 kept. setRange orders reversed
    // bounds and clamps the current value: 10 becomes 5 in 0..5, 20 in 20..120 and 0 in the empty
    // range 0..0.
    QTest::newRow("in range") << 0.0 << 100.0 << 40.0 << 0.0 << 100.0 << 40.0;
    QTest::newRow("reversed range") << 100.0 << 0.0 << 40.0 << 0.0 << 100.0 << 40.0;
    QTest::newRow("above maximum keeps old") << 0.0 << 100.0 << 150.0 << 0.0 << 100.0 << 10.0;
    QTest::newRow("below minimum keeps old") << 0.0 << 100.0 << -1.0 << 0.0 << 100.0 << 10.0;
    QTest::newRow("bounds are in range") << 0.0 << 100.0 << 100.0 << 0.0 << 100.0 << 100.0;
    QTest::newRow("range clamps the value down") << 0.0 << 5.0 << 99.0 << 0.0 << 5.0 << 5.0;
    QTest::newRow("range clamps the value up") << 20.0 << 120.0 << 200.0 << 20.0 << 120.0 << 20.0;
    QTest::newRow("empty range") << 0.0 << 0.0 << 3.0 << 0.0 << 0.0 << 0.0;
}

void TestProgressBarRound::range()
{
    QFETCH(double, setMin);
    QFETCH(double, setMax);
    QFETCH(double, value);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, result);

    ProgressBarRound bar;
    bar.setValue(10.0);
    bar.setRange(setMin, setMax);
    bar.setValue(value);
    QCOMPARE(bar.getMinValue(), min);
    QCOMPARE(bar.getMaxValue(), max);
    QCOMPARE(bar.getValue(), result);
}

void TestProgressBarRound::sweep_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("clockWise");
    QTest::addColumn<double>("sweep");

    // A quarter of 0..100 gives 90 degrees, and counter-clockwise gives the same angle negated.
    // The sweep is 0 at the minimum and for an empty range, and never more than 360.
    QTest::newRow("quarter") << 0.0 << 100.0 << 25.0 << true << 90.0;
    QTest::newRow("quarter counter-clockwise") << 0.0 << 100.0 << 25.0 << false << -90.0;
    QTest::newRow("full") << 0.0 << 40.0 << 40.0 << true << 360.0;
    QTest::newRow("at minimum") << 0.0 << 100.0 << 0.0 << true << 0.0;
    QTest::newRow("no slots yet") << 0.0 << 0.0 << 0.0 << true << 0.0;
    QTest::newRow("range from 20: the value itself") << 20.0 << 120.0 << 70.0 << true << 252.0;
    QTest::newRow("range from 20 at its minimum") << 20.0 << 120.0 << 20.0 << true << 0.0;
    QTest::newRow("never beyond a turn") << 20.0 << 120.0 << 120.0 << true << 360.0;
}

void TestProgressBarRound::sweep()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, value);
    QFETCH(bool, clockWise);
    QFETCH(double, sweep);

    ProgressBarRound bar;
    bar.setRange(min, max);
    bar.setValue(value);
    bar.setClockWise(clockWise);
    QCOMPARE(bar.sweepAngle(), sweep);
}

void TestProgressBarRound::legendTexts_data()
{
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("free");

    // The used text keeps a trailing space. The free count is max minus value (40 - 12 = 28,
    // 2000000 - 1234567 = 765433), with fractions kept and large counts written without an
    // exponent.
    QTest::newRow("no slots yet") << 0.0 << 0.0 << QStringLiteral("已使用:0 ") << QStringLiteral("未使用:0");
    QTest::newRow("some used") << 40.0 << 12.0 << QStringLiteral("已使用:12 ") << QStringLiteral("未使用:28");
    QTest::newRow("many slots") << 2000000.0 << 1234567.0 << QStringLiteral("已使用:1234567 ")
                                << QStringLiteral("未使用:765433");
    QTest::newRow("fraction") << 10.0 << 2.5 << QStringLiteral("已使用:2.5 ") << QStringLiteral("未使用:7.5");
}

void TestProgressBarRound::legendTexts()
{
    QFETCH(double, max);
    QFETCH(double, value);
    QFETCH(QString, used);
    QFETCH(QString, free);

    ProgressBarRound bar;
    bar.setMaxValue(max);
    bar.setValue(value);
    QCOMPARE(bar.usedText(), used);
    QCOMPARE(bar.freeText(), free);
}

void TestProgressBarRound::pieFillsClockwiseFromTop_data()
{
    QTest::addColumn<bool>("clockWise");
    QTest::newRow("clockwise") << true;
    QTest::newRow("counter-clockwise") << false;
}

void TestProgressBarRound::pieFillsClockwiseFromTop()
{
    QFETCH(bool, clockWise);
    Gauge g;
    g.bar.setBarStyle(ProgressBarRound::BarStyle_Pie);
    g.bar.setClockWise(clockWise);
    g.bar.setValue(25);
    // A 260 by 250 widget gives a 200 side, which the pixel coordinates below rely on.
    QCOMPARE(g.bar.gaugeSide(), 200);
    const QImage image = g.render();

    // A quarter from twelve o'clock: top right when clockwise, top left otherwise.
    const QColor topRight = Gauge::at(image, 140, 60);
    const QColor topLeft = Gauge::at(image, 60, 60);
    QCOMPARE(clockWise ? topRight : topLeft, kHighlight);
    QCOMPARE(clockWise ? topLeft : topRight, kBase);
    QCOMPARE(Gauge::at(image, 140, 140), kBase);
    QCOMPARE(Gauge::at(image, 60, 140), kBase);
    // Outside the circle nothing is painted.
    QCOMPARE(Gauge::at(image, 5, 5).alpha(), 0);
}

void TestProgressBarRound::donutHoleAndLine()
{
    Gauge g;
    g.bar.setValue(50);
    QImage image = g.render();
    // Donut: the hole is AlternateBase, the ring right of it is filled, left is base.
    QCOMPARE(Gauge::at(image, 100, 100), kHole);
    QCOMPARE(Gauge::at(image, 185, 100), kHighlight);
    QCOMPARE(Gauge::at(image, 15, 100), kBase);

    g.bar.setBarStyle(ProgressBarRound::BarStyle_Line);
    g.bar.setOutlinePenWidth(8);
    g.bar.setDataPenWidth(8);
    image = g.render();
    // A thin ring: the centre stays clear, the right half of the ring is filled.
    QCOMPARE(Gauge::at(image, 100, 100).alpha(), 0);
    QCOMPARE(Gauge::at(image, 195, 100), kHighlight);
    QCOMPARE(Gauge::at(image, 5, 100), kBase);

    // Nothing filled at the minimum.
    g.bar.setValue(0);
    image = g.render();
    // At value 0 the same ring point falls back to base.
    QCOMPARE(Gauge::at(image, 195, 100), kBase);
}

void TestProgressBarRound::legend()
{
    Gauge g;
    // A maximum of 0 gives zero counts, and the legend is still drawn.
    g.bar.setMaxValue(0);
    QImage image = g.render();
    const int side = 200;
    // The legend has two colour squares, one at legend x 7 and one at x 120, both 17 px below the
    // gauge.
    QCOMPARE(Gauge::legendAt(image, 7, side + 17), ProgressBarRound::UsedColor());
    QCOMPARE(Gauge::legendAt(image, 120, side + 17), ProgressBarRound::FreeColor());
    // Texts right of the squares, in black, both inside the widget.
    const QRect usedText(15 + 14, side + 10, 100, side / 5);
    const QRect freeText(130 + 14, side + 10, 100, side / 5);
    QVERIFY(HasDarkPixel(image, usedText));
    QVERIFY(HasDarkPixel(image, freeText));

    // An empty format leaves out the texts, but the colour squares are still painted.
    g.bar.setFormat(QString());
    image = g.render();
    QVERIFY(!HasDarkPixel(image, usedText));
    QCOMPARE(Gauge::legendAt(image, 7, side + 17), ProgressBarRound::UsedColor());
}

void TestProgressBarRound::legendWholeInASmallGauge()
{
    // A gauge narrower than its legend and a tall widget, as on the home
    // page: both texts are drawn and none runs off the widget's bottom.
    ProgressBarRound bar;
    // In 300 by 200 the height limits the side to 150. Then top = (200 - (150 + 10 + 30)) / 2 = 5,
    // so the gauge and legend stack fits vertically.
    bar.resize(300, 200);
    bar.setMaxValue(120);
    bar.setValue(91);
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const int side = bar.gaugeSide();
    QCOMPARE(side, 150);
    // The legend is centred horizontally on its own width, not on the narrower gauge.
    const int left = (300 - ProgressBarRound::kLegendWidth) / 2;
    const int top = (200 - (side + 10 + side / 5)) / 2;
    QVERIFY(top >= 0);
    QVERIFY(HasDarkPixel(image, QRect(left + 15, top + side + 10, 100, side / 5)));
    QVERIFY(HasDarkPixel(image, QRect(left + 130, top + side + 10, 100, side / 5)));
}

void TestProgressBarRound::gradientLeavesPaletteAlone()
{
    Gauge g;
    g.bar.setBarStyle(ProgressBarRound::BarStyle_Pie);
    g.bar.setValue(100);
    // Both stops are the same yellow, so at value 100 the whole pie must be yellow wherever the
    // gradient falls. The highlight colour in the palette must stay unchanged.
    g.bar.setGradientData({{0.0, QColor(255, 255, 0)}, {1.0, QColor(255, 255, 0)}});
    QCOMPARE(g.bar.getGradientData().size(), 2);
    const QImage image = g.render();
    QCOMPARE(Gauge::at(image, 60, 60), QColor(255, 255, 0));
    QCOMPARE(Gauge::at(image, 140, 140), QColor(255, 255, 0));
    QCOMPARE(g.bar.palette().color(QPalette::Highlight), kHighlight);
}

void TestProgressBarRound::tooSmallPaintsNothing()
{
    ProgressBarRound bar;
    bar.resize(30, 30);
    // At 30 by 30 the side works out to 0, and every pixel must stay transparent.
    QCOMPARE(bar.gaugeSide(), 0);
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixelColor(x, y).alpha(), 0);
}

QTEST_MAIN(TestProgressBarRound)
#include "tst_ProgressBarRound.moc"
