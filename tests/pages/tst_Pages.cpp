// What the pages of the main window already do for it: the user page makes
// the saved account current, the settings page reports the service state.
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"
#include "ServiceProcess.h"

#include "config/ClientConfig.h"
#include "model/UserMgr.h"
#include "pages/QSettingWidget.h"
#include "pages/QUserMgrWidget.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "service/DiscCabinetSdk.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

// Tests of QUserMgrWidget and QSettingWidget, run against a fixture database or a service process
// started by the test.
class TestPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void userPageMakesSavedAccountCurrent_data();
    void userPageMakesSavedAccountCurrent();
    void settingsPageReportsServiceState();

private:
    // Log files go into this temporary directory, which QTemporaryDir removes when the test object
    // is destroyed.
    QTemporaryDir m_logDir;
};

void TestPages::initTestCase()
{
    // The logger is set up once, writing to a file, before any test runs.
    ZKBSdk::CLogger::Instance()->Init("tst_Pages", m_logDir.path().toStdString(), ZKBSdk::LL_INFO,
                                      ZKBSdk::LOG_PRINT_FILE);
}

void TestPages::cleanup()
{
    // Destroy is called on both singletons after every test function and every data row, so a user
    // name saved by one row does not carry into the next.
    CClientConfig::Destroy();
    QUserMgr::Destroy();
}

void TestPages::userPageMakesSavedAccountCurrent_data()
{
    QTest::addColumn<QString>("savedUser");
    QTest::addColumn<QString>("currentAtFirst");
    // An empty expected name means that no user is current.
    QTest::addColumn<QString>("currentAfterAdding");

    QTest::newRow("administrator") << "admin"
                                   << "admin"
                                   << "admin";
    QTest::newRow("operator") << "operator"
                              << "operator"
                              << "operator";
    // O'Brien is not current when the page is built, and only becomes current after the account is
    // added and the page refreshes.
    QTest::newRow("account added later") << "O'Brien"
                                         << ""
                                         << "O'Brien";
    // ghost is never added, so no user is current either before or after the refresh.
    QTest::newRow("no such account") << "ghost"
                                     << ""
                                     << "";
}

void TestPages::userPageMakesSavedAccountCurrent()
{
    QFETCH(QString, savedUser);
    QFETCH(QString, currentAtFirst);
    QFETCH(QString, currentAfterAdding);

    CabinetDbFixture cabinet;
    QVERIFY2(cabinet.isValid(), qPrintable(cabinet.errorString()));
    QVERIFY(cabinet.applySeed());
    ClientDbFixture clientDir;
    // The name is saved before the page is constructed, because the first check reads the current
    // user right after construction.
    CClientConfig::Instance()->m_strUserName = savedUser;
    // Returns an empty string when there is no current user, so it can be compared with the empty
    // expected values.
    const auto currentName = []() {
        const CUser* user = QUserMgr::Instance()->GetCurUser();
        return user ? user->m_strName : QString();
    };

    QUserMgrWidget page;
    QCOMPARE(currentName(), currentAtFirst);

    // An account that appears later is found at the next refresh.
    QVERIFY(cabinet.addUser(QStringLiteral("O'Brien"), QStringLiteral("pw"), 0));
    // The spy is attached before Refrush is called, so the one emission it causes is counted.
    QSignalSpy refreshed(&page, &QUserMgrWidget::sigRefrushed);
    page.Refrush();
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(currentName(), currentAfterAdding);
}

void TestPages::settingsPageReportsServiceState()
{
    ClientDbFixture clientDir;
    CServiceProcess service;
    QVERIFY(service.Start());
    // The port is written into the config before InitUrl, so the shared SDK builds its URL from
    // this service.
    CClientConfig::Instance()->m_nServicePort = service.Port();
    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    sdk->InitUrl();

    QSettingWidget page;
    // The page must own exactly one timer, and it must repeat every 5000 ms from construction.
    const QList<QTimer*> timers = page.findChildren<QTimer*>();
    QCOMPARE(timers.size(), 1);
    QCOMPARE(timers.at(0)->interval(), 5000);
    QVERIFY(timers.at(0)->isActive());
    QVERIFY(!timers.at(0)->isSingleShot());

    QSignalSpy status(&page, &QSettingWidget::sig_connectStatus);
    // The slot is called directly instead of waiting for the timer: once while the service is
    // running and once after it stops, which gives true and then false.
    page.sltShowTimeOut();
    // Cached connections are dropped first, so the second check cannot reuse a kept-alive
    // connection to the stopped service.
    sdk->m_networkManager.clearConnectionCache();
    service.Stop();
    page.sltShowTimeOut();
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.at(0).at(0).toBool(), true);
    QCOMPARE(status.at(1).at(0).toBool(), false);
}

QTEST_MAIN(TestPages)
#include "tst_Pages.moc"
