/*
 * Tests QAccordionWidget through the child widgets it builds, which Parts looks up by object name
 * so each test can inspect the title bar, icon, title label, toggle button and body directly.
 * initTestCase loads the resources and checks that the icon font registered, because the toggle
 * tests compare the button font against it. The tests cover the built layout, toggling by button
 * click or title double-click, the case where the button is hidden, the ExpandEnabled and
 * ShowExpandEnabled properties, and the title text, font and icon.
 */
#include "widgets/QAccordionWidget.h"
#include "widgets/QIconHelper.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void ensureResources()
{
    // Must run before the font id check in initTestCase, since the font is looked up in the
    // registered resources.
    Q_INIT_RESOURCE(OrvoDCManager);
}

class TestAccordionWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void builtAsTheFormsExpect();
    void buttonAndTitleToggle();
    void hiddenButtonLeavesBodyAlone();
    void properties();
    void titleAndIcon();
};

namespace {

struct Parts
{
    // Each pointer is null when the widget has no child of that name and type;
    // builtAsTheFormsExpect checks that all five are found.
    explicit Parts(QAccordionWidget& w)
        : title(w.findChild<QWidget*>("accordion_widget_title")),
          icon(w.findChild<QLabel*>("accordion_label_ico")),
          label(w.findChild<QLabel*>("accordion_label_title")),
          button(w.findChild<QLabel*>("accordion_label_btn")),
          main(w.findChild<QWidget*>("accordion_widget_main"))
    {
    }
    QWidget* title;
    QLabel* icon;
    QLabel* label;
    QLabel* button;
    QWidget* main;
};

} // namespace

void TestAccordionWidget::initTestCase()
{
    ensureResources();
    // Stops the run early when the icon font is missing, because buttonAndTitleToggle compares the
    // button's font family with QIconHelper::FontFamily.
    QVERIFY(QIconHelper::GetFontId() >= 0);
}

void TestAccordionWidget::builtAsTheFormsExpect()
{
    QAccordionWidget w;
    Parts parts(w);
    QCOMPARE(w.objectName(), QStringLiteral("widget_accordion"));
    QVERIFY(parts.title && parts.icon && parts.label && parts.button && parts.main);
    QCOMPARE(parts.title->minimumHeight(), 40);
    QCOMPARE(parts.title->maximumHeight(), 40);
    QCOMPARE(parts.icon->size(), QSize(16, 16));
    QCOMPARE(parts.button->minimumWidth(), 15);
    QCOMPARE(parts.button->maximumWidth(), 15);
    QCOMPARE(parts.button->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(parts.main->styleSheet(), QStringLiteral("QWidget#accordion_widget_main{background: #FFFFFF;}"));

    auto* outer = qobject_cast<QVBoxLayout*>(w.layout());
    QVERIFY(outer);
    QCOMPARE(outer->spacing(), 0);
    QCOMPARE(outer->contentsMargins(), QMargins(0, 0, 0, 0));
    auto* titleLayout = qobject_cast<QHBoxLayout*>(parts.title->layout());
    QVERIFY(titleLayout);
    QCOMPARE(titleLayout->spacing(), 6);
    QCOMPARE(titleLayout->contentsMargins(), QMargins(9, 9, 9, 9));
    // The layout handed out for content is the body widget's own layout, so widgets added through
    // it hide along with the body.
    QCOMPARE(w.ContentLayout(), parts.main->layout());
    QCOMPARE(w.ContentWidget(), parts.main);
    QCOMPARE(w.ContentLayout()->spacing(), 6);
    QCOMPARE(w.ContentLayout()->contentsMargins(), QMargins(9, 9, 9, 9));

    // Defaults: expanded, with the toggle button hidden and the body shown.
    QVERIFY(w.isExpandEnabled());
    QVERIFY(!w.isShowExpandEnabled());
    QVERIFY(parts.button->isHidden());
    QVERIFY(!parts.main->isHidden());
}

void TestAccordionWidget::buttonAndTitleToggle()
{
    QAccordionWidget w;
    Parts parts(w);
    auto* content = new QLabel(QStringLiteral("content"));
    w.ContentLayout()->addWidget(content, 0, 0);
    w.setShowExpandEnabled(true);
    // SetIcon writes the glyph for the current expand state into the button; properties shows that
    // storing the flag alone does not.
    w.SetIcon();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!parts.button->isHidden());
    QCOMPARE(parts.button->text(), QString(QChar(0xF107)));
    QCOMPARE(parts.button->font().family(), QIconHelper::FontFamily());
    QCOMPARE(parts.button->font().pointSize(), 15);

    // A click on the button collapses: the flag turns off, the glyph changes, and the body and its
    // content hide.
    QTest::mouseClick(parts.button, Qt::LeftButton);
    QVERIFY(!w.isExpandEnabled());
    QCOMPARE(parts.button->text(), QString(QChar(0xF105)));
    QVERIFY(parts.main->isHidden());
    QVERIFY(!content->isVisible());

    // A double click anywhere on the title bar toggles back, the same as a button click.
    QTest::mouseDClick(parts.title, Qt::LeftButton);
    QVERIFY(w.isExpandEnabled());
    QCOMPARE(parts.button->text(), QString(QChar(0xF107)));
    QVERIFY(!parts.main->isHidden());
    QVERIFY(content->isVisible());

    // A press alone, or a single click on the title, changes nothing.
    QTest::mousePress(parts.button, Qt::LeftButton);
    QTest::mouseClick(parts.title, Qt::LeftButton);
    QVERIFY(w.isExpandEnabled());
    // The toggle fires on the button's release, not on its press, so the state changes only at
    // this point.
    QTest::mouseRelease(parts.button, Qt::LeftButton);
    QVERIFY(!w.isExpandEnabled());
}

// Without ShowExpandEnabled, a title double-click only flips the stored flag; the body and the
// hidden button are left untouched.
void TestAccordionWidget::hiddenButtonLeavesBodyAlone()
{
    QAccordionWidget w;
    Parts parts(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseDClick(parts.title, Qt::LeftButton);
    QVERIFY(!w.isExpandEnabled()); // the flag still inverts
    QVERIFY(!parts.main->isHidden());
    QVERIFY(parts.button->isHidden());
    QCOMPARE(parts.button->text(), QString());
}

void TestAccordionWidget::properties()
{
    QAccordionWidget w;
    Parts parts(w);
    // setProperty returns true only for a declared Qt property, so these checks also prove that
    // both names are registered with the meta-object system.
    QVERIFY(w.setProperty("ShowExpandEnabled", true));
    QVERIFY(w.isShowExpandEnabled());
    QVERIFY(!parts.button->isHidden());
    // Storing the flag alone neither redraws nor hides.
    QVERIFY(w.setProperty("ExpandEnabled", false));
    QCOMPARE(w.property("ExpandEnabled").toBool(), false);
    QVERIFY(!parts.main->isHidden());
    // SetIcon applies the stored flag, so the body hides and the collapsed glyph appears only now.
    w.SetIcon();
    QVERIFY(parts.main->isHidden());
    QCOMPARE(parts.button->text(), QString(QChar(0xF105)));
    w.setShowExpandEnabled(false);
    QVERIFY(parts.button->isHidden());
}

void TestAccordionWidget::titleAndIcon()
{
    QAccordionWidget w;
    Parts parts(w);
    w.SetTitle(QStringLiteral("光盘组列表"));
    QCOMPARE(parts.label->text(), QStringLiteral("光盘组列表"));
    QFont font(QStringLiteral("WenQuanYi Micro Hei"), 13);
    font.setBold(true);
    w.SetTitleFont(font);
    QCOMPARE(parts.label->font().pointSize(), 13);
    QVERIFY(parts.label->font().bold());
    w.SetTitleIcon(QStringLiteral(":/Resources/event_info.png"));
    QVERIFY(!parts.icon->pixmap(Qt::ReturnByValue).isNull());
    // A missing resource leaves the icon label with a null pixmap instead of keeping the earlier
    // image.
    w.SetTitleIcon(QStringLiteral(":/no/such.png"));
    QVERIFY(parts.icon->pixmap(Qt::ReturnByValue).isNull());
}

// Builds main() with a QApplication, which these widget tests need.
QTEST_MAIN(TestAccordionWidget)
#include "tst_QAccordionWidget.moc"
