// The whole login sequence in this process, as the client runs it, against
// the service stand-in; a scripted operator drives the windows.
#include "AppTestEnv.h"
#include "ClientDbFixture.h"
#include "ServiceProcess.h"

#include "app/LoginSequence.h"
#include "app/QAbortDlg.h"
#include "app/QLoginDialog.h"
#include "app/QWorkProgressDialog.h"
#include "app/QtSingleApplication.h"
#include "app/ZKBDCManager.h"
#include "config/ClientConfig.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PathConfig.h"
#include "service/DiscCabinetSdk.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// Returns the first top-level widget of class T that is visible, or nullptr when there is none. A
// window hidden in the tray is skipped, so a step that polls this waits until the window shows
// again.
template <typename T> T* visibleTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(w); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// Counts top-level widgets of class T whether they are visible or not. A hidden but still living
// window is counted too, so zero means no such object is left in the top-level list.
template <typename T> int countTopLevels()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<T*>(w) ? 1 : 0;
    return n;
}

// Runs the steps in turn, each polled until it returns true. A script that
// stalls for 20 s closes every window, so the test fails instead of hanging.
class COperatorScript : public QObject
{
public:
    // Polling starts at once, every 20 ms, but steps run only while an event loop spins, in
    // practice inside RunLoginSequence. Each tick runs at most one step and advances only when
    // that step returns true. m_nTicks is never reset, so the 1000-tick limit (about 20 s) covers
    // the whole run, ticks after the last step included.
    explicit COperatorScript(QList<std::function<bool()>> steps) : m_steps(std::move(steps))
    {
        connect(&m_poll, &QTimer::timeout, this, [this]() {
            if (m_nDone < m_steps.size() && m_steps.at(m_nDone)())
                ++m_nDone;
            if (++m_nTicks > 1000) {
                m_poll.stop();
                qWarning("operator script stalled at step %d", m_nDone);
                for (QWidget* w : QApplication::topLevelWidgets())
                    w->close();
                // Exit code 99 makes RunLoginSequence return 99, so the comparison of its result
                // with the expected code fails.
                QCoreApplication::exit(99);
            }
        });
        m_poll.start(20);
    }
    // Compared with Count() after the run: equal only when every step returned true.
    int Done() const { return m_nDone; }
    int Count() const { return m_steps.size(); }

private:
    QList<std::function<bool()>> m_steps;
    QTimer m_poll;
    // Index of the next step to poll; it equals Count() once all steps are done.
    int m_nDone = 0;
    int m_nTicks = 0;
};

// Types into the login dialog and presses Return, after the polling slot returns.
bool typeAndReturn(const QString& user, const QString& password)
{
    // False while no login dialog is visible, so the script keeps polling this step until the
    // dialog appears.
    auto* dialog = visibleTopLevel<QLoginDialog>();
    if (!dialog)
        return false;
    // Looked up by object name; a renamed field gives nullptr, and setText on it would crash.
    auto* userEdit = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_UserId"));
    auto* passwordEdit = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_Password"));
    userEdit->setText(user);
    passwordEdit->setText(password);
    // Return is posted to the next loop pass with passwordEdit as context, so it is dropped if the
    // edit is destroyed first. Pressing it here would run the login, and any box or window it
    // opens, inside the polling slot.
    QTimer::singleShot(0, passwordEdit, [passwordEdit]() { QTest::keyClick(passwordEdit, Qt::Key_Return); });
    return true;
}

// Dereferences the cast unchecked, so main must have created a QtSingleApplication.
QtSingleApplication& theApp()
{
    return *qobject_cast<QtSingleApplication*>(QCoreApplication::instance());
}

} // namespace

// Each test function runs the whole login sequence once, while a COperatorScript drives its
// windows from a timer.
class TestLoginSequence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fromLoginToExit();
    void exitCodeIsTheEventLoops();
    void closingTheLoginDialogEndsWithZero();

private:
    CServiceProcess m_service;
    std::unique_ptr<ClientDbFixture> m_pClientDir;
};

// The service process starts once for all test functions; each init() hands its port to the
// client.
void TestLoginSequence::initTestCase()
{
    AppTestEnv::InitProcess("tst_LoginSequence");
    QVERIFY(m_service.Start());
}

// Every test gets a fresh client directory. The configuration is restarted before the port is set,
// so the write lands in the new directory. It is then saved and reloaded, so the sequence reads
// the port from disk.
void TestLoginSequence::init()
{
    m_pClientDir = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDir->isValid());
    AppTestEnv::RestartClientConfig();
    CClientConfig::Instance()->m_nServicePort = m_service.Port();
    QVERIFY(CClientConfig::Instance()->SaveConfig());
    AppTestEnv::RestartClientConfig();
    // Pool 2 points elsewhere until the start-up loading moves it.
    AppTestEnv::UseCabinetDb(QStringLiteral("not-yet.db"));
    // The cabinet database path points at the service's database; fromLoginToExit checks that pool
    // 2 ends up there.
    ZKBSdk::CPathConfig::SetCabinetDbPath(m_service.DbPath().toStdString());
    // With this set, closing the last window ends the event loop that RunLoginSequence runs.
    theApp().setQuitOnLastWindowClosed(true);
}

// Clears cached HTTP connections so none carries over to the next test. The configuration goes
// before the directory that holds it.
void TestLoginSequence::cleanup()
{
    QDiscCabinetSdk::Instance()->m_networkManager.clearConnectionCache();
    CClientConfig::Destroy();
    m_pClientDir.reset();
}

void TestLoginSequence::fromLoginToExit()
{
    AppTestEnv::CBoxLog boxes;
    // A QPointer, so window.isNull() after the run shows that the main window was deleted and not
    // just hidden.
    QPointer<ZKBDCManager> window;
    QString userLine;
    int page = -1;
    bool homeChecked = false;
    bool backAfterWakeUp = false;

    COperatorScript script({
        // A wrong password first: refused, and the dialog stays.
        [] { return typeAndReturn(QStringLiteral("operator"), QStringLiteral("wrong")); },
        [&] { return boxes.texts.size() == 1 && visibleTopLevel<QLoginDialog>(); },
        [] { return typeAndReturn(QStringLiteral("operator"), QStringLiteral("123456")); },
        [&] {
            // Polls until the main window is visible, records the user label, page index and home
            // button state, then hides the window with its close button.
            window = visibleTopLevel<ZKBDCManager>();
            if (!window)
                return false;
            userLine = window->findChild<QLabel*>(QStringLiteral("label_left"))->text();
            page = window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget_Page"))->currentIndex();
            homeChecked = window->findChild<QToolButton*>(QStringLiteral("toolButton_home"))->isChecked();
            // Hidden in the tray by its close button.
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("menuButton_Close")),
                              Qt::LeftButton);
            return true;
        },
        // "关于" from the tray menu while the window is hidden, then closed.
        [&] {
            // Posted with window as context, so the about dialog and its own loop run outside the
            // polling slot.
            QTimer::singleShot(0, window, [&]() { window->AboutAction()->trigger(); });
            return true;
        },
        [&] {
            auto* about = visibleTopLevel<QAbortDlg>();
            if (!about)
                return false;
            QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("menuButton_Close")),
                              Qt::LeftButton);
            return true;
        },
        [&] { return !visibleTopLevel<QAbortDlg>() && window && !window->isVisible(); },
        // A second start of the program brings the window back.
        [&] {
            // Emitted the way a second start would deliver it. Visibility is read right after the
            // emit, so it is true only if a handler shows the window during the emit.
            emit theApp().messageReceived(QStringLiteral("Wake up!"));
            backAfterWakeUp = window->isVisible();
            return true;
        },
        [&] {
            // Leaving through the exit action is expected to end the sequence with code 0.
            QTimer::singleShot(0, window, [&]() { window->ExitAction()->trigger(); });
            return true;
        },
    });

    // Blocks until the whole sequence has ended; the script's timer fires inside the loops it
    // runs.
    const int code = RunLoginSequence(theApp());
    QCOMPARE(script.Done(), script.Count());
    QCOMPARE(code, 0);
    // Exactly one box for the whole run: the refusal of the wrong password.
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("登录失败")});
    QCOMPARE(userLine, QStringLiteral("当前用户：operator"));
    QCOMPARE(page, 0);
    QVERIFY(homeChecked);
    QVERIFY(backAfterWakeUp);
    // The start-up loading pointed pool 2 at the cabinet database.
    QCOMPARE(QConnectionPoolMuti::Instance()->GetPool(DB_CABINET)->databaseName(), m_service.DbPath());
    // The login is saved, and every window of the sequence is gone.
    AppTestEnv::RestartClientConfig();
    QCOMPARE(CClientConfig::Instance()->m_strUserName, QStringLiteral("operator"));
    // The main window object was deleted, not only hidden.
    QVERIFY(window.isNull());
    QCOMPARE(countTopLevels<QLoginDialog>(), 0);
    QCOMPARE(countTopLevels<QWorkProgressDialog>(), 0);
    QCOMPARE(countTopLevels<ZKBDCManager>(), 0);
}

// Checks that RunLoginSequence returns whatever code ends the event loop, here 3 set by the script
// once the main window shows.
void TestLoginSequence::exitCodeIsTheEventLoops()
{
    COperatorScript script({
        [] { return typeAndReturn(QStringLiteral("admin"), QStringLiteral("admin")); },
        [] {
            if (!visibleTopLevel<ZKBDCManager>())
                return false;
            // Only reached once the main window is visible, so the exit ends the main window's
            // loop and not the login's.
            QCoreApplication::exit(3);
            return true;
        },
    });
    QCOMPARE(RunLoginSequence(theApp()), 3);
    QCOMPARE(script.Done(), script.Count());
}

// Closing the login dialog must end the sequence with 0, before any loading dialog or main window
// exists.
void TestLoginSequence::closingTheLoginDialogEndsWithZero()
{
    COperatorScript script({
        [] {
            auto* dialog = visibleTopLevel<QLoginDialog>();
            if (!dialog)
                return false;
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("menuButton_Close")),
                              Qt::LeftButton);
            return true;
        },
    });
    bool sawMore = false;
    QTimer watch;
    // Polled every 5 ms while the sequence runs; sawMore latches, so a window that appears only
    // briefly still counts.
    connect(&watch, &QTimer::timeout, this, [&]() {
        sawMore = sawMore || countTopLevels<QWorkProgressDialog>() > 0 || countTopLevels<ZKBDCManager>() > 0;
    });
    watch.start(5);
    QCOMPARE(RunLoginSequence(theApp()), 0);
    QCOMPARE(script.Done(), 1);
    QVERIFY(!sawMore);
    // Closed before any database access: pool 2 still points where it did.
    QCOMPARE(QConnectionPoolMuti::Instance()->GetPool(DB_CABINET)->databaseName(),
             QStringLiteral("not-yet.db"));
}

// One application object serves all test functions, since RunLoginSequence takes it by reference.
int main(int argc, char** argv)
{
    // The sequence runs with the single-instance application object, under
    // an identifier of this process alone.
    QtSingleApplication app(QStringLiteral("tst_LoginSequence-%1").arg(::getpid()), argc, argv);
    // Makes Qt assume 96 DPI instead of the screen's own resolution, so widget sizes do not depend
    // on the host display.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestLoginSequence test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LoginSequence.moc"
