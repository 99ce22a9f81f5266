#pragma once

#include <QChar>

class QAbstractButton;
class QLabel;
class QWidget;

// Puts single glyphs of the embedded icon font on title-bar buttons and labels.
class QIconHelper
{
public:
    // Glyphs of the icon font used by the widget kit.
    static constexpr ushort GlyphClose = 0xF00D;    // times
    static constexpr ushort GlyphMaximize = 0xF096; // square outline
    static constexpr ushort GlyphRestore = 0xF079;  // two arrows
    static constexpr ushort GlyphMinimize = 0xF068; // minus

    // Id of the icon font in the application font database; -1 while it
    // could not be registered (every call retries until it succeeds).
    static int GetFontId();
    // Family name of the icon font, empty when it is not registered.
    static QString FontFamily();

    // Gives the widget the icon font at the point size and the glyph as its
    // text. Without the font the widget keeps its font and text. Either way
    // the widget's tooltip, when it has one, becomes its accessible name.
    static bool SetIcon(QLabel* label, QChar glyph, int pointSize = 10);
    static bool SetIcon(QAbstractButton* button, QChar glyph, int pointSize = 10);

    // Accessible name of an icon-only widget: its tooltip, trimmed; an
    // empty tooltip leaves the name as it is.
    static void NameFromToolTip(QWidget* widget);

private:
    static bool ApplyFont(QWidget* widget, int pointSize);
};
