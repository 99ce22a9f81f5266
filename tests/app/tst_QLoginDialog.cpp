// The login dialog against the cabinet service stand-in, started as a child
// process on a free port with its own database.
#include "AppTestEnv.h"
#include "ClientDbFixture.h"
#include "ServiceProcess.h"

#include "app/QLoginDialog.h"
#include "app/VersionData.h"
#include "config/ClientConfig.h"
#include "service/DiscCabinetSdk.h"
#include "widgets/QMyMessageBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {
// The three ways a login can be triggered. The login cases run through each of them.
enum PRESS
{
    PRESS_BUTTON,
    PRESS_RETURN_IN_PASSWORD,
    PRESS_ENTER_IN_USER,
};
} // namespace
// Registers PRESS as a metatype so that QTest::addColumn<PRESS> and QFETCH can hold it in a
// QVariant.
Q_DECLARE_METATYPE(PRESS)

class TestLoginDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs once. If the service does not start, QVERIFY stops here and no case runs.
    void initTestCase();
    // Runs before every case. Each case gets a fresh client directory and a known stored login
    // that points at the running service.
    void init();
    // Runs after every case. It undoes what a case may leave behind: kept-alive connections, a
    // fault mode on the service and the configuration singleton.
    void cleanup();

    void opensWithStoredLogin_data();
    void opensWithStoredLogin();
    void login_data();
    void login();
    void accountWithHostilePassword_data();
    void accountWithHostilePassword();
    void serviceDownThenUp();
    void secondPressWhileWaitingIsIgnored();
    void closedWhileWaitingStaysClosed();
    void closeButtonRejects();

private:
    // Saves a login as an earlier run of the client would have.
    void storeLogin(const QString& user, const QString& password, bool remember, int port);
    // The configuration as the next start of the client reads it.
    CClientConfig* reloadedConfig();
    void setFields(QLoginDialog& dialog, const QString& user, const QString& password, bool remember);
    void press(QLoginDialog& dialog, PRESS how);
    // Looks a widget up by object name. A miss calls qFatal, which ends the whole test run rather
    // than failing one case, so no later step can dereference a null pointer.
    template <typename T> static T* child(QWidget& dialog, const char* name)
    {
        T* w = dialog.findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }

    // One child process for the whole run, started in initTestCase. serviceDownThenUp starts its
    // own on another port.
    CServiceProcess m_service;
    // Replaced in init and reset in cleanup, so no case sees another case's client database.
    std::unique_ptr<ClientDbFixture> m_pClientDir;
};

void TestLoginDialog::initTestCase()
{
    AppTestEnv::InitProcess("tst_QLoginDialog");
    QVERIFY(m_service.Start());
}

void TestLoginDialog::init()
{
    m_pClientDir = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDir->isValid());
    AppTestEnv::RestartClientConfig();
    // The default stored login is admin with an empty, unremembered password. Cases that need
    // other stored values call storeLogin again.
    storeLogin(QStringLiteral("admin"), QString(), false, m_service.Port());
}

void TestLoginDialog::cleanup()
{
    // An idle kept-alive connection would hold up the end of a service.
    QDiscCabinetSdk::Instance()->m_networkManager.clearConnectionCache();
    // Turns off any delay a case set, so it cannot slow the following cases.
    m_service.Call(QStringLiteral("/sim/fault"), {{QStringLiteral("mode"), QStringLiteral("none")}});
    // The singleton goes before the directory it was loaded from. init builds it again through
    // RestartClientConfig.
    CClientConfig::Destroy();
    m_pClientDir.reset();
}

// Writes through the singleton, saves, then restarts the configuration, so a dialog built
// afterwards reads the values from disk. QVERIFY in this void helper only returns from the helper,
// so the calling case goes on after a failed save but is already marked failed.
void TestLoginDialog::storeLogin(const QString& user, const QString& password, bool remember, int port)
{
    CClientConfig* config = CClientConfig::Instance();
    config->m_strUserName = user;
    config->m_strPassword = password;
    config->m_bSavePwd = remember;
    config->m_nServicePort = port;
    QVERIFY(config->SaveConfig());
    AppTestEnv::RestartClientConfig();
}

// The restart makes the returned instance show what the dialog wrote to disk, not what is held in
// memory.
CClientConfig* TestLoginDialog::reloadedConfig()
{
    AppTestEnv::RestartClientConfig();
    return CClientConfig::Instance();
}

void TestLoginDialog::setFields(QLoginDialog& dialog, const QString& user, const QString& password,
                                bool remember)
{
    // Typed key by key where QTest can; other texts arrive as an input method would put them.
    const auto type = [](QLineEdit* edit, const QString& text) {
        // The dialog prefills the stored user name. Without clearing, typed text would be appended
        // to it.
        edit->clear();
        // Only printable ASCII (0x20 to 0x7e) is typed key by key. "admin" goes through keyClicks,
        // while a tab or "光盘组" is inserted whole.
        const bool ascii = std::all_of(text.begin(), text.end(),
                                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
        if (ascii)
            QTest::keyClicks(edit, text);
        else
            edit->insert(text);
    };
    type(child<QLineEdit>(dialog, "lineEdit_UserId"), user);
    type(child<QLineEdit>(dialog, "lineEdit_Password"), password);
    // Set directly, without a click, so the box ends in the wanted state whatever it showed
    // before.
    child<QCheckBox>(dialog, "checkBox_SavePwd")->setChecked(remember);
}

void TestLoginDialog::press(QLoginDialog& dialog, PRESS how)
{
    switch (how) {
    case PRESS_BUTTON:
        QTest::mouseClick(child<QPushButton>(dialog, "pushButton_Login"), Qt::LeftButton);
        break;
    case PRESS_RETURN_IN_PASSWORD:
        QTest::keyClick(child<QLineEdit>(dialog, "lineEdit_Password"), Qt::Key_Return);
        break;
    case PRESS_ENTER_IN_USER:
        // KeypadModifier makes this the keypad Enter key, which is a separate key event from
        // Return.
        QTest::keyClick(child<QLineEdit>(dialog, "lineEdit_UserId"), Qt::Key_Enter, Qt::KeypadModifier);
        break;
    }
}

// shownPassword is what the password field must show. focus is the object name of the field
// expected to take focus.
void TestLoginDialog::opensWithStoredLogin_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("shownPassword");
    QTest::addColumn<QString>("focus");

    // clang-format off
    QTest::newRow("remembered") << "operator" << "123456" << true << "123456" << "lineEdit_UserId";
    // A password is stored but not remembered, so the field shows empty. Focus goes to the
    // password field because the user name is already filled.
    QTest::newRow("not remembered") << "operator" << "123456" << false << "" << "lineEdit_Password";
    // With no stored user name, focus stays on the user field.
    QTest::newRow("no user name") << "" << "" << false << "" << "lineEdit_UserId";
    // A quote with an SQL comment, a %1 placeholder, double quotes and an emoji must come back
    // from the saved configuration exactly as stored.
    QTest::newRow("hostile texts") << "'; DROP TABLE sys_config; --" << "%1 \"x\" 😀" << true << "%1 \"x\" 😀"
                                   << "lineEdit_UserId";
    // clang-format on
}

void TestLoginDialog::opensWithStoredLogin()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, remember);
    QFETCH(QString, shownPassword);
    QFETCH(QString, focus);

    storeLogin(user, password, remember, m_service.Port());
    QLoginDialog dialog;
    // These checks run before show(), so they prove that the fields are filled in the constructor.
    QCOMPARE(child<QLineEdit>(dialog, "lineEdit_UserId")->text(), user);
    QCOMPARE(child<QLineEdit>(dialog, "lineEdit_Password")->text(), shownPassword);
    QCOMPARE(child<QLineEdit>(dialog, "lineEdit_Password")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QCheckBox>(dialog, "checkBox_SavePwd")->isChecked(), remember);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(child<QStackedWidget>(dialog, "stackedWidget")->currentWidget()->objectName(),
             QStringLiteral("page_UserPassword"));
    QVERIFY(!child<QPushButton>(dialog, "menuButton_Set")->isVisible());
    QVERIFY(child<QPushButton>(dialog, "menuButton_Close")->isVisible());
    // Focus arrives only after the window is activated, which is asynchronous. QTRY_VERIFY polls
    // until a focus widget exists.
    QTRY_VERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    // Checked for non-empty first, so the next comparison cannot pass with two empty strings.
    QVERIFY(!CVersionData::Loaded().AppTitle().isEmpty());
    QCOMPARE(child<QLabel>(dialog, "label_title")->text(), CVersionData::Loaded().AppTitle());
}

// accepted says whether the service should take the login. "password not trimmed" shows the
// password is sent with its leading blank, and so fails.
void TestLoginDialog::login_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<PRESS>("how");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("button, remembered") << "admin"
                                        << "admin" << true << PRESS_BUTTON << true;
    QTest::newRow("button, not remembered") << "operator"
                                            << "123456" << false << PRESS_BUTTON << true;
    QTest::newRow("Return in the password field") << "admin"
                                                  << "admin" << true << PRESS_RETURN_IN_PASSWORD << true;
    QTest::newRow("keypad Enter in the user field") << "operator"
                                                    << "123456" << true << PRESS_ENTER_IN_USER << true;
    QTest::newRow("wrong password") << "admin"
                                    << "wrong" << true << PRESS_BUTTON << false;
    QTest::newRow("wrong password, Return") << "admin"
                                            << "wrong" << true << PRESS_RETURN_IN_PASSWORD << false;
    QTest::newRow("password not trimmed") << "admin"
                                          << " admin" << true << PRESS_BUTTON << false;
    QTest::newRow("unknown user") << "nobody"
                                  << "admin" << true << PRESS_BUTTON << false;
    QTest::newRow("hostile user name") << "' OR '1'='1"
                                       << "' OR '1'='1" << true << PRESS_BUTTON << false;
    QTest::newRow("empty fields") << ""
                                  << "" << false << PRESS_BUTTON << false;
}

void TestLoginDialog::login()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, remember);
    QFETCH(PRESS, how);
    QFETCH(bool, accepted);

    // A different earlier login is stored first. A success must replace it, and a failure must
    // leave it untouched.
    storeLogin(QStringLiteral("earlier"), QStringLiteral("earlier-pw"), true, m_service.Port());
    // Cleared so that a token present after the press can only come from this login.
    QDiscCabinetSdk::Instance()->m_strToken.clear();
    // Collects the text and kind of each message box shown while it exists.
    AppTestEnv::CBoxLog boxes;
    QLoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    setFields(dialog, user, password, remember);
    // Created after setFields, so only the press can count as an accept.
    QSignalSpy acceptedSpy(&dialog, &QDialog::accepted);
    // No wait follows, so the checks rely on the press returning only after the reply has been
    // handled.
    press(dialog, how);

    if (accepted) {
        QCOMPARE(acceptedSpy.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(!QDiscCabinetSdk::Instance()->m_strToken.isEmpty());
        const CClientConfig* config = reloadedConfig();
        QCOMPARE(config->m_strUserName, user);
        QCOMPARE(config->m_bSavePwd, remember);
        // The password is saved only when remembered. Otherwise an empty string is stored.
        QCOMPARE(config->m_strPassword, remember ? password : QString());
        QCOMPARE(config->m_nServicePort, m_service.Port());
    } else {
        QCOMPARE(acceptedSpy.count(), 0);
        QVERIFY(dialog.isVisible());
        // Exactly one error box appears, with the failure text.
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("登录失败")});
        QCOMPARE(boxes.kinds, QList<int>{QMyMessageBox::MSG_ERROR});
        // The fields stay as typed and the earlier login stays saved.
        QCOMPARE(child<QLineEdit>(dialog, "lineEdit_UserId")->text(), user);
        QCOMPARE(child<QLineEdit>(dialog, "lineEdit_Password")->text(), password);
        // After a failure the button is enabled again, so the operator can retry.
        QVERIFY(child<QPushButton>(dialog, "pushButton_Login")->isEnabled());
        const CClientConfig* config = reloadedConfig();
        QCOMPARE(config->m_strUserName, QStringLiteral("earlier"));
        QCOMPARE(config->m_strPassword, QStringLiteral("earlier-pw"));
    }
}

// Each row must log in and be saved and shown again exactly as typed. The tab and the non-ASCII
// rows go through insert() in setFields. The blanks row shows that the user name is not trimmed.
void TestLoginDialog::accountWithHostilePassword_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("quotes") << "O'Brien"
                            << "'; DROP TABLE user; --";
    QTest::newRow("placeholders") << "%1 %2"
                                  << "%1 %2 %n";
    QTest::newRow("json and html") << "{\"json\": [1, 2]}"
                                   << "<b>html</b>&amp;";
    QTest::newRow("chinese and emoji") << "光盘组 '测试'"
                                       << "密码 😀 \"双引号\"";
    QTest::newRow("blanks and tab") << " leading and trailing blanks "
                                    << "tab\there ";
    QTest::newRow("backslashes") << "a\\'b"
                                 << "\\";
}

void TestLoginDialog::accountWithHostilePassword()
{
    QFETCH(QString, user);
    QFETCH(QString, password);

    // The account is made through the service as the user page would.
    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    // The URL is set up before the admin login that gives the right to add an account.
    sdk->InitUrl();
    QVERIFY(sdk->Login(QStringLiteral("admin"), QStringLiteral("admin")));
    _CLIENT_USER_CFG account;
    account.strUserName = user;
    account.strPassword = password;
    // The account is added with the unusual texts, so the dialog's login can only succeed if it
    // passes them unchanged.
    QVERIFY(sdk->OperatorUser(OP_USER_ADD, account));

    AppTestEnv::CBoxLog boxes;
    QLoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    setFields(dialog, user, password, true);
    press(dialog, PRESS_RETURN_IN_PASSWORD);
    // No message box at all, compared as an empty list so a failure prints any texts shown.
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    const CClientConfig* config = reloadedConfig();
    QCOMPARE(config->m_strUserName, user);
    QCOMPARE(config->m_strPassword, password);
    // The next run logs in with what it shows.
    QLoginDialog next;
    QCOMPARE(child<QLineEdit>(next, "lineEdit_UserId")->text(), user);
    QCOMPARE(child<QLineEdit>(next, "lineEdit_Password")->text(), password);
}

void TestLoginDialog::serviceDownThenUp()
{
    // Nothing listens on this port yet, so the first login cannot reach a service.
    const int port = AppTestEnv::FreePort();
    QVERIFY(port > 0);
    storeLogin(QStringLiteral("admin"), QString(), false, port);

    AppTestEnv::CBoxLog boxes;
    QLoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    setFields(dialog, QStringLiteral("admin"), QStringLiteral("admin"), false);
    press(dialog, PRESS_BUTTON);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("登录失败")});
    QVERIFY(dialog.isVisible());
    QVERIFY(child<QPushButton>(dialog, "pushButton_Login")->isEnabled());

    // The service comes up on the configured port; the same dialog now logs in.
    CServiceProcess lateService;
    QVERIFY(lateService.Start({QStringLiteral("--port"), QString::number(port)}));
    // The service must really be on the configured port, because the dialog keeps reading that
    // port.
    QCOMPARE(lateService.Port(), port);
    press(dialog, PRESS_RETURN_IN_PASSWORD);
    // Still the single box from the first press: the second press added none.
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // An idle connection to lateService would otherwise hold up its end when it goes out of scope.
    QDiscCabinetSdk::Instance()->m_networkManager.clearConnectionCache();
}

void TestLoginDialog::secondPressWhileWaitingIsIgnored()
{
    // The service delays only the login path by 800 ms. The login then stays pending while the
    // timer below fires at 300 ms.
    const QJsonObject fault = m_service.Call(QStringLiteral("/sim/fault"),
                                             {{QStringLiteral("mode"), QStringLiteral("delay")},
                                              {QStringLiteral("delay_ms"), 800},
                                              {QStringLiteral("path"), QStringLiteral("/dc-api/login")}});
    // toInt(-1) makes a missing error_code fail the check instead of reading as 0.
    QCOMPARE(fault.value(QStringLiteral("error_code")).toInt(-1), 0);

    AppTestEnv::CBoxLog boxes;
    QLoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    setFields(dialog, QStringLiteral("admin"), QStringLiteral("admin"), false);
    QSignalSpy acceptedSpy(&dialog, &QDialog::accepted);
    bool buttonDisabledWhileWaiting = false;
    // Fires during the 800 ms wait, which requires the press to run the event loop while waiting.
    // It records whether the button was disabled, then tries both other ways of logging in.
    QTimer::singleShot(300, &dialog, [&]() {
        buttonDisabledWhileWaiting = !child<QPushButton>(dialog, "pushButton_Login")->isEnabled();
        press(dialog, PRESS_RETURN_IN_PASSWORD);
        press(dialog, PRESS_BUTTON);
    });
    press(dialog, PRESS_BUTTON);
    // Let any second login that was wrongly started finish as well.
    QTest::qWait(1200);
    QVERIFY(buttonDisabledWhileWaiting);
    // Exactly one accept: neither press made inside the timer started a second login that also
    // succeeded.
    QCOMPARE(acceptedSpy.count(), 1);
    QVERIFY(boxes.texts.isEmpty());
}

void TestLoginDialog::closedWhileWaitingStaysClosed()
{
    // The same 800 ms delay, so the close at 300 ms lands while the login is pending.
    m_service.Call(QStringLiteral("/sim/fault"), {{QStringLiteral("mode"), QStringLiteral("delay")},
                                                  {QStringLiteral("delay_ms"), 800},
                                                  {QStringLiteral("path"), QStringLiteral("/dc-api/login")}});
    QLoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    setFields(dialog, QStringLiteral("admin"), QStringLiteral("admin"), true);
    QTimer::singleShot(300, &dialog, [&]() {
        QTest::mouseClick(child<QPushButton>(dialog, "menuButton_Close"), Qt::LeftButton);
    });
    press(dialog, PRESS_BUTTON);
    // Rejected, even though the delayed login succeeds later.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    // Nothing was saved for a login the operator walked away from.
    QCOMPARE(reloadedConfig()->m_bSavePwd, false);
}

void TestLoginDialog::closeButtonRejects()
{
    QLoginDialog dialog;
    // A zero-delay timer runs only inside exec()'s event loop, so the click comes after exec() has
    // shown the dialog.
    QTimer::singleShot(0, &dialog, [&]() {
        QTest::mouseClick(child<QPushButton>(dialog, "menuButton_Close"), Qt::LeftButton);
    });
    // exec() shows the dialog and returns only when the close button rejects it.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
}

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(TestLoginDialog)
#include "tst_QLoginDialog.moc"
