/*
 * Drives QMyMessageBox through its static helpers and its instance API under QtTest, with the
 * application's skin stylesheet loaded once in initTestCase so the drawn look can be checked. The
 * static calls block in a modal run, so a BoxDriver is created first: its timer polls the
 * top-level windows from inside that run, records what the visible box shows, then clicks or types
 * to answer it. The answer hook is the other way past the modal run, and cleanup clears it after
 * every test. Instances created directly cover kinds, text handling, sizing, dragging and colours.
 */
#include "widgets/QMyMessageBox.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <functional>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void ensureResources()
{
    // Keeps the resource registration to one call even if this is reached again.
    static bool s_done = false;
    if (!s_done) {
        Q_INIT_RESOURCE(OrvoDCManager);
        s_done = true;
    }
}

namespace {

// Waits for the message box to show, then acts on it; gives up after 5 s so
// that a box that never shows fails the test instead of hanging it.
class BoxDriver : public QObject
{
public:
    // The timer starts here, so the driver must be built before the blocking call; its timeouts
    // are then handled inside the box's own modal event loop.
    explicit BoxDriver(std::function<void(QMyMessageBox*)> action) : m_action(std::move(action))
    {
        connect(&m_poll, &QTimer::timeout, this, [this]() {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMyMessageBox*>(w);
                if (box && box->isVisible()) {
                    m_poll.stop();
                    seen = true;
                    // Snapshots are taken before the action because answering closes the box; both
                    // findChild results are used unchecked, so these child names must exist.
                    cancelVisible = box->findChild<QPushButton*>(QStringLiteral("btnCancel"))->isVisible();
                    title = box->findChild<QLabel*>(QStringLiteral("label_title"))->text();
                    modal = box->isModal();
                    // The poll has already stopped, so each driver handles at most one box.
                    m_action(box);
                    return;
                }
            }
            // 250 ticks of 20 ms make the 5 s limit; closing the active modal widget ends the
            // blocking call, and the test then fails on seen.
            if (++m_nTicks > 250) {
                m_poll.stop();
                if (QWidget* modalWidget = QApplication::activeModalWidget())
                    modalWidget->close();
            }
        });
        m_poll.start(20);
    }

    // Filled in from the first visible box found; they stay false and empty when none appeared in
    // time.
    bool seen = false;
    bool cancelVisible = false;
    bool modal = false;
    QString title;

private:
    std::function<void(QMyMessageBox*)> m_action;
    QTimer m_poll;
    int m_nTicks = 0;
};

// Clicks the named push button inside the box; a missing button fails the test and skips the
// click.
void clickChild(QMyMessageBox* box, const char* name)
{
    auto* b = box->findChild<QPushButton*>(QString::fromLatin1(name));
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Maps an action name from a data table to what the driver does; any name not listed, such as
// "return", presses Return.
std::function<void(QMyMessageBox*)> actionNamed(const QString& name)
{
    if (name == QLatin1String("ok"))
        return [](QMyMessageBox* box) { clickChild(box, "btnOk"); };
    if (name == QLatin1String("cancel"))
        return [](QMyMessageBox* box) { clickChild(box, "btnCancel"); };
    if (name == QLatin1String("close"))
        return [](QMyMessageBox* box) { clickChild(box, "menuButton_Close"); };
    if (name == QLatin1String("escape"))
        return [](QMyMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); };
    return [](QMyMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); };
}

// A QColor built from a QRgb is opaque, so comparisons ignore the alpha of the grabbed image.
QColor pixelAt(const QImage& image, const QPoint& p)
{
    return QColor(image.pixel(p));
}

} // namespace

class TestMyMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void answers_data();
    void answers();
    void boxesWithoutAnswer_data();
    void boxesWithoutAnswer();
    void setMessageKinds_data();
    void setMessageKinds();
    void unknownKindChangesOnlyText();
    void textIsShownLiterally();
    void longTextKeepsTheBoxOnScreen_data();
    void longTextKeepsTheBoxOnScreen();
    void answerHookReplacesTheModalRun();
    void dragFromTitleOnly();
    void lookFollowsMessageType_data();
    void lookFollowsMessageType();
};

void TestMyMessageBox::initTestCase()
{
    // Applies the skin to the whole application so every later box is styled by it; the test case
    // stops if the resource cannot be opened.
    ensureResources();
    // The look as the client applies it.
    QFile skin(QStringLiteral(":/Skin/skin.qss"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromLatin1(skin.readAll()));
}

void TestMyMessageBox::cleanup()
{
    // Runs after every test function, failed ones included, so a hook set in one test never
    // answers boxes in the next.
    QMyMessageBox::SetAnswerHook(nullptr);
}

void TestMyMessageBox::answers_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");

    // Both answering helpers share one table: OK and Return give 1, while Cancel, the close button
    // and Escape give 0.
    for (const char* function : {"question", "informationEx"}) {
        QTest::addRow("%s OK", function) << function << "ok" << 1;
        QTest::addRow("%s Cancel", function) << function << "cancel" << 0;
        QTest::addRow("%s close button", function) << function << "close" << 0;
        QTest::addRow("%s Escape", function) << function << "escape" << 0;
        QTest::addRow("%s Return", function) << function << "return" << 1;
    }
}

void TestMyMessageBox::answers()
{
    QFETCH(QString, function);
    QFETCH(QString, action);
    QFETCH(int, expected);

    // The driver still finds the box, since a dialog with a parent is a window of its own in the
    // top-level list.
    QWidget parent;
    parent.resize(500, 400);
    parent.show();
    BoxDriver driver(actionNamed(action));
    const QString text = QStringLiteral("确定要删除光盘组“测试”吗？");
    // Blocks until the driver answers or its 5 s limit closes the box.
    const int result = function == QLatin1String("question") ? QMyMessageBox::question(&parent, text)
                                                             : QMyMessageBox::informationEx(&parent, text);
    // Both answering helpers must show a modal box with Cancel available.
    QVERIFY(driver.seen);
    QVERIFY(driver.modal);
    QVERIFY(driver.cancelVisible);
    QCOMPARE(driver.title,
             function == QLatin1String("question") ? QStringLiteral("询问") : QStringLiteral("提示"));
    QCOMPARE(result, expected);
}

void TestMyMessageBox::boxesWithoutAnswer_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("title");

    QTest::newRow("information OK") << "information"
                                    << "ok" << QStringLiteral("提示");
    QTest::newRow("information Escape") << "information"
                                        << "escape" << QStringLiteral("提示");
    QTest::newRow("error OK") << "error"
                              << "ok" << QStringLiteral("错误");
    QTest::newRow("error close button") << "error"
                                        << "close" << QStringLiteral("错误");
}

void TestMyMessageBox::boxesWithoutAnswer()
{
    QFETCH(QString, function);
    QFETCH(QString, action);
    QFETCH(QString, title);

    // information and error return nothing, yet the driver must still dismiss them.
    BoxDriver driver(actionNamed(action));
    if (function == QLatin1String("information"))
        QMyMessageBox::information(nullptr, QStringLiteral("保存成功"));
    else
        QMyMessageBox::error(nullptr, QStringLiteral("登录失败"));
    QVERIFY(driver.seen);
    // These boxes show OK only.
    QVERIFY(!driver.cancelVisible);
    QCOMPARE(driver.title, title);
    // The box is gone once the function returns.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QMyMessageBox*>(w));
}

void TestMyMessageBox::setMessageKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("cancel");

    // Kind 3 is the information look with Cancel shown; the type column is the value the icon
    // label carries in its MessageType property.
    QTest::newRow("information") << 0 << "information" << QStringLiteral("提示") << false;
    QTest::newRow("question") << 1 << "question" << QStringLiteral("询问") << true;
    QTest::newRow("error") << 2 << "error" << QStringLiteral("错误") << false;
    QTest::newRow("information with cancel") << 3 << "information" << QStringLiteral("提示") << true;
}

void TestMyMessageBox::setMessageKinds()
{
    QFETCH(int, kind);
    QFETCH(QString, type);
    QFETCH(QString, title);
    QFETCH(bool, cancel);

    QMyMessageBox box;
    // The default size is checked before SetMessage can change the box.
    QCOMPARE(box.size(), QSize(410, 194));
    box.SetMessage(QStringLiteral("text"), kind);
    // Shown first, since isVisible is false for children of a hidden window.
    box.show();
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("label_MessageType"))->property("MessageType").toString(),
             type);
    QCOMPARE(box.Title(), title);
    QCOMPARE(box.Kind(), kind);
    QCOMPARE(box.findChild<QPushButton*>(QStringLiteral("btnCancel"))->isVisible(), cancel);
    QVERIFY(box.findChild<QPushButton*>(QStringLiteral("btnOk"))->isVisible());
}

void TestMyMessageBox::unknownKindChangesOnlyText()
{
    QMyMessageBox box;
    box.SetMessage(QStringLiteral("first"), QMyMessageBox::MSG_ERROR);
    // 7 matches no kind: only the text changes, while title, kind, icon type and Cancel keep the
    // error setup of the first call.
    box.SetMessage(QStringLiteral("second"), 7);
    box.show();
    QCOMPARE(box.Text(), QStringLiteral("second"));
    QCOMPARE(box.Title(), QStringLiteral("错误"));
    QCOMPARE(box.Kind(), int(QMyMessageBox::MSG_ERROR));
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("label_MessageType"))->property("MessageType").toString(),
             QStringLiteral("error"));
    QVERIFY(!box.findChild<QPushButton*>(QStringLiteral("btnCancel"))->isVisible());
}

void TestMyMessageBox::textIsShownLiterally()
{
    // Messages carry names typed by operators: markup in them is not markup.
    QMyMessageBox box;
    // Tags, an entity and a newline: the label must use plain text so they are displayed as typed,
    // and Text returns the string unchanged.
    const QString text = QStringLiteral("组 <b>html</b>&amp; 已存在\n第二行");
    box.SetMessage(text, QMyMessageBox::MSG_ERROR);
    auto* info = box.findChild<QLabel*>(QStringLiteral("labInfo"));
    QCOMPARE(info->textFormat(), Qt::PlainText);
    QCOMPARE(box.Text(), text);
}

void TestMyMessageBox::longTextKeepsTheBoxOnScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shownWhole");

    // The path is expected to fit whole once wrapped; the 3000-character strings cannot, so only
    // the on-screen checks apply to them.
    QTest::newRow("path") << QStringLiteral("/media/usb0/ZKBDCBackup/OrvoCabinet_20240506.db") << true;
    QTest::newRow("long word") << QString(3000, QLatin1Char('A')) << false;
    QTest::newRow("long Chinese") << QString(3000, QChar(0x9555)) << false;
}

void TestMyMessageBox::longTextKeepsTheBoxOnScreen()
{
    QFETCH(QString, text);
    QFETCH(bool, shownWhole);

    // A name typed by an operator ends up in a message: however long it is,
    // the box and its buttons stay on the screen.
    QMyMessageBox box;
    box.SetMessage(text, QMyMessageBox::MSG_QUESTION);
    box.show();
    // Waits until the window is exposed so its final geometry is measured.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(box.width() <= available.width(), qPrintable(QString::number(box.width())));
    QVERIFY(box.height() <= available.height());
    for (const char* name : {"btnOk", "btnCancel", "menuButton_Close"}) {
        const auto* button = box.findChild<QPushButton*>(QLatin1String(name));
        // Each button's rectangle, mapped into box coordinates, must lie wholly inside the box.
        QVERIFY(box.rect().contains(QRect(button->mapTo(&box, QPoint()), button->size())));
    }
    QCOMPARE(box.Text(), text);
    if (shownWhole) {
        const auto* info = box.findChild<QLabel*>(QStringLiteral("labInfo"));
        // Wrapped where it may break, every line fits the label.
        const QRect needed =
            info->fontMetrics().boundingRect(QRect(0, 0, info->width(), 10000), Qt::TextWordWrap, text);
        QVERIFY(needed.width() <= info->width());
        QVERIFY(needed.height() <= info->height());
    }
}

void TestMyMessageBox::answerHookReplacesTheModalRun()
{
    QStringList texts;
    QList<int> kinds;
    bool visibleInHook = true;
    // While set, the hook gets each box in place of the modal run and its return value becomes the
    // result: Accepted (1) for questions, Rejected (0) otherwise.
    QMyMessageBox::SetAnswerHook([&](QMyMessageBox& box) {
        texts << box.Text();
        kinds << box.Kind();
        // Overwritten on each call, so the final check covers the box of the last call.
        visibleInHook = box.isVisible();
        return box.Kind() == QMyMessageBox::MSG_QUESTION ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    QCOMPARE(QMyMessageBox::question(nullptr, QStringLiteral("q")), 1);
    QCOMPARE(QMyMessageBox::informationEx(nullptr, QStringLiteral("i")), 0);
    QMyMessageBox::error(nullptr, QStringLiteral("e"));
    QCOMPARE(texts, QStringList({QStringLiteral("q"), QStringLiteral("i"), QStringLiteral("e")}));
    // informationEx builds kind 3, the information look with Cancel.
    QCOMPARE(kinds, QList<int>({1, 3, 2}));
    QVERIFY(!visibleInHook);

    // Cleared, the boxes run modally again.
    QMyMessageBox::SetAnswerHook(nullptr);
    // With the hook cleared a box shows again, so a driver is needed to answer it.
    BoxDriver driver(actionNamed(QStringLiteral("ok")));
    QCOMPARE(QMyMessageBox::question(nullptr, QStringLiteral("q")), 1);
    QVERIFY(driver.seen);
}

void TestMyMessageBox::dragFromTitleOnly()
{
    QMyMessageBox box;
    box.SetMessage(QStringLiteral("drag"), QMyMessageBox::MSG_INFORMATION);
    box.move(120, 90);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QPoint start = box.pos();

    // Sends press, move and release straight to the box; the move carries LeftButton in its
    // buttons so it reads as a drag.
    const auto drag = [&box](const QPoint& press, const QPoint& delta) {
        const QPoint global = box.mapToGlobal(press);
        QMouseEvent down(QEvent::MouseButtonPress, press, global, Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&box, &down);
        QMouseEvent move(QEvent::MouseMove, press + delta, global + delta, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&box, &move);
        QMouseEvent up(QEvent::MouseButtonRelease, press + delta, global + delta, Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&box, &up);
    };
    // Pressed at y 100, in the body: the box must not move.
    drag(QPoint(150, 100), QPoint(30, 30));
    QCOMPARE(box.pos(), start);
    // Pressed at y 12, which the test takes to be in the title bar: the box moves by the whole
    // delta.
    drag(QPoint(150, 12), QPoint(30, 25));
    QCOMPARE(box.pos(), start + QPoint(30, 25));
}

void TestMyMessageBox::lookFollowsMessageType_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QColor>("iconColour");

    QTest::newRow("information") << 0 << QColor(0x00, 0xA7, 0xD0);
    QTest::newRow("question") << 1 << QColor(0x3C, 0x8D, 0xBC);
    QTest::newRow("error") << 2 << QColor(0xDD, 0x4B, 0x39);
}

void TestMyMessageBox::lookFollowsMessageType()
{
    QFETCH(int, kind);
    QFETCH(QColor, iconColour);

    QMyMessageBox box;
    // Another kind first: the icon must follow a change of the property.
    box.SetMessage(QStringLiteral("先"), kind == 2 ? 0 : 2);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.SetMessage(QStringLiteral("光盘柜连接失败"), kind);
    // Lets the style react to the changed property before the box is grabbed.
    QApplication::processEvents();
    const QImage shot = box.grab().toImage();

    const QWidget* title = box.findChild<QWidget*>(QStringLiteral("widget_title"));
    const QPoint inTitle = title->mapTo(&box, QPoint(title->width() / 2, title->height() / 2));
    // The centre of the title bar has the same colour for every kind.
    QCOMPARE(pixelAt(shot, inTitle), QColor(0x3C, 0x8D, 0xBC));

    // The left of the round icon, clear of its white glyph.
    const QWidget* icon = box.findChild<QWidget*>(QStringLiteral("label_MessageType"));
    // The fixed 48 by 48 size makes point (6, 24) the left edge at mid height.
    QCOMPARE(icon->size(), QSize(48, 48));
    const QPoint inIcon = icon->mapTo(&box, QPoint(6, 24));
    QCOMPARE(pixelAt(shot, inIcon), iconColour);

    const QWidget* main = box.findChild<QWidget*>(QStringLiteral("widget_main"));
    // The body stays white whatever the kind.
    QCOMPARE(pixelAt(shot, main->mapTo(&box, QPoint(4, 4))), QColor(Qt::white));
}

QTEST_MAIN(TestMyMessageBox)
#include "tst_QMyMessageBox.moc"
