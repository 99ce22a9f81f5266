// The rule for periodic refreshes: no run inside its own previous run, and
// (unless told otherwise) none while the service client waits for a reply.
#include "ClientDbFixture.h"

#include "config/ClientConfig.h"
#include "service/DiscCabinetSdk.h"
#include "service/QRefreshGuard.h"

#include <QtTest>

#include <functional>
#include <memory>

class TestRefreshGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void notInsideItsOwnRun_data();
    void notInsideItsOwnRun();
    void serviceWait_data();
    void serviceWait();
    void outerWaitsDoNotHoldBack_data();
    void outerWaitsDoNotHoldBack();

private:
    std::unique_ptr<ClientDbFixture> m_pClientDb;
};

void TestRefreshGuard::initTestCase()
{
    m_pClientDb = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDb->isValid());
    QVERIFY(QDiscCabinetSdk::Instance());
}

void TestRefreshGuard::cleanupTestCase()
{
    QDiscCabinetSdk::Destroy();
    CClientConfig::Destroy();
    m_pClientDb.reset();
}

void TestRefreshGuard::cleanup()
{
    QDiscCabinetSdk::Instance()->SetPostFunction(nullptr);
}

void TestRefreshGuard::notInsideItsOwnRun_data()
{
    QTest::addColumn<bool>("skipWhileServiceWaits");
    QTest::newRow("default") << true;
    QTest::newRow("own runs only") << false;
}

void TestRefreshGuard::notInsideItsOwnRun()
{
    QFETCH(bool, skipWhileServiceWaits);
    QRefreshGuard guard(skipWhileServiceWaits);
    {
        QRefreshGuard::Run outer(guard);
        QVERIFY(outer.IsStarted());
        QVERIFY(guard.IsRunning());
        QRefreshGuard::Run inner(guard);
        QVERIFY(!inner.IsStarted());
        QCOMPARE(guard.SkippedCount(), 1);
    }
    // A skipped run does not end the one it was skipped for, and the next
    // tick after the end starts again.
    QVERIFY(!guard.IsRunning());
    QRefreshGuard::Run next(guard);
    QVERIFY(next.IsStarted());
}

void TestRefreshGuard::serviceWait_data()
{
    QTest::addColumn<bool>("skipWhileServiceWaits");
    QTest::addColumn<bool>("startsDuringWait");
    QTest::newRow("default skips") << true << false;
    QTest::newRow("may nest when asked") << false << true;
}

void TestRefreshGuard::serviceWait()
{
    QFETCH(bool, skipWhileServiceWaits);
    QFETCH(bool, startsDuringWait);
    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    QRefreshGuard guard(skipWhileServiceWaits);
    int waitingSeen = -1;
    bool started = false;
    // The tick arrives while an operator's request still waits for its reply.
    sdk->SetPostFunction([&](const QString&, const QString&) {
        waitingSeen = sdk->WaitingRequests();
        QRefreshGuard::Run run(guard);
        started = run.IsStarted();
        return QStringLiteral("{\"error_code\":0}");
    });
    QString reply;
    QCOMPARE(sdk->QueryDisc(QStringLiteral("{}"), reply), 0);
    QCOMPARE(reply, QStringLiteral("{\"error_code\":0}"));
    QCOMPARE(waitingSeen, 1);
    QCOMPARE(started, startsDuringWait);
    QCOMPARE(sdk->WaitingRequests(), 0);
    QRefreshGuard::Run after(guard);
    QVERIFY(after.IsStarted());
}

void TestRefreshGuard::outerWaitsDoNotHoldBack_data()
{
    QTest::addColumn<bool>("told");
    // The owner (the operation dialog of a button pressed while a page
    // refresh waited) begins inside that refresh's wait, which cannot end
    // before the owner does.
    QTest::newRow("told of the wait beneath it") << true;
    QTest::newRow("not told: held back for good") << false;
}

void TestRefreshGuard::outerWaitsDoNotHoldBack()
{
    QFETCH(bool, told);
    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    QRefreshGuard guard;
    bool startedBeside = !told;
    bool startedInsideOwn = true;
    int depth = 0;
    sdk->SetPostFunction([&](const QString&, const QString&) {
        if (++depth == 1) {
            if (told)
                guard.SetOuterWaits(sdk->WaitingRequests());
            {
                QRefreshGuard::Run run(guard);
                startedBeside = run.IsStarted();
            }
            // A request of the owner's own: its ticks wait for that one.
            QString inner;
            sdk->QueryDisc(QStringLiteral("{}"), inner);
        } else {
            QRefreshGuard::Run run(guard);
            startedInsideOwn = run.IsStarted();
        }
        --depth;
        return QStringLiteral("{\"error_code\":0}");
    });
    QString reply;
    sdk->QueryDisc(QStringLiteral("{}"), reply);
    QCOMPARE(startedBeside, told);
    QVERIFY(!startedInsideOwn);
    QCOMPARE(sdk->WaitingRequests(), 0);
}

QTEST_GUILESS_MAIN(TestRefreshGuard)
#include "tst_refreshguard.moc"
