/*
 * Drives QFramelessDialog through two small subclasses. TestWindow builds a title bar with close,
 * maximise and minimise buttons and a body with a line edit and a default OK button, then calls
 * Init in one of three set-ups; TitledWindow takes its window title from a label. sendMouse
 * delivers mouse events to the child under the point so they bubble up as they do from the window
 * system, and showAt first places a window at a known geometry. The tests cover title glyphs,
 * dragging, maximise and restore by button and by double-click, dragging out of the maximised
 * state, keys, title buttons and the window title. Every test that builds a window calls
 * ensureResources first.
 */
#include "widgets/QFramelessDialog.h"
#include "widgets/QIconHelper.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A window in the shape of the client's forms: title bar at the top with
// its buttons, a body with a line edit and a default button.
class TestWindow : public QFramelessDialog
{
public:
    // Chooses the Init call at the end of the constructor; the data functions store this value as
    // int and the tests cast it back.
    enum Kind
    {
        Dialog,     // close button only
        MainWindow, // close, maximise, minimise; every flag set
        MainNoHide  // main window whose close button is not connected
    };

    explicit TestWindow(Kind kind)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        title = new QWidget(this);
        title->setObjectName(QStringLiteral("widget_title"));
        // The bar is fixed at 30 pixels tall, so the drag rows press at y 29 inside it and at y 30
        // just below it.
        title->setFixedHeight(30);
        auto* titleLayout = new QHBoxLayout(title);
        titleLayout->setContentsMargins(0, 0, 0, 0);
        titleLayout->addStretch();
        minButton = new QPushButton(QStringLiteral("_"), title);
        minButton->setObjectName(QStringLiteral("menuButton_Min"));
        maxButton = new QPushButton(QStringLiteral("[]"), title);
        maxButton->setObjectName(QStringLiteral("menuButton_Max"));
        closeButton = new QPushButton(QStringLiteral("X"), title);
        closeButton->setObjectName(QStringLiteral("menuButton_Close"));
        // The buttons sit at the right after the stretch, so presses at x 40 or 50 land on the bar
        // itself and not on a button.
        for (QPushButton* b : {minButton, maxButton, closeButton}) {
            b->setFixedSize(30, 24);
            titleLayout->addWidget(b);
        }
        layout->addWidget(title);
        lineEdit = new QLineEdit(this);
        lineEdit->setObjectName(QStringLiteral("lineEdit_UserId"));
        layout->addWidget(lineEdit);
        layout->addStretch();
        okButton = new QPushButton(QStringLiteral("OK"), this);
        okButton->setObjectName(QStringLiteral("pushButton_ok"));
        // A default button would normally react to Return; keys checks that neither Return nor
        // Enter clicks it.
        okButton->setDefault(true);
        connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
        layout->addWidget(okButton);

        switch (kind) {
        case Dialog:
            // The Dialog set-up hides the unused buttons itself, since Init gets null in their
            // place.
            minButton->hide();
            maxButton->hide();
            Init(title, closeButton, nullptr, nullptr, false, false, true);
            break;
        case MainWindow:
            Init(title, closeButton, maxButton, minButton, true, true, true);
            break;
        case MainNoHide:
            // Same as MainWindow except that the last flag is false; titleButtons shows that its
            // close button then neither hides nor closes the window.
            Init(title, closeButton, maxButton, minButton, true, true, false);
            break;
        }
    }

    // Counts calls to the CloseDialog override; titleButtons compares the count row by row.
    int closeDialogCalls = 0;
    QWidget* title = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* maxButton = nullptr;
    QPushButton* minButton = nullptr;
    QPushButton* okButton = nullptr;
    QLineEdit* lineEdit = nullptr;

protected:
    // Counts the call, then keeps the base behaviour so the dialog still finishes as it would
    // without the override.
    void CloseDialog() override
    {
        ++closeDialogCalls;
        QFramelessDialog::CloseDialog();
    }
};

// A dialog whose title bar shows its title in a label, as the client's forms do.
class TitledWindow : public QFramelessDialog
{
public:
    explicit TitledWindow(const QString& presetTitle)
    {
        // The object name equals the class name; the row that passes this name as preset shows
        // that such a title is replaced by the label text.
        setObjectName(QStringLiteral("TitledWindow"));
        auto* layout = new QVBoxLayout(this);
        auto* bar = new QWidget(this);
        auto* barLayout = new QHBoxLayout(bar);
        label = new QLabel(QStringLiteral("光盘出库"), bar);
        label->setObjectName(QStringLiteral("label_title"));
        barLayout->addWidget(label);
        closeButton = new QPushButton(bar);
        barLayout->addWidget(closeButton);
        layout->addWidget(bar);
        if (!presetTitle.isEmpty())
            setWindowTitle(presetTitle);
        // Only the bar and close button are passed, so the remaining Init arguments take their
        // defaults.
        Init(bar, closeButton);
    }

    QLabel* label = nullptr;
    QPushButton* closeButton = nullptr;
};

// Delivers a mouse event as the window system would: to the child under
// the point, from where unhandled events travel up to the window.
void sendMouse(QWidget* window, QEvent::Type type, const QPoint& windowPos, const QPoint& globalPos,
               Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QWidget* target = window->childAt(windowPos);
    if (!target)
        target = window;
    // QMouseEvent positions are local to the receiver, so the point is mapped into the target;
    // globalPos passes through unchanged, and the drag arithmetic works in screen coordinates.
    const QPoint local = target->mapFrom(window, windowPos);
    QMouseEvent event(type, local, globalPos, button, buttons, Qt::NoModifier);
    // sendEvent is synchronous, so any move has already happened when the caller checks pos().
    QApplication::sendEvent(target, &event);
}

void showAt(QWidget& w, const QRect& geometry)
{
    w.setGeometry(geometry);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Confirms that the window manager kept the requested geometry, since the drag and maximise
    // checks compute expected positions from it.
    QCOMPARE(w.geometry(), geometry);
}

} // namespace

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void ensureResources()
{
    // The static flag registers the resources only once, even though every window test calls this.
    static bool s_done = false;
    if (!s_done) {
        Q_INIT_RESOURCE(OrvoDCManager);
        s_done = true;
    }
}

class TestFramelessDialog : public QObject
{
    Q_OBJECT

private slots:
    void windowTitleFromTitleLabel_data();
    void windowTitleFromTitleLabel();
    void titleGlyphs();
    void dragMovesOnlyFromTitleArea_data();
    void dragMovesOnlyFromTitleArea();
    void maximiseAndRestore();
    void doubleClickTogglesOnlyMainWindowTitle_data();
    void doubleClickTogglesOnlyMainWindowTitle();
    void dragOfMaximisedWindowRestoresUnderCursor();
    void screenIndexWithOneScreen();
    void keys_data();
    void keys();
    void titleButtons_data();
    void titleButtons();
};

void TestFramelessDialog::titleGlyphs()
{
    ensureResources();
    TestWindow w(TestWindow::MainWindow);
    QCOMPARE(w.closeButton->text(), QString(QChar(0xF00D)));
    QCOMPARE(w.maxButton->text(), QString(QChar(0xF096)));
    QCOMPARE(w.minButton->text(), QString(QChar(0xF068)));
    QCOMPARE(w.closeButton->font().family(), QIconHelper::FontFamily());
    QCOMPARE(w.closeButton->font().pointSize(), 10);
    // With click focus only, Tab does not move onto the title buttons.
    QCOMPARE(w.closeButton->focusPolicy(), Qt::ClickFocus);
}

void TestFramelessDialog::dragMovesOnlyFromTitleArea_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("moves");

    // Points are in window coordinates: y 10 and 29 fall inside the 30-pixel bar, y 30 is the
    // first row below it, and y 150 is in the body.
    QTest::newRow("dialog title bar")
        << int(TestWindow::Dialog) << QPoint(40, 10) << int(Qt::LeftButton) << true;
    QTest::newRow("main window title bar")
        << int(TestWindow::MainWindow) << QPoint(40, 29) << int(Qt::LeftButton) << true;
    QTest::newRow("just below the title bar")
        << int(TestWindow::Dialog) << QPoint(40, 30) << int(Qt::LeftButton) << false;
    QTest::newRow("body") << int(TestWindow::Dialog) << QPoint(40, 150) << int(Qt::LeftButton) << false;
    // A right-button press on the bar must not start a drag.
    QTest::newRow("right button on title bar")
        << int(TestWindow::Dialog) << QPoint(40, 10) << int(Qt::RightButton) << false;
}

void TestFramelessDialog::dragMovesOnlyFromTitleArea()
{
    QFETCH(int, kind);
    QFETCH(QPoint, press);
    QFETCH(int, button);
    QFETCH(bool, moves);
    ensureResources();

    TestWindow w(static_cast<TestWindow::Kind>(kind));
    const QRect start(100, 80, 400, 300);
    showAt(w, start);
    const Qt::MouseButton b = static_cast<Qt::MouseButton>(button);
    // For the first row: (100, 80) + (40, 10) gives a global point of (140, 90).
    const QPoint global = start.topLeft() + press;
    sendMouse(&w, QEvent::MouseButtonPress, press, global, b, b);
    const QPoint delta(37, 21);
    // Move events carry Qt::NoButton as their own button and the held button in buttons, as a real
    // drag does.
    sendMouse(&w, QEvent::MouseMove, press + delta, global + delta, Qt::NoButton, b);
    // The cursor keeps its offset in the window through a second step.
    const QPoint delta2(-60, 45);
    sendMouse(&w, QEvent::MouseMove, press + delta2, global + delta2, Qt::NoButton, b);
    sendMouse(&w, QEvent::MouseButtonRelease, press + delta2, global + delta2, b, Qt::NoButton);
    // Only the final offset matters: from (100, 80), delta2 of (-60, 45) puts the window at (40,
    // 125).
    QCOMPARE(w.pos(), moves ? start.topLeft() + delta2 : start.topLeft());

    // After the release a plain move does nothing.
    sendMouse(&w, QEvent::MouseMove, press, global + QPoint(5, 5), Qt::NoButton, b);
    QCOMPARE(w.pos(), moves ? start.topLeft() + delta2 : start.topLeft());
}

void TestFramelessDialog::maximiseAndRestore()
{
    ensureResources();
    TestWindow w(TestWindow::MainWindow);
    const QRect start(60, 50, 420, 310);
    showAt(w, start);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // If the window already filled the available area, maximising would not change the geometry
    // and the checks below would prove nothing.
    QVERIFY(available != start);

    // Maximising fills the primary screen's available geometry and keeps the old geometry as
    // RestoreRect for the second click.
    QTest::mouseClick(w.maxButton, Qt::LeftButton);
    QVERIFY(w.IsMaximized());
    QCOMPARE(w.geometry(), available);
    QCOMPARE(w.RestoreRect(), start);
    // The button's glyph and tooltip switch together with the state.
    QCOMPARE(w.maxButton->text(), QString(QChar(0xF079)));
    QCOMPARE(w.maxButton->toolTip(), QStringLiteral("还原"));
    // Only our own state: the window manager's maximised state is never used.
    QVERIFY(!(w.windowState() & Qt::WindowMaximized));

    QTest::mouseClick(w.maxButton, Qt::LeftButton);
    QVERIFY(!w.IsMaximized());
    QCOMPARE(w.geometry(), start);
    QCOMPARE(w.maxButton->text(), QString(QChar(0xF096)));
    QCOMPARE(w.maxButton->toolTip(), QStringLiteral("最大化"));
}

void TestFramelessDialog::doubleClickTogglesOnlyMainWindowTitle_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("toggles");

    // (50, 12) is on the title bar and (50, 200) is in the body; only the MainWindow set-up
    // reacts, so the Dialog row at the same point stays put.
    QTest::newRow("main window title") << int(TestWindow::MainWindow) << QPoint(50, 12) << true;
    QTest::newRow("main window body") << int(TestWindow::MainWindow) << QPoint(50, 200) << false;
    QTest::newRow("dialog title") << int(TestWindow::Dialog) << QPoint(50, 12) << false;
}

void TestFramelessDialog::doubleClickTogglesOnlyMainWindowTitle()
{
    QFETCH(int, kind);
    QFETCH(QPoint, at);
    QFETCH(bool, toggles);
    ensureResources();

    TestWindow w(static_cast<TestWindow::Kind>(kind));
    const QRect start(70, 40, 400, 300);
    showAt(w, start);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint global = start.topLeft() + at;

    sendMouse(&w, QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(w.IsMaximized(), toggles);
    QCOMPARE(w.geometry(), toggles ? available : start);
    if (toggles) {
        QCOMPARE(w.maxButton->toolTip(), QStringLiteral("还原"));
        // The global point now starts from available.topLeft(), because the maximised window sits
        // there.
        sendMouse(&w, QEvent::MouseButtonDblClick, at, available.topLeft() + at, Qt::LeftButton,
                  Qt::LeftButton);
        QVERIFY(!w.IsMaximized());
        QCOMPARE(w.geometry(), start);
        QCOMPARE(w.maxButton->text(), QString(QChar(0xF096)));
    }
}

void TestFramelessDialog::dragOfMaximisedWindowRestoresUnderCursor()
{
    ensureResources();
    TestWindow w(TestWindow::MainWindow);
    const QRect start(100, 100, 400, 300);
    showAt(w, start);
    // The slot behind the maximise button, called directly to maximise without a click.
    w.sltClickMaxRestore();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(w.geometry(), available);

    // Press a quarter of the way along the title bar, then drag.
    const QPoint press(available.width() / 4, 10);
    sendMouse(&w, QEvent::MouseButtonPress, press, available.topLeft() + press, Qt::LeftButton,
              Qt::LeftButton);
    const QPoint movedLocal = press + QPoint(3, 2);
    const QPoint movedGlobal = available.topLeft() + movedLocal;
    sendMouse(&w, QEvent::MouseMove, movedLocal, movedGlobal, Qt::NoButton, Qt::LeftButton);

    QVERIFY(!w.IsMaximized());
    QCOMPARE(w.size(), start.size());
    // The window keeps the press at the same fraction of its width. With an available width of
    // 1920, x 480 + 3 = 483 gives 483 / 1920 * 400 = 100.6, truncated to 100, so the left edge is
    // movedGlobal.x - 100. The vertical offset of the press is kept unchanged.
    const int expectedLeft =
        movedGlobal.x() - static_cast<int>(static_cast<float>(movedLocal.x()) / float(available.width()) *
                                           float(start.width()));
    QCOMPARE(w.pos(), QPoint(expectedLeft, movedGlobal.y() - movedLocal.y()));
    QCOMPARE(w.maxButton->text(), QString(QChar(0xF096)));

    // The drag goes on with the cursor at the same place in the window.
    const QPoint inWindow = movedGlobal - w.pos();
    const QPoint next = movedGlobal + QPoint(40, 70);
    sendMouse(&w, QEvent::MouseMove, inWindow, next, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(w.pos(), next - inWindow);
    // The release ends the drag.
    sendMouse(&w, QEvent::MouseButtonRelease, inWindow, next, Qt::LeftButton, Qt::NoButton);
}

void TestFramelessDialog::screenIndexWithOneScreen()
{
    // Runs only where exactly one screen is attached; with one screen GetScreenIndex reports -1,
    // not 0.
    QCOMPARE(QGuiApplication::screens().size(), 1);
    QCOMPARE(QFramelessDialog::GetScreenIndex(), -1);
}

void TestFramelessDialog::keys_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("staysOpen");

    // Return and Enter never close or accept; Escape closes only the Dialog set-up, and the main
    // window ignores it.
    QTest::newRow("Return in a dialog") << int(TestWindow::Dialog) << int(Qt::Key_Return) << true;
    QTest::newRow("Enter in a dialog") << int(TestWindow::Dialog) << int(Qt::Key_Enter) << true;
    QTest::newRow("Return in the main window") << int(TestWindow::MainWindow) << int(Qt::Key_Return) << true;
    QTest::newRow("Escape in a dialog") << int(TestWindow::Dialog) << int(Qt::Key_Escape) << false;
    QTest::newRow("Escape in the main window") << int(TestWindow::MainWindow) << int(Qt::Key_Escape) << true;
}

void TestFramelessDialog::keys()
{
    QFETCH(int, kind);
    QFETCH(int, key);
    QFETCH(bool, staysOpen);
    ensureResources();

    TestWindow w(static_cast<TestWindow::Kind>(kind));
    showAt(w, QRect(50, 50, 400, 300));
    // Key events go to the focus widget of the active window, so the window is activated and the
    // line edit focused first.
    QApplication::setActiveWindow(&w);
    w.lineEdit->setFocus();
    // A marker result: it stays 42 unless the dialog finishes, and becomes Rejected when Escape
    // closes it.
    w.setResult(42);
    QSignalSpy finished(&w, &QDialog::finished);
    QSignalSpy okClicked(w.okButton, &QPushButton::clicked);

    QTest::keyClick(w.lineEdit, static_cast<Qt::Key>(key));
    QCOMPARE(okClicked.count(), 0);
    QCOMPARE(w.isVisible(), staysOpen);
    if (staysOpen) {
        QCOMPARE(finished.count(), 0);
        QCOMPARE(w.result(), 42);
    } else {
        QCOMPARE(finished.count(), 1);
        QCOMPARE(w.result(), int(QDialog::Rejected));
    }
}

void TestFramelessDialog::titleButtons_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("visibleAfter");
    QTest::addColumn<int>("finishedCount");
    QTest::addColumn<int>("closeDialogCalls");

    // Only the Dialog close goes through CloseDialog and emits finished(); the main-window close
    // and minimise just hide the window, and the MainNoHide close does nothing.
    QTest::newRow("dialog close closes") << int(TestWindow::Dialog) << "menuButton_Close" << false << 1 << 1;
    QTest::newRow("main window close hides")
        << int(TestWindow::MainWindow) << "menuButton_Close" << false << 0 << 0;
    QTest::newRow("main window close without hiding")
        << int(TestWindow::MainNoHide) << "menuButton_Close" << true << 0 << 0;
    QTest::newRow("main window minimise hides")
        << int(TestWindow::MainWindow) << "menuButton_Min" << false << 0 << 0;
}

void TestFramelessDialog::titleButtons()
{
    QFETCH(int, kind);
    QFETCH(QString, button);
    QFETCH(bool, visibleAfter);
    QFETCH(int, finishedCount);
    QFETCH(int, closeDialogCalls);
    ensureResources();

    TestWindow w(static_cast<TestWindow::Kind>(kind));
    showAt(w, QRect(50, 50, 400, 300));
    w.setResult(42);
    QSignalSpy finished(&w, &QDialog::finished);
    // Looked up by the object name in the row, so each row string must match a name set in the
    // TestWindow constructor.
    auto* b = w.findChild<QPushButton*>(button);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(w.isVisible(), visibleAfter);
    QCOMPARE(finished.count(), finishedCount);
    QCOMPARE(w.closeDialogCalls, closeDialogCalls);
    // Result 42 survives unless finished() fired, in which case the dialog was rejected.
    QCOMPARE(w.result(), finishedCount ? int(QDialog::Rejected) : 42);
}

void TestFramelessDialog::windowTitleFromTitleLabel_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("atInit");
    QTest::addColumn<QString>("atShow");

    // Columns: preset title, title right after Init, title after the label changes and the window
    // shows. An empty preset, or one equal to the object name, follows the label; any other preset
    // is kept throughout.
    QTest::newRow("no title") << QString() << QStringLiteral("光盘出库") << QStringLiteral("光盘还库");
    QTest::newRow("class name of the form") << QStringLiteral("TitledWindow") << QStringLiteral("光盘出库")
                                            << QStringLiteral("光盘还库");
    QTest::newRow("set on purpose") << QStringLiteral("登录") << QStringLiteral("登录") << QStringLiteral("登录");
}

void TestFramelessDialog::windowTitleFromTitleLabel()
{
    QFETCH(QString, preset);
    QFETCH(QString, atInit);
    QFETCH(QString, atShow);

    ensureResources();
    TitledWindow w(preset);
    QCOMPARE(w.windowTitle(), atInit);
    // A form that changes its title label after Init is known by the new
    // title once it is shown.
    w.label->setText(QStringLiteral("  光盘还库 "));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), atShow);
    // The close button is called by its tooltip, not by its glyph.
    QCOMPARE(w.closeButton->toolTip(), QStringLiteral("关闭"));
    QCOMPARE(w.closeButton->accessibleName(), QStringLiteral("关闭"));
}

QTEST_MAIN(TestFramelessDialog)
#include "tst_QFramelessDialog.moc"
