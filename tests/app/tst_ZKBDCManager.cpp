// The main window over the database of a running service stand-in.
#include "AppTestEnv.h"
#include "ClientDbFixture.h"
#include "ServiceProcess.h"

#include "app/CLoginKeeper.h"
#include "app/QAbortDlg.h"
#include "app/QLoginDialog.h"
#include "app/VersionData.h"
#include "app/ZKBDCManager.h"
#include "config/ClientConfig.h"
#include "config/GlobalConfig.h"
#include "model/UserMgr.h"
#include "pages/QDiscMgrWidget.h"
#include "pages/QHomeWidget.h"
#include "pages/QSettingWidget.h"
#include "pages/QSysLogWidget.h"
#include "pages/QUserMgrWidget.h"
#include "service/DiscCabinetSdk.h"

#include <QAction>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Each test function builds its own main window; init gives it a fresh client folder and a
// configuration pointing at the service started once by initTestCase, and cleanup tears both down
// again.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void opensMaximisedOnHomePageOnline();
    void pageButtons_data();
    void pageButtons();
    void currentUserLine_data();
    void currentUserLine();
    void connectionDisplayFollowsSettingsPage();
    void closeAndMinimiseOnlyHide_data();
    void closeAndMinimiseOnlyHide();
    void exitClosesFromEitherMenu_data();
    void exitClosesFromEitherMenu();
    void trayActivation_data();
    void trayActivation();
    void keysDoNotCloseIt_data();
    void keysDoNotCloseIt();
    void menus();
    void aboutDialog();
    void unusableDatabaseLeavesBareWindow();
    void forgottenLoginAsksOnce_data();
    void forgottenLoginAsksOnce();

private:
    // Unlike child, text has no check for a missing label; child stops the whole run through
    // qFatal, naming the widget, rather than failing one test.
    static QString text(QWidget& w, const char* name)
    {
        return w.findChild<QLabel*>(QLatin1String(name))->text();
    }
    template <typename T> static T* child(QWidget& w, const char* name)
    {
        T* found = w.findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    static QStackedWidget* stack(QWidget& w) { return child<QStackedWidget>(w, "stackedWidget_Page"); }

    // Started once for the whole run; its port is written into each test's client configuration.
    CServiceProcess m_service;
    std::unique_ptr<ClientDbFixture> m_pClientDir;
};

void TestMainWindow::initTestCase()
{
    AppTestEnv::InitProcess("tst_ZKBDCManager");
    QVERIFY(m_service.Start());
    // Points the client at the service's cabinet database; cleanupTestCase clears this again with
    // an empty path.
    AppTestEnv::UseCabinetDb(m_service.DbPath());
}

void TestMainWindow::init()
{
    m_pClientDir = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDir->isValid());
    // Restarting the configuration keeps values set by an earlier test from carrying over before
    // the port and user name are saved.
    AppTestEnv::RestartClientConfig();
    CClientConfig* config = CClientConfig::Instance();
    config->m_nServicePort = m_service.Port();
    config->m_strUserName = QStringLiteral("admin");
    QVERIFY(config->SaveConfig());
    // InitUrl follows the saved port; forgottenLoginAsksOnce calls it again after the service
    // restarts on a new port.
    QDiscCabinetSdk::Instance()->InitUrl();
}

void TestMainWindow::cleanup()
{
    // Drops cached connections before this test's configuration and client folder are destroyed.
    QDiscCabinetSdk::Instance()->m_networkManager.clearConnectionCache();
    CClientConfig::Destroy();
    m_pClientDir.reset();
}

void TestMainWindow::cleanupTestCase()
{
    AppTestEnv::UseCabinetDb(QString());
}

void TestMainWindow::opensMaximisedOnHomePageOnline()
{
    ZKBDCManager window;
    QVERIFY(window.IsInitialised());
    QCOMPARE(window.windowTitle(), CVersionData::Loaded().AppTitle());
    QCOMPARE(text(window, "label_title"), CVersionData::Loaded().AppTitle());
    QCOMPARE(text(window, "label_status"), CVersionData::Loaded().CompanyName());

    // The page order is fixed: 0 home, 1 disc, 2 log, 3 users, 4 settings; pageButtons relies on
    // these indices.
    QCOMPARE(stack(window)->count(), 5);
    QCOMPARE(stack(window)->currentIndex(), 0);
    QVERIFY(qobject_cast<QHomeWidget*>(stack(window)->widget(0)));
    QVERIFY(qobject_cast<QDiscMgrWidget*>(stack(window)->widget(1)));
    QVERIFY(qobject_cast<QSysLogWidget*>(stack(window)->widget(2)));
    QVERIFY(qobject_cast<QUserMgrWidget*>(stack(window)->widget(3)));
    QVERIFY(qobject_cast<QSettingWidget*>(stack(window)->widget(4)));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(stack(window)->widget(i)->parent(), stack(window));
    QVERIFY(child<QToolButton>(window, "toolButton_home")->isChecked());

    QCOMPARE(text(window, "label_connect"), QStringLiteral("状态：在线"));
    QCOMPARE(child<QLabel>(window, "label_SocketIco")->styleSheet(),
             QStringLiteral("image: url(:/Resources/online.png);"));
    QVERIFY(window.TrayIcon());
    QVERIFY(window.TrayIcon()->isVisible());

    // The global configuration was loaded from the cabinet database.
    QVERIFY(!CGlobalConfig::Instance()->m_mapDiscPacket.isEmpty());

    // The window is maximised before it is shown; once shown it must cover exactly the screen's
    // available area.
    QVERIFY(window.IsMaximized());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(window.geometry(), available);
    // Restored, it is centred on the screen and fits on it.
    QTest::mouseClick(child<QPushButton>(window, "menuButton_Max"), Qt::LeftButton);
    QVERIFY(!window.IsMaximized());
    QVERIFY(available.contains(window.geometry()));
    QVERIFY(window.geometry() != available);
    // Allows the centre to be off by up to 2 pixels in Manhattan distance, e.g. an offset of (1,
    // 1) passes and (2, 1) fails.
    QVERIFY((window.geometry().center() - available.center()).manhattanLength() <= 2);
}

void TestMainWindow::pageButtons_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("discRefreshes");
    QTest::addColumn<int>("logRefreshes");

    // Columns: buttons clicked in order, page index shown afterwards, and how often the disc and
    // log pages refreshed.
    QTest::newRow("user management") << QStringList{"toolButton_user"} << 3 << 0 << 0;
    QTest::newRow("settings") << QStringList{"toolButton_setting"} << 4 << 0 << 0;
    // The disc page refreshes on every click of its button, even when it is already shown: both
    // disc rows expect 2.
    QTest::newRow("disc, each time") << QStringList{"toolButton_disc", "toolButton_home", "toolButton_disc"}
                                     << 1 << 2 << 0;
    QTest::newRow("disc twice in a row") << QStringList{"toolButton_disc", "toolButton_disc"} << 1 << 2 << 0;
    QTest::newRow("log") << QStringList{"toolButton_log"} << 2 << 0 << 1;
    // Leaving the log page does not refresh it again.
    QTest::newRow("log then home") << QStringList{"toolButton_log", "toolButton_home"} << 0 << 0 << 1;
}

void TestMainWindow::pageButtons()
{
    QFETCH(QStringList, clicks);
    QFETCH(int, page);
    QFETCH(int, discRefreshes);
    QFETCH(int, logRefreshes);

    ZKBDCManager window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The spies are attached after showing, so refreshes during construction or showing are not
    // counted.
    QSignalSpy discSpy(window.DiscMgrWidget(), &QDiscMgrWidget::sigRefrushed);
    QSignalSpy logSpy(window.SysLogWidget(), &QSysLogWidget::sigRefrushed);
    for (const QString& name : qAsConst(clicks))
        QTest::mouseClick(child<QToolButton>(window, name.toLatin1().constData()), Qt::LeftButton);

    QCOMPARE(stack(window)->currentIndex(), page);
    QCOMPARE(discSpy.count(), discRefreshes);
    QCOMPARE(logSpy.count(), logRefreshes);
    // One button of the exclusive group is checked: the one of the page shown.
    int checked = 0;
    for (QToolButton* b : window.findChildren<QToolButton*>()) {
        if (b->isCheckable() && b->isChecked()) {
            ++checked;
            // The checked button must be the last one clicked.
            QCOMPARE(b->objectName(), clicks.last());
        }
    }
    QCOMPARE(checked, 1);
}

void TestMainWindow::currentUserLine_data()
{
    QTest::addColumn<QString>("savedUser");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("known");

    QTest::newRow("administrator") << "admin"
                                   << "当前用户：admin" << true;
    QTest::newRow("operator") << "operator"
                              << "当前用户：operator" << true;
    // An unknown name leaves no current user, yet the line still shows it with "%1" kept
    // literally.
    QTest::newRow("no such account") << "ghost %1"
                                     << "当前用户：ghost %1" << false;
    QTest::newRow("markup in the name") << "<b>html</b>&amp;"
                                        << "当前用户：<b>html</b>&amp;" << false;
}

void TestMainWindow::currentUserLine()
{
    QFETCH(QString, savedUser);
    QFETCH(QString, line);
    QFETCH(bool, known);

    // Set only in memory, before the window is built, since the window reads it while being
    // constructed.
    CClientConfig::Instance()->m_strUserName = savedUser;
    ZKBDCManager window;
    QCOMPARE(text(window, "label_left"), line);
    // Names are shown as typed, never as markup.
    QCOMPARE(child<QLabel>(window, "label_left")->textFormat(), Qt::PlainText);
    const CUser* current = QUserMgr::Instance()->GetCurUser();
    // Only names held by the service's database give a current user; here these are admin and
    // operator.
    QCOMPARE(current != nullptr, known);
    if (known)
        QCOMPARE(current->m_strName, savedUser);
}

void TestMainWindow::connectionDisplayFollowsSettingsPage()
{
    ZKBDCManager window;
    QSettingWidget* settings = window.SettingWidget();
    // Emitting the settings page's signal directly changes the main window's display without
    // asking the service.
    emit settings->sig_connectStatus(false);
    QCOMPARE(text(window, "label_connect"), QStringLiteral("状态：离线"));
    QCOMPARE(child<QLabel>(window, "label_SocketIco")->styleSheet(),
             QStringLiteral("image: url(:/Resources/offline.png);"));

    // A real refresh of the page asks the running service.
    settings->sltShowTimeOut();
    QCOMPARE(text(window, "label_connect"), QStringLiteral("状态：在线"));
    QCOMPARE(child<QLabel>(window, "label_SocketIco")->styleSheet(),
             QStringLiteral("image: url(:/Resources/online.png);"));
}

void TestMainWindow::closeAndMinimiseOnlyHide_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("close") << "menuButton_Close";
    QTest::newRow("minimise") << "menuButton_Min";
}

void TestMainWindow::closeAndMinimiseOnlyHide()
{
    QFETCH(QString, button);

    // Created on the heap and watched through a QPointer, so a window deleting itself on close
    // would show as null after the 50 ms wait.
    QPointer<ZKBDCManager> window(new ZKBDCManager());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QSignalSpy closed(window.data(), &ZKBDCManager::sigClosed);
    QTest::mouseClick(child<QPushButton>(*window, button.toLatin1().constData()), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    QTest::qWait(50);
    QVERIFY(!window.isNull());
    QCOMPARE(closed.count(), 0);
    // The tray icon stays visible, so the program can still be reached.
    QVERIFY(window->TrayIcon()->isVisible());

    // A second start of the program brings it back.
    window->handleMessage(QStringLiteral("Wake up!"));
    QVERIFY(window->isVisible());
    // Deleted by hand, since nothing else owns it.
    delete window.data();
}

void TestMainWindow::exitClosesFromEitherMenu_data()
{
    QTest::addColumn<bool>("fromTray");
    QTest::addColumn<bool>("hiddenFirst");
    QTest::newRow("Help menu") << false << false;
    QTest::newRow("tray menu") << true << false;
    QTest::newRow("tray menu while hidden") << true << true;
}

void TestMainWindow::exitClosesFromEitherMenu()
{
    QFETCH(bool, fromTray);
    QFETCH(bool, hiddenFirst);

    ZKBDCManager window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (hiddenFirst)
        QTest::mouseClick(child<QPushButton>(window, "menuButton_Close"), Qt::LeftButton);
    QSignalSpy closed(&window, &ZKBDCManager::sigClosed);

    QMenu* menu =
        fromTray ? window.TrayIcon()->contextMenu() : window.findChild<QMenuBar*>()->actions().at(0)->menu();
    QAction* exitAction = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == QStringLiteral("退出"))
            exitAction = a;
    }
    QVERIFY(exitAction);
    exitAction->trigger();
    // Exit emits sigClosed once and hides the window, whether it was visible or already hidden.
    QCOMPARE(closed.count(), 1);
    QVERIFY(!window.isVisible());
}

void TestMainWindow::trayActivation_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("shown");
    QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << true;
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
    QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << false;
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
}

void TestMainWindow::trayActivation()
{
    QFETCH(int, reason);
    QFETCH(bool, shown);

    ZKBDCManager window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(child<QPushButton>(window, "menuButton_Min"), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    // Emitting activated directly drives the window's handler without a real tray click.
    emit window.TrayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
    // Only click and double click bring it back; context menu and middle click leave it hidden.
    QCOMPARE(window.isVisible(), shown);
}

void TestMainWindow::keysDoNotCloseIt_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void TestMainWindow::keysDoNotCloseIt()
{
    QFETCH(int, key);

    ZKBDCManager window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window is a QDialog, whose Escape and Return would normally end it; finished must stay
    // at 0.
    QSignalSpy finished(&window, &QDialog::finished);
    QTest::keyClick(&window, Qt::Key(key));
    // A key on the users button must not press it either: the page stays at index 0.
    QTest::keyClick(child<QToolButton>(window, "toolButton_user"), Qt::Key(key));
    QVERIFY(window.isVisible());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(stack(window)->currentIndex(), 0);
}

void TestMainWindow::menus()
{
    ZKBDCManager window;
    const auto texts = [](QMenu* menu) {
        QStringList list;
        for (QAction* a : menu->actions())
            list << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return list;
    };
    QCOMPARE(texts(window.TrayIcon()->contextMenu()),
             QStringList({QStringLiteral("显示主界面"), QStringLiteral("关于"), QStringLiteral("-"),
                          QStringLiteral("退出")}));

    const QList<QMenuBar*> bars = window.findChildren<QMenuBar*>();
    QCOMPARE(bars.size(), 1);
    // Not native, so the bar stays inside the window's title bar.
    QVERIFY(!bars.at(0)->isNativeMenuBar());
    QCOMPARE(bars.at(0)->actions().size(), 1);
    QMenu* help = bars.at(0)->actions().at(0)->menu();
    QCOMPARE(help->title(), QStringLiteral("帮助(&H)"));
    QCOMPARE(texts(help), QStringList({QStringLiteral("关于"), QStringLiteral("退出")}));
    // The menu sits in the title bar, in a holder 100 pixels wider than the bar.
    QWidget* holder = bars.at(0)->parentWidget();
    QCOMPARE(holder->parentWidget()->objectName(), QStringLiteral("widget_title"));
    // The holder is fixed at the bar's width plus 100, e.g. a hint of 60 gives 160 for both
    // minimum and maximum.
    QCOMPARE(holder->minimumWidth(), bars.at(0)->sizeHint().width() + 100);
    QCOMPARE(holder->maximumWidth(), holder->minimumWidth());
}

void TestMainWindow::aboutDialog()
{
    ZKBDCManager window;
    const CVersionData& version = CVersionData::Loaded();
    QStringList seen;
    bool modal = false;
    // The timer fires while the modal about dialog is open; if no modal QAbortDlg is active, the
    // lambda returns and modal stays false, failing the test.
    QTimer::singleShot(0, &window, [&]() {
        auto* dialog = qobject_cast<QAbortDlg*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        modal = dialog->isModal();
        for (const char* name :
             {"label_TitleName", "label_Company", "label_Url", "label_Tel", "label_Version"})
            seen << text(*dialog, name);
        QTest::mouseClick(child<QPushButton>(*dialog, "menuButton_Close"), Qt::LeftButton);
    });
    window.AboutAction()->trigger();
    QVERIFY(modal);
    // Expected in the order the labels were read, the version line with its prefix.
    QCOMPARE(seen, QStringList({version.AppTitle(), version.CompanyName(), version.CompanyURL(),
                                version.CompanyPhoneEmail(),
                                QStringLiteral("软件版本：%1").arg(version.Version())}));
    QVERIFY(version.CompanyURL().startsWith(QStringLiteral("<a href=\"http://")));
    // Built by the slot and gone when it returns.
    QVERIFY(window.findChildren<QAbortDlg*>().isEmpty());
}

void TestMainWindow::unusableDatabaseLeavesBareWindow()
{
    QTemporaryDir dir;
    // A database path inside a folder that does not exist makes the window's initialisation fail.
    AppTestEnv::UseCabinetDb(dir.filePath(QStringLiteral("no-such-folder/OrvoCabinet.db")));

    ZKBDCManager window;
    // Restored right after construction so that later tests use the real database; the window
    // keeps its bare state.
    AppTestEnv::UseCabinetDb(m_service.DbPath());
    QVERIFY(!window.IsInitialised());
    QCOMPARE(stack(window)->count(), 0);
    QVERIFY(!window.TrayIcon());
    QVERIFY(window.findChildren<QMenuBar*>().isEmpty());
    QCOMPARE(text(window, "label_title"), CVersionData::Loaded().AppTitle());

    // Without a tray icon the minimise button minimises; it never hides.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(child<QPushButton>(window, "menuButton_Min"), Qt::LeftButton);
    QVERIFY(window.isVisible());
    // Polled, since the minimised state may arrive after the click returns.
    QTRY_VERIFY(window.windowState() & Qt::WindowMinimized);
    window.showNormal();

    // Nothing else could end the program once it is hidden: the close button ends it.
    QSignalSpy closed(&window, &ZKBDCManager::sigClosed);
    QTest::mouseClick(child<QPushButton>(window, "menuButton_Close"), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!window.isVisible());
}

void TestMainWindow::forgottenLoginAsksOnce_data()
{
    QTest::addColumn<bool>("logIn");
    QTest::newRow("logs in again") << true;
    QTest::newRow("closes the dialog") << false;
}

void TestMainWindow::forgottenLoginAsksOnce()
{
    QFETCH(bool, logIn);
    // An account of its own whose password an administrator changes while
    // the service is down: the quiet login after the restart fails.
    const QString name = QStringLiteral("夜班 O'Brien %1").arg(logIn);
    const QString adminToken = m_service.Login();
    // Calls the service's user endpoint as administrator, sending the password as Base64 of its
    // UTF-8 bytes; returns error_code, or -1 if it is absent.
    auto account = [&](int op, const QString& password) {
        return m_service
            .Call(QStringLiteral("/dc-api/modify-user"),
                  {{"token", adminToken}, {"operator_type", op}, {"user_name", name},
                   {"password", QString::fromLatin1(password.toUtf8().toBase64())}, {"type", 0}})
            .value("error_code")
            .toInt(-1);
    };
    QCOMPARE(account(OP_USER_ADD, QStringLiteral("old")), 0);
    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    // The SDK's session now belongs to this account, with the old password.
    QVERIFY(sdk->Login(name, QStringLiteral("old")));
    QCOMPARE(account(OP_USER_MODIFY, QStringLiteral("new")), 0);

    ZKBDCManager window;
    QVERIFY(window.IsInitialised());
    window.show();
    QSignalSpy closed(&window, &ZKBDCManager::sigClosed);
    // The restart ends the session and may change the port, so the configuration and the SDK's URL
    // are updated.
    QVERIFY(m_service.Restart());
    CClientConfig::Instance()->m_nServicePort = m_service.Port();
    sdk->InitUrl();

    // What the dialog showed, then the operator's answer.
    QString shownName;
    bool nameFixed = false;
    bool noticeShown = false;
    QString passwordLeft = QStringLiteral("?");
    int dialogs = 0;
    QTimer answer;
    // Polls every 20 ms for the modal login dialog; the first time one is found it stops the
    // timer, records what it shows, then answers.
    connect(&answer, &QTimer::timeout, &window, [&]() {
        auto* dialog = qobject_cast<QLoginDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        ++dialogs;
        auto* user = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_UserId"));
        auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_Password"));
        shownName = user->text();
        nameFixed = user->isReadOnly();
        noticeShown = dialog->findChild<QLabel*>(QStringLiteral("label_Expired"))->isVisible();
        passwordLeft = password->text();
        // Meanwhile the refreshes go on, refused, without a second dialog.
        window.HomeWidget()->sltQuery();
        if (logIn) {
            password->setText(QStringLiteral("new"));
            QTest::keyClick(password, Qt::Key_Return);
        } else {
            dialog->reject();
        }
    });
    answer.start(20);

    // The home page's refresh finds the login gone.
    window.HomeWidget()->sltQuery();
    QTRY_VERIFY(!answer.isActive());
    QTRY_VERIFY(!window.LoginKeeper()->Dialog());
    // A short wait in which any late second dialog would appear before dialogs is checked.
    QTest::qWait(100);
    QCOMPARE(dialogs, 1);
    QCOMPARE(shownName, name);
    QVERIFY(nameFixed);
    QVERIFY(noticeShown);
    QCOMPARE(passwordLeft, QString());
    // Giving up leaves the login lost and closes the window once; logging in again restores
    // service queries, so GetDiscCabinetInfo returns 0 instead of 1.
    QCOMPARE(sdk->LoginLost(), !logIn);
    QCOMPARE(closed.count(), logIn ? 0 : 1);
    int total = -1;
    int used = -1;
    QCOMPARE(sdk->GetDiscCabinetInfo(total, used), logIn ? 0 : 1);
    QCOMPARE(sdk->m_strUserName, name);
}

QTEST_MAIN(TestMainWindow)
#include "tst_ZKBDCManager.moc"
