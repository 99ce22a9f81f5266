/*
 * Checks that QIconHelper keeps the plain text and font while the icon font resource is absent,
 * and that it recovers once the resource is registered. SetIcon first returns false and leaves a
 * label unchanged, a QFramelessDialog keeps its close button text, and the font id stays -1. After
 * registering the resource file named by ICON_FONT_RCC, a new window gets the glyph and the font,
 * and SetIcon succeeds on the same label.
 */
#include "widgets/QFramelessDialog.h"
#include "widgets/QIconHelper.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResource>
#include <QtTest>

// This program does not link the client's resources: the icon font is
// missing until the test registers a resource file that holds only it.
class TestIconHelper : public QObject
{
    Q_OBJECT

private slots:
    void keepsTextsUntilTheFontCanBeRegistered();
};

namespace {

class Window : public QFramelessDialog
{
public:
    Window()
    {
        auto* title = new QWidget(this);
        auto* layout = new QHBoxLayout(title);
        close = new QPushButton(QStringLiteral("X"), title);
        layout->addWidget(close);
        Init(title, close);
    }
    QPushButton* close = nullptr;
};

} // namespace

void TestIconHelper::keepsTextsUntilTheFontCanBeRegistered()
{
    const QString font = QStringLiteral(":/Skin/fontawesome-webfont.ttf");
    // The test is meaningful only when the font is missing at the start, so it skips instead of
    // failing when the resources are present.
    if (QFile::exists(font))
        QSKIP("the client's resources are linked into this program");

    QLabel label(QStringLiteral("label"));
    const QFont labelFont = label.font();
    QVERIFY(!QIconHelper::SetIcon(&label, QChar(0xF107), 15));
    QCOMPARE(label.text(), QStringLiteral("label"));
    QCOMPARE(label.font(), labelFont);
    {
        // Scoped so this window is destroyed before the resource is registered; only a newly built
        // window tries the font again.
        Window w;
        QCOMPARE(w.close->text(), QStringLiteral("X"));
    }
    QCOMPARE(QIconHelper::GetFontId(), -1);

    // registerResource returns false when the file cannot be loaded, so a wrong path fails here
    // and not at the glyph checks.
    QVERIFY(QResource::registerResource(QStringLiteral(ICON_FONT_RCC)));
    QVERIFY(QFile::exists(font));

    // The next window tries again and now gets the glyph.
    Window w;
    QCOMPARE(w.close->text(), QString(QChar(0xF00D)));
    QVERIFY(QIconHelper::GetFontId() != -1);
    QCOMPARE(QIconHelper::FontFamily(), QStringLiteral("FontAwesome"));
    QCOMPARE(w.close->font().family(), QStringLiteral("FontAwesome"));
    QCOMPARE(w.close->font().pointSize(), 10);

    QVERIFY(QIconHelper::SetIcon(&label, QChar(0xF107), 15));
    QCOMPARE(label.text(), QString(QChar(0xF107)));
    QCOMPARE(label.font().pointSize(), 15);
}

QTEST_MAIN(TestIconHelper)
#include "tst_QIconHelper.moc"
