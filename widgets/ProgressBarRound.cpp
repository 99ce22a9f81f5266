/*
 * Draws a round gauge by rendering the gauge and a legend into an off-screen image on every
 * repaint, then centring that image in the widget. The setters store a value, skip the repaint
 * when nothing changed, and otherwise call update(). paintEvent reads that state and calls the
 * virtual draw steps in a fixed order, each painting over the one before: background, base circle,
 * filled sector or arc, inner disc, legend. A palette copy carries the optional conical gradient
 * as the Highlight brush that the fill step uses.
 */
#include "widgets/ProgressBarRound.h"

#include <QApplication>
#include <QConicalGradient>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
// Gives the shortest text that reads back as the same double, so 40.0 shows as 40 and 12.5 as
// 12.5, with no padding zeros.
QString FormatNumber(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}
} // namespace

ProgressBarRound::ProgressBarRound(QWidget* parent) : QWidget(parent)
{
    setFont(QFont(QStringLiteral("Arial"), 8));
}

void ProgressBarRound::setRange(double min, double max)
{
    // Reversed bounds are swapped, so setRange(100, 0) stores 0..100. The current value is then
    // clamped into the new range, so 80 becomes 50 after setRange(0, 50).
    const double lo = std::min(min, max);
    const double hi = std::max(min, max);
    const double value = std::max(lo, std::min(hi, m_dValue));
    // Nothing changed, so no repaint is scheduled.
    if (lo == m_dMin && hi == m_dMax && value == m_dValue)
        return;
    m_dMin = lo;
    m_dMax = hi;
    m_dValue = value;
    update();
}

void ProgressBarRound::setValue(double value)
{
    // A value outside the range is dropped rather than clamped, and the old value stays shown. An
    // equal value skips the repaint.
    if (value < m_dMin || value > m_dMax || value == m_dValue)
        return;
    m_dValue = value;
    update();
}

void ProgressBarRound::setNullPosition(double position)
{
    // Start angle of the fill in degrees, in Qt's convention: 0 is at three o'clock and positive
    // angles run counter-clockwise. The default 90 starts at twelve o'clock.
    if (position == m_dNullPosition)
        return;
    m_dNullPosition = position;
    update();
}

void ProgressBarRound::setOutlinePenWidth(double width)
{
    if (width == m_dOutlinePenWidth)
        return;
    m_dOutlinePenWidth = width;
    update();
}

void ProgressBarRound::setDataPenWidth(double width)
{
    if (width == m_dDataPenWidth)
        return;
    m_dDataPenWidth = width;
    update();
}

void ProgressBarRound::setBarStyle(ProgressBarRound::BarStyle style)
{
    if (style == m_barStyle)
        return;
    m_barStyle = style;
    update();
}

void ProgressBarRound::setFormat(const QString& format)
{
    if (format == m_strFormat)
        return;
    m_strFormat = format;
    update();
}

void ProgressBarRound::setClockWise(bool clockWise)
{
    if (clockWise == m_bClockWise)
        return;
    m_bClockWise = clockWise;
    update();
}

void ProgressBarRound::setGradientData(const QGradientStops& stopPoints)
{
    if (stopPoints == m_gradientData)
        return;
    m_gradientData = stopPoints;
    update();
}

double ProgressBarRound::sweepAngle() const
{
    // At the minimum nothing is filled (this also covers an empty range).
    if (m_dValue == m_dMin || m_dMax == m_dMin)
        return 0;
    // Share of a full turn. Range 0..100 with value 25 gives 360 / 100 * 25 = 90 degrees.
    double sweep = 360.0 / (m_dMax - m_dMin) * m_dValue;
    // A range that does not start at 0 could ask for more than a turn.
    sweep = std::max(-360.0, std::min(360.0, sweep));
    return m_bClockWise ? sweep : -sweep;
}

int ProgressBarRound::gaugeSide() const
{
    // Leaves 50 pixels of height for the legend. A 300 x 250 widget gives min(200, 300) = 200, and
    // a widget under 50 pixels high gives 0.
    return std::max(0, std::min(height() - 50, width()));
}

QString ProgressBarRound::usedText() const
{
    return QStringLiteral("已使用:%1 ").arg(FormatNumber(m_dValue));
}

QString ProgressBarRound::freeText() const
{
    return QStringLiteral("未使用:%1").arg(FormatNumber(m_dMax - m_dValue));
}

void ProgressBarRound::paintEvent(QPaintEvent* /*event*/)
{
    const int side = gaugeSide();
    // Below 5 pixels the base rect (side - 4) would be empty or negative, so nothing is painted,
    // not even the legend.
    if (side < 5)
        return;

    // The legend below the gauge is wider than a small gauge and reaches
    // side/5 + 10 below it: the image holds both whole, the gauge centred
    // over the legend, so no text is cut off.
    const int imageWidth = std::max(side, kLegendWidth);
    // For side 200 the image is 232 x 250, and the legend's text band takes the last side / 5 = 40
    // rows.
    QImage image(imageWidth, side + 10 + side / 5, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // For that example the gauge is drawn at x = (232 - 200) / 2 = 16, so it sits centred above
    // the legend.
    p.translate((imageWidth - side) / 2, 0);

    // The gradient lives in a copy of the palette: changing the widget's own
    // palette here would ask for another paint.
    QPalette pal = palette();
    if (!m_gradientData.isEmpty()) {
        QConicalGradient gradient(0.5, 0.5, m_dNullPosition);
        gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
        // Qt's conical gradient runs counter-clockwise from its angle, so each stop position is
        // mirrored (0.25 becomes 0.75) and the colours follow the clockwise fill from the null
        // position. In ObjectBoundingMode the centre (0.5, 0.5) is the middle of whatever shape
        // the brush fills.
        for (const QGradientStop& stop : qAsConst(m_gradientData))
            gradient.setColorAt(1.0 - stop.first, stop.second);
        pal.setBrush(QPalette::Highlight, QBrush(gradient));
    }

    drawBg(p, QRectF(image.rect()));
    // A two-pixel margin keeps the outline pen inside the image.
    const QRectF baseRect(2, 2, side - 4, side - 4);
    drawBase(p, baseRect, pal);
    drawProgress(p, baseRect, pal);
    QRectF innerRect;
    double innerSize = 0;
    // Computed from the full side, not from baseRect. For side 200 a donut's inner disc is 150
    // wide at offset 25; a line-style ring's disc is the side minus the outline width.
    calculateInnerRect(side, innerRect, innerSize);
    // The inner disc is outlined with whichever pen the previous step left set.
    drawInnerBackground(p, innerRect, pal);
    p.resetTransform();
    // The legend is placed in image coordinates and centred under the gauge; with image width 232
    // the offset is 0.
    p.translate((imageWidth - kLegendWidth) / 2, 0);
    drawLegend(p, side);
    p.end();

    // The whole image, legend included, centred in the widget.
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // An image wider than the widget gives a negative x and its sides are clipped. y is kept at 0
    // or more so the top stays visible.
    const int x = (width() - image.width()) / 2;
    const int y = std::max(0, (height() - image.height()) / 2);
    painter.drawImage(x, y, image);
}

void ProgressBarRound::drawBg(QPainter& p, const QRectF& rect)
{
    // Filling with transparent under the default SourceOver mode leaves the already cleared image
    // as it is. A subclass can override this step to paint a background.
    p.fillRect(rect, Qt::transparent);
}

void ProgressBarRound::drawBase(QPainter& p, const QRectF& rect, const QPalette& pal)
{
    // Donut and pie fill the whole circle with the Base colour. The donut outlines it in Shadow,
    // the pie in Base so no edge shows, and the line style draws only an unfilled ring.
    switch (m_barStyle) {
    case BarStyle_Donut:
        p.setPen(QPen(pal.shadow().color(), m_dOutlinePenWidth));
        p.setBrush(pal.base());
        p.drawEllipse(rect);
        break;
    case BarStyle_Pie:
        p.setPen(QPen(pal.base().color(), m_dOutlinePenWidth));
        p.setBrush(pal.base());
        p.drawEllipse(rect);
        break;
    case BarStyle_Line: {
        const double half = m_dOutlinePenWidth / 2;
        p.setPen(QPen(pal.base().color(), m_dOutlinePenWidth));
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen width so the stroke stays inside rect.
        p.drawEllipse(rect.adjusted(half, half, -half, -half));
        break;
    }
    }
}

void ProgressBarRound::drawProgress(QPainter& p, const QRectF& rect, const QPalette& pal)
{
    const double sweep = sweepAngle();
    // Nothing to draw at the minimum or on an empty range.
    if (sweep == 0)
        return;
    // Qt counts angles counter-clockwise: filling clockwise is a negative span.
    const double span = -sweep;
    if (m_barStyle == BarStyle_Line) {
        const double half = m_dOutlinePenWidth / 2;
        p.setPen(QPen(pal.highlight(), m_dDataPenWidth));
        p.setBrush(Qt::NoBrush);
        // drawArc takes sixteenths of a degree. Start 90 and span -90 become 1440 and -1440, a
        // quarter ring from twelve to three o'clock.
        p.drawArc(rect.adjusted(half, half, -half, -half), int(m_dNullPosition * 16), int(span * 16));
        return;
    }
    QPainterPath path;
    path.moveTo(rect.center());
    // A sector from the centre out along the arc and back, filled with Highlight (the gradient
    // when one is set) and edged with the data pen.
    path.arcTo(rect, m_dNullPosition, span);
    path.lineTo(rect.center());
    path.setFillRule(Qt::WindingFill);
    p.setBrush(pal.highlight());
    p.setPen(QPen(pal.shadow().color(), m_dDataPenWidth));
    p.drawPath(path);
}

void ProgressBarRound::calculateInnerRect(double outerSize, QRectF& innerRect, double& innerSize)
{
    innerSize = m_barStyle == BarStyle_Line ? outerSize - m_dOutlinePenWidth : outerSize * 0.75;
    const double offset = (outerSize - innerSize) / 2;
    innerRect = QRectF(offset, offset, innerSize, innerSize);
}

void ProgressBarRound::drawInnerBackground(QPainter& p, const QRectF& innerRect, const QPalette& pal)
{
    // Only the donut gets a hole. The pie stays a full sector and the ring has no fill.
    if (m_barStyle != BarStyle_Donut)
        return;
    p.setBrush(pal.alternateBase());
    p.drawEllipse(innerRect);
}

void ProgressBarRound::drawLegend(QPainter& p, int side)
{
    // Legend geometry: 10-pixel squares at x 2 and 115 and texts in 100-pixel boxes at x 15 and
    // 130, all about 10 pixels below the gauge, with a text band side / 5 high.
    const int top = side + 10;
    const int textHeight = side / 5;
    p.setPen(QPen(UsedColor(), m_dDataPenWidth));
    p.setBrush(UsedColor());
    p.drawRect(QRectF(2, side + 12, 10, 10));
    p.setPen(QPen(FreeColor(), m_dDataPenWidth));
    p.setBrush(FreeColor());
    p.drawRect(QRectF(115, side + 12, 10, 10));
    // An empty format keeps the coloured squares but drops both texts. Any other format shows the
    // fixed texts; the format string itself is not read here.
    if (m_strFormat.isEmpty())
        return;
    p.setFont(QApplication::font());
    p.setPen(Qt::black);
    // The used amount goes on the left and the remainder max - value on the right, for example 25
    // and 75 for range 0..100.
    p.drawText(QRectF(15, top, 100, textHeight), Qt::AlignLeft | Qt::AlignVCenter, usedText());
    p.drawText(QRectF(130, top, 100, textHeight), Qt::AlignLeft | Qt::AlignVCenter, freeText());
}
