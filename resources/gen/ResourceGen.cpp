// Draws the pictures embedded into the client: glyphs of the icon font on
// transparent ground, the logo, the control pictures of the skin and the
// waiting animations. Runs at build time on the offscreen platform.
//
//   orvo_resgen <icon font file> <output folder>

#include "GifWriter.h"

#include <QBrush>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <QtMath>

#include <cstdio>

namespace {

// Colours of the skin.
const QColor kMain(0x3C, 0x8D, 0xBC);
const QColor kMainDark(0x2C, 0x6C, 0x93);
const QColor kMainLight(0x5A, 0xA8, 0xD6);
const QColor kInfo(0x00, 0xA7, 0xD0);
const QColor kSuccess(0x00, 0xA6, 0x5A);
const QColor kWarning(0xF3, 0x9C, 0x12);
const QColor kDanger(0xDD, 0x4B, 0x39);
const QColor kBorder(0xA6, 0xA6, 0xA6);
const QColor kArrow(0x7A, 0x7A, 0x7A);
const QColor kDisabledFill(0xEE, 0xEE, 0xEE);
const QColor kDisabledLine(0xC4, 0xC4, 0xC4);

// Glyphs of the icon font.
enum Glyph : ushort
{
    // Each value is a code point in Unicode's private use area, looked up in the loaded icon font;
    // GlyphPath turns it into a one-character string.
    G_Check = 0xF00C,
    G_Times = 0xF00D,
    G_Cog = 0xF013,
    G_Home = 0xF015,
    G_Info = 0xF129,
    G_Question = 0xF128,
    G_Exclamation = 0xF12A,
    G_InfoCircle = 0xF05A,
    G_TimesCircle = 0xF057,
    G_Warning = 0xF071,
    G_FileText = 0xF0F6,
    G_Users = 0xF0C0,
    G_DotCircle = 0xF192,
    G_PlusSquare = 0xF0FE,
    G_SignOut = 0xF08B,
    G_SignIn = 0xF090,
    G_Bolt = 0xF0E7,
    G_PieChart = 0xF200,
    G_Database = 0xF1C0,
    G_History = 0xF1DA,
};

// Set by main from the first family the loaded font file reports; every glyph drawing reads it, so
// it must be set before any image is drawn.
QString g_strIconFamily;

QImage Canvas(int size)
{
    // Premultiplied ARGB filled with transparent, so every pixel left unpainted stays see-through
    // in the saved PNG.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void Prepare(QPainter& p)
{
    // No pen: every shape drawn after this is filled only, without an outline.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
}

// The glyph's outline, scaled to fit the box and centred in it.
QPainterPath GlyphPath(ushort code, const QRectF& box)
{
    QFont font(g_strIconFamily);
    // The outline is built at a large fixed size and then scaled into the box, so this size only
    // sets how finely the curves are captured, not the final size.
    font.setPixelSize(200);
    QPainterPath path;
    path.addText(0, 0, font, QString(QChar(code)));
    // Measured from the outline's actual ink, not the font metrics, so the glyph fills the box
    // whatever the font's side bearings are.
    const QRectF bounds = path.boundingRect();
    // A glyph with no ink leaves empty bounds; returning here avoids dividing by a zero width or
    // height.
    if (bounds.isEmpty())
        return path;
    // The smaller ratio keeps the aspect: bounds of 200x100 in a 20x20 box give min(0.1, 0.2) =
    // 0.1, so the result is 20x10 and centred vertically.
    const qreal scale = qMin(box.width() / bounds.width(), box.height() / bounds.height());
    QTransform t;
    // QTransform applies the last added step first: points move so the bounds' centre is at the
    // origin, are scaled, then move to the box centre.
    t.translate(box.center().x(), box.center().y());
    t.scale(scale, scale);
    t.translate(-bounds.center().x(), -bounds.center().y());
    return t.map(path);
}

void DrawGlyph(QPainter& p, ushort code, const QRectF& box, const QColor& colour)
{
    // fillPath paints with the colour without touching the painter's brush or pen.
    p.fillPath(GlyphPath(code, box), colour);
}

QImage GlyphIcon(int size, ushort code, const QColor& colour, qreal inset)
{
    QImage image = Canvas(size);
    QPainter p(&image);
    Prepare(p);
    // The inset is taken off each side: size 24 with inset 2 fits the glyph into a 20x20 box at
    // (2, 2).
    DrawGlyph(p, code, QRectF(inset, inset, size - 2 * inset, size - 2 * inset), colour);
    return image;
}

// A flat disc of colour with a white glyph: message and state marks.
QImage CircleIcon(int size, const QColor& colour, ushort code, qreal glyphShare)
{
    QImage image = Canvas(size);
    QPainter p(&image);
    Prepare(p);
    // Inset by half a pixel and one pixel smaller, so the antialiased edge stays inside the image.
    const QRectF disc(0.5, 0.5, size - 1.0, size - 1.0);
    p.setBrush(colour);
    p.drawEllipse(disc);
    // glyphShare is a fraction of the side: 48 * 0.46 = 22.08, so the glyph box starts at (48 -
    // 22.08) / 2 = 12.96.
    const qreal g = size * glyphShare;
    DrawGlyph(p, code, QRectF((size - g) / 2, (size - g) / 2, g, g), Qt::white);
    return image;
}

// The product mark: an optical disc on a blue tile.
QImage Logo(int size)
{
    QImage image = Canvas(size);
    QPainter p(&image);
    Prepare(p);
    const qreal s = size;
    const QRectF tile(0, 0, s, s);
    // Vertical gradient running from the lighter blue at the top to the darker one at the bottom.
    QLinearGradient ground(0, 0, 0, s);
    ground.setColorAt(0, kMainLight);
    ground.setColorAt(1, kMainDark);
    p.setBrush(ground);
    // Corner radius is 22% of the side, so the rounding scales with every logo size.
    p.drawRoundedRect(tile, s * 0.22, s * 0.22);

    const QPointF c(s / 2, s / 2);
    // A radius of 37% gives a diameter of 74% of the side, leaving a margin of the tile around the
    // disc.
    const qreal r = s * 0.37;
    // The sweep starts at 45 degrees; alternating white and pale blue stops give the disc its
    // sheen.
    QConicalGradient sheen(c, 45);
    sheen.setColorAt(0.00, QColor(0xFF, 0xFF, 0xFF));
    sheen.setColorAt(0.20, QColor(0xCF, 0xE3, 0xF1));
    sheen.setColorAt(0.45, QColor(0xFF, 0xFF, 0xFF));
    sheen.setColorAt(0.70, QColor(0xD9, 0xE9, 0xF4));
    sheen.setColorAt(1.00, QColor(0xFF, 0xFF, 0xFF));
    p.setBrush(sheen);
    p.drawEllipse(c, r, r);

    // Clamping ring and centre hole.
    p.setBrush(QColor(0xB9, 0xD4, 0xE7));
    // Ring at 38% of the disc radius, then the hole at 20% painted over it, so drawing order
    // matters.
    p.drawEllipse(c, r * 0.38, r * 0.38);
    p.setBrush(kMain);
    p.drawEllipse(c, r * 0.2, r * 0.2);
    return image;
}

// Three looks for check boxes and radio buttons; each saved picture is one combination of state
// and mark.
enum BoxState
{
    Normal,
    Hover,
    Disabled
};

QImage CheckBox(bool checked, bool indeterminate, BoxState state)
{
    // Fixed at 16 pixels; the mark and dash coordinates below assume that size.
    const int size = 16;
    QImage image = Canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF frame(0.5, 0.5, size - 1.0, size - 1.0);
    // Both checked and indeterminate fill the box; if both are true, the check mark wins because
    // it is tested first.
    const bool filled = checked || indeterminate;
    // Disabled uses the grey line; otherwise it is blue when hovered or filled, and the plain
    // border grey only for an empty box at rest.
    QColor line = state == Disabled ? kDisabledLine : (state == Hover || filled ? kMain : kBorder);
    QColor fill =
        state == Disabled ? kDisabledFill : (filled ? (state == Hover ? kMainLight : kMain) : Qt::white);
    // On a filled box, hover overrides the line to the light blue so the frame matches the lighter
    // fill.
    if (state == Hover && filled)
        line = kMainLight;
    // A one-pixel pen on a frame offset by 0.5 lies on pixel centres and stays sharp.
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    p.drawRoundedRect(frame, 2.5, 2.5);
    p.setPen(Qt::NoPen);
    const QColor mark = state == Disabled ? QColor(0x9A, 0x9A, 0x9A) : QColor(Qt::white);
    // The check glyph fits a 10x9 box at (3, 3.5); the indeterminate dash spans x 4 to 12 and y 7
    // to 9, centred in the 16 pixel box.
    if (checked)
        DrawGlyph(p, G_Check, QRectF(3, 3.5, 10, 9), mark);
    else if (indeterminate)
        p.fillRect(QRectF(4, 7, 8, 2), mark);
    return image;
}

QImage Radio(bool checked, BoxState state)
{
    const int size = 16;
    QImage image = Canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Same line rule as the check box, but hover never lightens the ring.
    const QColor line = state == Disabled ? kDisabledLine : (state == Hover || checked ? kMain : kBorder);
    p.setPen(QPen(line, 1));
    p.setBrush(state == Disabled ? kDisabledFill : QColor(Qt::white));
    p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(state == Disabled ? QColor(0x9A, 0x9A, 0x9A) : (state == Hover ? kMainLight : kMain));
        // Dot of radius 4 at (8, 8), the centre of the fixed 16 pixel canvas.
        p.drawEllipse(QPointF(8, 8), 4, 4);
    }
    return image;
}

// A small filled triangle pointing up, down, left or right.
QImage Arrow(int size, char direction, const QColor& colour)
{
    QImage image = Canvas(size);
    QPainter p(&image);
    Prepare(p);
    const qreal s = size;
    // Example for size 8: w = 6 and h = 3.36, so x0 = 1, y0 = 2.32, and the tip is at (4, 5.68).
    const qreal w = s * 0.75; // base
    const qreal h = s * 0.42; // height
    const qreal x0 = (s - w) / 2;
    const qreal y0 = (s - h) / 2;
    QPolygonF tri;
    // The triangle is built pointing down and then rotated about the image centre.
    tri << QPointF(x0, y0) << QPointF(x0 + w, y0) << QPointF(s / 2, y0 + h); // down
    QTransform t;
    t.translate(s / 2, s / 2);
    // With y pointing down, +90 degrees turns the down tip to the left and -90 to the right; 'd'
    // and any other character leave it pointing down.
    switch (direction) {
    case 'u':
        t.rotate(180);
        break;
    case 'l':
        t.rotate(90);
        break;
    case 'r':
        t.rotate(-90);
        break;
    default:
        break;
    }
    t.translate(-s / 2, -s / 2);
    p.setBrush(colour);
    p.drawPolygon(t.map(tri));
    return image;
}

// Frames of a spinner: twelve bars whose opacity trails the leading one.
QVector<QImage> SpinnerFrames(int size, const QColor& ink)
{
    // One frame per bar, so the lead bar moves one step per frame and the twelfth frame loops back
    // to the first.
    const int bars = 12;
    QVector<QImage> frames;
    for (int f = 0; f < bars; ++f) {
        QImage image = Canvas(size);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        const qreal s = size;
        const qreal inner = s * 0.25;
        const qreal outer = s * 0.45;
        // At least 2 pixels thick: size 24 gives 2.16 and size 64 gives 5.76.
        const qreal thick = qMax<qreal>(2.0, s * 0.09);
        p.translate(s / 2, s / 2);
        for (int i = 0; i < bars; ++i) {
            // How many steps bar i trails the lead bar of frame f: f = 3, i = 0 gives 3, and f =
            // 0, i = 1 gives 11.
            const int age = (f - i + bars) % bars;
            QColor c = ink;
            // Opacity falls by 0.075 per step, with a floor of 0.18: age 10 gives 0.25, and age 11
            // would give 0.175, so it is raised to 0.18.
            c.setAlphaF(qMax(0.18, 1.0 - age * 0.075));
            // save and restore keep each rotation from adding to the next; every bar rotates from
            // the centre translation.
            p.save();
            p.rotate(i * 360.0 / bars);
            QPen pen(c, thick, Qt::SolidLine, Qt::RoundCap);
            p.setPen(pen);
            // The tip stops half a thickness short, so its round cap ends exactly on the outer
            // radius.
            p.drawLine(QPointF(0, -inner), QPointF(0, -outer + thick / 2));
            p.restore();
        }
        frames.append(image);
    }
    return frames;
}

// Set by any failed write; main keeps going so every failure is reported, then exits with 1.
bool g_bFailed = false;

void Save(const QString& dir, const QString& name, const QImage& image)
{
    const QString path = dir + QLatin1Char('/') + name;
    // mkpath creates any missing parent folders, so a name may include subfolders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written as PNG whatever the name's extension.
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        g_bFailed = true;
    }
}

void SaveData(const QString& dir, const QString& name, const QByteArray& data)
{
    const QString path = dir + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Empty data counts as a failure before any file is opened; a short write does too.
    if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        g_bFailed = true;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Build machines have no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Created after the platform variable is set, because the platform is chosen when the
    // application is constructed; it must exist before fonts load or painting starts.
    QGuiApplication app(argc, argv);
    // Wrong usage exits with 2; a font that will not load exits with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvo_resgen <icon font file> <output folder>\n");
        return 2;
    }
    // A file that fails to load gives a negative id and no families; either one stops the run.
    const int fontId = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    if (fontId < 0 || families.isEmpty()) {
        std::fprintf(stderr, "cannot load the icon font %s\n", argv[1]);
        return 1;
    }
    g_strIconFamily = families.first();
    const QString out = QString::fromLocal8Bit(argv[2]);
    // Two output folders: the client's resources and the skin's image folder.
    const QString res = out + QStringLiteral("/Resources");
    const QString img = out + QStringLiteral("/Skin/img");

    // Product marks.
    Save(res, QStringLiteral("logo.png"), Logo(20));
    Save(res, QStringLiteral("logo_big.png"), Logo(64));
    Save(res, QStringLiteral("logo_tray.png"), Logo(48));

    // Navigation, white on the blue bar.
    Save(res, QStringLiteral("home.png"), GlyphIcon(24, G_Home, Qt::white, 2));
    Save(res, QStringLiteral("lib.png"), GlyphIcon(24, G_DotCircle, Qt::white, 2));
    Save(res, QStringLiteral("log.png"), GlyphIcon(24, G_FileText, Qt::white, 2));
    Save(res, QStringLiteral("user.png"), GlyphIcon(24, G_Users, Qt::white, 2));
    Save(res, QStringLiteral("set.png"), GlyphIcon(24, G_Cog, Qt::white, 2));

    // Connection marks of the status bar.
    Save(res, QStringLiteral("online.png"), CircleIcon(16, kSuccess, G_Check, 0.5));
    Save(res, QStringLiteral("offline.png"), CircleIcon(16, kDanger, G_Times, 0.45));

    // Operation buttons, white on their coloured faces.
    Save(res, QStringLiteral("add.png"), GlyphIcon(32, G_PlusSquare, Qt::white, 4));
    Save(res, QStringLiteral("lend.png"), GlyphIcon(32, G_SignOut, Qt::white, 4));
    Save(res, QStringLiteral("revert.png"), GlyphIcon(32, G_SignIn, Qt::white, 4));

    // Panel titles of the home page and the statistics tiles.
    Save(res, QStringLiteral("fast.png"), GlyphIcon(16, G_Bolt, kMain, 1));
    Save(res, QStringLiteral("statistics.png"), GlyphIcon(16, G_PieChart, kMain, 1));
    // The white has alpha 235, so the tile colour shows faintly through these larger glyphs.
    Save(res, QStringLiteral("statistics1.png"), GlyphIcon(48, G_Database, QColor(255, 255, 255, 235), 4));
    Save(res, QStringLiteral("statistics2.png"), GlyphIcon(48, G_History, QColor(255, 255, 255, 235), 4));

    // Event levels of the system log.
    Save(res, QStringLiteral("event_info.png"), GlyphIcon(16, G_InfoCircle, kMain, 1));
    Save(res, QStringLiteral("event_warning.png"), GlyphIcon(16, G_Warning, kWarning, 1));
    Save(res, QStringLiteral("event_error.png"), GlyphIcon(16, G_TimesCircle, kDanger, 1));

    // Waiting animations, on the white ground of the dialogs.
    SaveData(res, QStringLiteral("waiting_big.gif"),
             GifWriter::Encode(SpinnerFrames(64, kMain), kMain, Qt::white, 8));
    // The same twelve-frame spinner at 24 pixels.
    SaveData(res, QStringLiteral("waiting_small.gif"),
             GifWriter::Encode(SpinnerFrames(24, kMain), kMain, Qt::white, 8));

    // Message box icons.
    Save(img, QStringLiteral("information.png"), CircleIcon(48, kInfo, G_Info, 0.46));
    Save(img, QStringLiteral("question.png"), CircleIcon(48, kMain, G_Question, 0.46));
    Save(img, QStringLiteral("error.png"), CircleIcon(48, kDanger, G_Times, 0.42));
    Save(img, QStringLiteral("success.png"), CircleIcon(48, kSuccess, G_Check, 0.46));
    Save(img, QStringLiteral("warning.png"), CircleIcon(48, kWarning, G_Exclamation, 0.46));

    // Check boxes and radio buttons.
    Save(img, QStringLiteral("checkbox_unchecked.png"), CheckBox(false, false, Normal));
    Save(img, QStringLiteral("checkbox_unchecked_hover.png"), CheckBox(false, false, Hover));
    Save(img, QStringLiteral("checkbox_unchecked_disabled.png"), CheckBox(false, false, Disabled));
    Save(img, QStringLiteral("checkbox_checked.png"), CheckBox(true, false, Normal));
    Save(img, QStringLiteral("checkbox_checked_hover.png"), CheckBox(true, false, Hover));
    Save(img, QStringLiteral("checkbox_checked_disabled.png"), CheckBox(true, false, Disabled));
    Save(img, QStringLiteral("checkbox_indeterminate.png"), CheckBox(false, true, Normal));
    Save(img, QStringLiteral("checkbox_indeterminate_hover.png"), CheckBox(false, true, Hover));
    Save(img, QStringLiteral("radio_unchecked.png"), Radio(false, Normal));
    Save(img, QStringLiteral("radio_unchecked_hover.png"), Radio(false, Hover));
    Save(img, QStringLiteral("radio_unchecked_disabled.png"), Radio(false, Disabled));
    Save(img, QStringLiteral("radio_checked.png"), Radio(true, Normal));
    Save(img, QStringLiteral("radio_checked_hover.png"), Radio(true, Hover));
    Save(img, QStringLiteral("radio_checked_disabled.png"), Radio(true, Disabled));

    // Scroll bar arrows, and the arrows of combo boxes and spin boxes.
    const struct
    {
        char direction;
        const char* name;
    } arrows[] = {{'u', "up"}, {'d', "down"}, {'l', "left"}, {'r', "right"}};
    // Each direction gives two 8 pixel arrows, grey at rest and blue for hover, named from the
    // table.
    for (const auto& a : arrows) {
        Save(img, QStringLiteral("scroll_%1.png").arg(QLatin1String(a.name)), Arrow(8, a.direction, kArrow));
        Save(img, QStringLiteral("scroll_%1_hover.png").arg(QLatin1String(a.name)),
             Arrow(8, a.direction, kMain));
    }
    // 10 pixel arrows in a darker grey, with disabled versions for up and down only.
    Save(img, QStringLiteral("arrow_down.png"), Arrow(10, 'd', QColor(0x55, 0x55, 0x55)));
    Save(img, QStringLiteral("arrow_up.png"), Arrow(10, 'u', QColor(0x55, 0x55, 0x55)));
    Save(img, QStringLiteral("arrow_down_disabled.png"), Arrow(10, 'd', kDisabledLine));
    Save(img, QStringLiteral("arrow_up_disabled.png"), Arrow(10, 'u', kDisabledLine));

    // Reached after every file has been tried, so one failure does not hide later ones.
    return g_bFailed ? 1 : 0;
}
