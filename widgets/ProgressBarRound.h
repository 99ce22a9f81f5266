#pragma once

#include <QGradientStops>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

// Circular gauge: a circle filled clockwise from a start angle in proportion
// to a value within a range, drawn as a donut, a pie or a thin ring, with a
// legend of the used and the free part underneath.
class ProgressBarRound : public QWidget
{
    Q_OBJECT
public:
    // Width the two legend entries need (squares at 2 and 115, texts up
    // to 130 + 100).
    static constexpr int kLegendWidth = 232;

    enum BarStyle
    {
        BarStyle_Donut = 0,
        BarStyle_Pie = 1,
        BarStyle_Line = 2,
    };
    Q_ENUM(BarStyle)

    explicit ProgressBarRound(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override { return QSize(10, 10); }
    QSize sizeHint() const override { return QSize(100, 100); }

    double getValue() const { return m_dValue; }
    double getMinValue() const { return m_dMin; }
    double getMaxValue() const { return m_dMax; }
    double getNullPosition() const { return m_dNullPosition; }
    double getOutlinePenWidth() const { return m_dOutlinePenWidth; }
    double getDataPenWidth() const { return m_dDataPenWidth; }
    BarStyle getBarStyle() const { return m_barStyle; }
    QString getFormat() const { return m_strFormat; }
    bool getClockWise() const { return m_bClockWise; }
    QGradientStops getGradientData() const { return m_gradientData; }

    // Degrees of the filled part, negative when filling counter-clockwise;
    // 0 at the minimum. Never more than one full turn.
    double sweepAngle() const;
    // Side of the gauge image for the current widget size (0 when too small).
    int gaugeSide() const;
    // Texts of the legend: "已使用:<value> " and "未使用:<maximum - value>".
    QString usedText() const;
    QString freeText() const;

    // Colours of the legend squares.
    static QColor UsedColor() { return QColor(24, 189, 155); }
    static QColor FreeColor() { return QColor(255, 107, 107); }

public slots:
    void setRange(double min, double max);
    void setRange(int min, int max) { setRange(double(min), double(max)); }
    void setMinValue(double min) { setRange(min, m_dMax); }
    void setMaxValue(double max) { setRange(m_dMin, max); }
    // Ignored outside the range.
    void setValue(double value);
    void setValue(int value) { setValue(double(value)); }
    void setNullPosition(double position);
    void setOutlinePenWidth(double width);
    void setDataPenWidth(double width);
    void setBarStyle(ProgressBarRound::BarStyle style);
    // An empty format hides the legend texts.
    void setFormat(const QString& format);
    void setClockWise(bool clockWise);
    void setGradientData(const QGradientStops& stopPoints);

protected:
    void paintEvent(QPaintEvent* event) override;

    virtual void drawBg(QPainter& p, const QRectF& rect);
    virtual void drawBase(QPainter& p, const QRectF& rect, const QPalette& pal);
    virtual void drawProgress(QPainter& p, const QRectF& rect, const QPalette& pal);
    virtual void calculateInnerRect(double outerSize, QRectF& innerRect, double& innerSize);
    virtual void drawInnerBackground(QPainter& p, const QRectF& innerRect, const QPalette& pal);
    virtual void drawLegend(QPainter& p, int side);

private:
    double m_dMin = 0;
    double m_dMax = 100;
    double m_dValue = 0;
    double m_dNullPosition = 90;
    double m_dOutlinePenWidth = 1;
    double m_dDataPenWidth = 1;
    BarStyle m_barStyle = BarStyle_Donut;
    QString m_strFormat = QStringLiteral("%p%");
    bool m_bClockWise = true;
    QGradientStops m_gradientData;
};
