/*
 * Loads the icon font from the application resources on first use and sets single glyphs in that
 * font as the text of labels and buttons. GetFontId caches the font id in a file-level static, and
 * FontFamily resolves it to a family name. Both SetIcon overloads name the widget from its tooltip
 * before applying the font and the glyph.
 */
#include "widgets/QIconHelper.h"

#include <QAbstractButton>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>

namespace {
const char kIconFontResource[] = ":/Skin/fontawesome-webfont.ttf";
int s_nFontId = -1;
} // namespace

int QIconHelper::GetFontId()
{
    // -1 means both not yet loaded and failed, so a failed registration is tried again on the next
    // call.
    if (s_nFontId == -1)
        s_nFontId = QFontDatabase::addApplicationFont(QString::fromLatin1(kIconFontResource));
    return s_nFontId;
}

QString QIconHelper::FontFamily()
{
    const int id = GetFontId();
    if (id == -1)
        return QString();
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

bool QIconHelper::ApplyFont(QWidget* widget, int pointSize)
{
    if (!widget)
        return false;
    const QString family = FontFamily();
    if (family.isEmpty())
        return false;
    QFont font(family);
    font.setPointSize(pointSize);
    widget->setFont(font);
    return true;
}

void QIconHelper::NameFromToolTip(QWidget* widget)
{
    // The glyph is a private-use character: assistive technology gets the
    // tooltip's words instead.
    if (!widget)
        return;
    const QString tip = widget->toolTip().trimmed();
    if (!tip.isEmpty())
        widget->setAccessibleName(tip);
}

bool QIconHelper::SetIcon(QLabel* label, QChar glyph, int pointSize)
{
    NameFromToolTip(label);
    // Naming comes first, so the widget gets its accessible name even when the font is missing and
    // false is returned.
    if (!ApplyFont(label, pointSize))
        return false;
    label->setText(QString(glyph));
    return true;
}

bool QIconHelper::SetIcon(QAbstractButton* button, QChar glyph, int pointSize)
{
    NameFromToolTip(button);
    if (!ApplyFont(button, pointSize))
        return false;
    button->setText(QString(glyph));
    return true;
}
