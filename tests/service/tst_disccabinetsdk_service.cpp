// QDiscCabinetSdk against the cabinet service stand-in OrvoDCSvc, started
// as a child process on a free port with its own database.
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"
#include "ServiceProcess.h"

#include "config/CabinetDb.h"
#include "config/ClientConfig.h"
#include "model/UserMgr.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"
#include "service/DiscCabinetSdk.h"
#include "service/QRefreshGuard.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
// The device of that guid in a QueryV2 list, or an empty object.
QJsonObject findDevice(const QJsonArray& devices, const QString& guid)
{
    for (const QJsonValue& v : devices) {
        if (v.toObject().value(QStringLiteral("connect_guid")).toString() == guid)
            return v.toObject();
    }
    return QJsonObject();
}
} // namespace

class TestDiscCabinetSdkService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void login_data();
    void login();
    void slotCounts();
    void connectModifyQueryDisconnect();
    void connectRefusedByService();
    void operatorUserRoundTrip();
    void operationsOfUnknownGroup();
    void periodicRefreshNeverOverlaps();
    void loginAgainAfterServiceRestart();

private:
    bool loginAdmin() { return m_pSdk->Login(QStringLiteral("admin"), QStringLiteral("admin")); }
    // On the same database; the client follows it to its new port.
    bool restartService()
    {
        if (!m_service.Restart())
            return false;
        CClientConfig::Instance()->m_nServicePort = m_service.Port();
        return m_pSdk->InitUrl();
    }

    QTemporaryDir m_dir;
    CServiceProcess m_service;
    std::unique_ptr<ClientDbFixture> m_pClientDb;
    QDiscCabinetSdk* m_pSdk = nullptr;
};

void TestDiscCabinetSdkService::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ZKBSdk::CLogger::Instance()->Init("tst_disccabinetsdk_service", qEnvironmentVariable("ORVO_KEEP_LOG", m_dir.path()).toStdString(),
                                      ZKBSdk::LL_INFO, ZKBSdk::LOG_PRINT_FILE);
    QVERIFY(m_service.Start({QStringLiteral("--complete-after"), QStringLiteral("1")}));
    const QString dbPath = m_service.DbPath();

    m_pClientDb = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDb->isValid());
    CClientConfig::Instance()->m_strServiceIp = QStringLiteral("127.0.0.1");
    CClientConfig::Instance()->m_nServicePort = m_service.Port();

    // The client reads the database the service keeps, as it does when installed.
    ZKBSdk::CPathConfig::SetCabinetDbPath(dbPath.toStdString());
    CCabinetDb::InitPool();
    CabinetDbFixture::ReleaseIdleConnections(DB_CABINET);
    QUserMgr::Instance()->Init();
    QVERIFY(QUserMgr::Instance()->setCurUser(QStringLiteral("admin")));

    m_pSdk = QDiscCabinetSdk::Instance();
    QVERIFY(m_pSdk->InitUrl());
    m_pSdk->SetTimeoutMs(15000);
}

void TestDiscCabinetSdkService::init()
{
    QVERIFY(m_service.Pid() > 0);
}

void TestDiscCabinetSdkService::cleanupTestCase()
{
    m_service.Stop();
    QUserMgr::Destroy();
    CabinetDbFixture::ReleaseIdleConnections(DB_CABINET);
    ZKBSdk::CPathConfig::SetCabinetDbPath(std::string());
    m_pClientDb.reset();
}

void TestDiscCabinetSdkService::login_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("expected");
    QTest::newRow("administrator") << "admin"
                                   << "admin" << true;
    QTest::newRow("operator") << "operator"
                              << "123456" << true;
    QTest::newRow("wrong password") << "admin"
                                    << "Admin" << false;
    QTest::newRow("unknown user") << "' OR '1'='1"
                                  << "' OR '1'='1" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
}

void TestDiscCabinetSdkService::login()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, expected);

    QVERIFY(loginAdmin());
    const QString adminToken = m_pSdk->m_strToken;
    QVERIFY(!adminToken.isEmpty());

    QCOMPARE(m_pSdk->Login(user, password), expected);
    if (expected) {
        QVERIFY(!m_pSdk->m_strToken.isEmpty());
        QCOMPARE(m_pSdk->m_strUserName, user);
        QCOMPARE(m_pSdk->m_strPassword, password);
    } else {
        QCOMPARE(m_pSdk->m_strToken, adminToken);
        QCOMPARE(m_pSdk->m_strUserName, QStringLiteral("admin"));
    }
}

void TestDiscCabinetSdkService::slotCounts()
{
    QVERIFY(loginAdmin());
    int total = -1;
    int used = -1;
    QCOMPARE(m_pSdk->GetDiscCabinetInfo(total, used), 0);
    QVERIFY2(total > 0 && used >= 0 && used <= total,
             qPrintable(QStringLiteral("%1/%2").arg(used).arg(total)));

    // A token the service does not know is refused, and replaced by a
    // login with the same account.
    m_pSdk->m_strToken = QStringLiteral("no\"such token");
    total = -1;
    QCOMPARE(m_pSdk->GetDiscCabinetInfo(total, used), 0);
    QVERIFY(total > 0);
    QVERIFY(m_pSdk->m_strToken != QStringLiteral("no\"such token"));
}

void TestDiscCabinetSdkService::connectModifyQueryDisconnect()
{
    QVERIFY(loginAdmin());
    _DEVICE_INFO_ device;
    device.strConnectName = QStringLiteral("192.168.77.5");
    device.nConnectType = 1;
    device.nConnectOperator = 0;
    device.nCabinetId = 9;
    QVERIFY(m_pSdk->Connect(device));
    QVERIFY2(!device.strConnectGuid.isEmpty(), "the service names the new connection");
    QCOMPARE(device.nCabinetId, 9);
    const QString guid = device.strConnectGuid;

    QJsonArray devices;
    QVERIFY(m_pSdk->QueryV2(devices));
    QJsonObject listed = findDevice(devices, guid);
    QCOMPARE(listed.value("connect_name").toString(), QStringLiteral("192.168.77.5"));
    for (const char* key : {"connect_name", "connect_guid", "cabinet_id", "communcation_type", "total_count",
                            "used_count", "status"})
        QVERIFY2(listed.contains(QLatin1String(key)), key);

    // Changing the existing connection keeps its guid.
    device.strConnectName = QStringLiteral("192.168.77.6");
    device.nCabinetId = 10;
    device.bConnectModify = true;
    QVERIFY(m_pSdk->Connect(device));
    QCOMPARE(device.strConnectGuid, guid);
    QVERIFY(m_pSdk->QueryV2(devices));
    listed = findDevice(devices, guid);
    QCOMPARE(listed.value("connect_name").toString(), QStringLiteral("192.168.77.6"));
    QCOMPARE(listed.value("cabinet_id").toInt(), 10);

    QVERIFY(m_pSdk->DisconnectV2(guid));
    QVERIFY(m_pSdk->QueryV2(devices));
    QVERIFY2(findDevice(devices, guid).isEmpty(), "the connection is gone after DisconnectV2");
    // Gone is gone: a second disconnect of it fails.
    QVERIFY(!m_pSdk->DisconnectV2(guid));
}

void TestDiscCabinetSdkService::connectRefusedByService()
{
    QVERIFY(loginAdmin());
    _DEVICE_INFO_ device;
    device.strConnectName = QStringLiteral("  ");
    device.nConnectType = 1;
    device.nCabinetId = 11;
    QVERIFY(!m_pSdk->Connect(device));

    // Modifying a connection the service does not know.
    device.strConnectName = QStringLiteral("10.1.1.1");
    device.strConnectGuid = QStringLiteral("no-such-guid");
    device.bConnectModify = true;
    QVERIFY(!m_pSdk->Connect(device));
}

void TestDiscCabinetSdkService::operatorUserRoundTrip()
{
    QVERIFY(loginAdmin());
    const QString name = QStringLiteral("光盘组 O'Brien");
    const QString password = QStringLiteral("密码 ß 😀 \"'%1");
    const QString newPassword = QStringLiteral("Ünïcödé\ttab");

    _CLIENT_USER_CFG account{name, password, 0};
    QVERIFY(m_pSdk->OperatorUser(OP_USER_ADD, account));
    QCOMPARE(account.strUserName, name);
    QCOMPARE(account.strPassword, password);
    QCOMPARE(account.nType, 0);

    // The service wrote the account where the user manager reads it.
    QUserMgr::Instance()->Init();
    const CUser* stored = QUserMgr::Instance()->GetUser(name);
    QVERIFY(stored);
    QCOMPARE(stored->m_strPassword, password);

    // Adding the same name again is refused and leaves the structure alone.
    _CLIENT_USER_CFG again{name, QStringLiteral("other"), 1};
    QVERIFY(!m_pSdk->OperatorUser(OP_USER_ADD, again));
    QCOMPARE(again.strPassword, QStringLiteral("other"));

    // The new account logs in with its non-ASCII password.
    QVERIFY(m_pSdk->Login(name, password));
    QVERIFY(loginAdmin());

    _CLIENT_USER_CFG changed{name, newPassword, 0};
    QVERIFY(m_pSdk->OperatorUser(OP_USER_MODIFY, changed));
    QCOMPARE(changed.strPassword, newPassword);
    QVERIFY(!m_pSdk->Login(name, password));
    QVERIFY(m_pSdk->Login(name, newPassword));
    QVERIFY(loginAdmin());

    _CLIENT_USER_CFG removed{name, newPassword, 0};
    QVERIFY(m_pSdk->OperatorUser(OP_USER_DELETE, removed));
    QVERIFY(!m_pSdk->Login(name, newPassword));
}

void TestDiscCabinetSdkService::operationsOfUnknownGroup()
{
    QVERIFY(loginAdmin());
    QString groupId = QStringLiteral("00000000-0000-0000-0000-000000000000");
    QString unused;
    QVERIFY(!m_pSdk->CancelOp(groupId, false));
    QVERIFY(!m_pSdk->ForceAddDisc(groupId));
    QVERIFY(!m_pSdk->QueryPosition(groupId, unused));

    // A carrying operation hands back the service's refusal as it is.
    QString reply;
    const QJsonObject request{{"token", m_pSdk->m_strToken}, {"group_id", groupId}, {"operation", 1}};
    QCOMPARE(m_pSdk->QueryDisc(QString::fromUtf8(QJsonDocument(request).toJson()), reply), 0);
    const QJsonObject answer = QJsonDocument::fromJson(reply.toUtf8()).object();
    QVERIFY2(answer.value("error_code").toInt(0) != 0, qPrintable(reply));
}

void TestDiscCabinetSdkService::periodicRefreshNeverOverlaps()
{
    // A device refresh every 500 ms against a service that answers 1.2 s
    // late: ticks during a run are skipped, runs never overlap, and an
    // operator's request made meanwhile gets its own reply.
    QVERIFY(loginAdmin());
    int total = -1;
    int used = -1;
    QCOMPARE(m_pSdk->GetDiscCabinetInfo(total, used), 0);
    const auto setDelay = [this](const QString& path) {
        const QJsonObject fault{{"mode", "delay"}, {"delay_ms", 1200}, {"path", path}};
        return m_service.Call(QStringLiteral("/sim/fault"), fault).value("error_code").toInt(-1) == 0;
    };
    QVERIFY(setDelay(QStringLiteral("/dc-api/query-connect-status-v2")));

    QRefreshGuard guard;
    int runs = 0;
    int inside = 0;
    int maxInside = 0;
    int maxWaitingAtStart = 0;
    int failedRuns = 0;
    const auto refresh = [&]() {
        QRefreshGuard::Run run(guard);
        if (!run.IsStarted())
            return;
        ++runs;
        maxInside = qMax(maxInside, ++inside);
        maxWaitingAtStart = qMax(maxWaitingAtStart, m_pSdk->WaitingRequests());
        QJsonArray devices;
        if (!m_pSdk->QueryV2(devices))
            ++failedRuns;
        --inside;
    };
    // The page refreshes on its timer and also when it is shown or asked to
    // (here a single shot at 0.7 s, while the first run still waits).
    QTimer timer;
    timer.setInterval(500);
    connect(&timer, &QTimer::timeout, this, refresh);
    timer.start();
    QTimer::singleShot(700, this, refresh);
    // Runs start at 0.5 s and 2.0 s; the calls at 0.7, 1.0 and 1.5 s find the first still waiting.
    QTRY_VERIFY_WITH_TIMEOUT(runs == 2, 5000);
    QCOMPARE(maxInside, 1);
    QCOMPARE(maxWaitingAtStart, 0);
    QVERIFY2(guard.SkippedCount() >= 1, qPrintable(QString::number(guard.SkippedCount())));
    QTRY_VERIFY_WITH_TIMEOUT(!guard.IsRunning(), 5000);

    // Now the operator's slot query is the slow one: every tick during its
    // wait is skipped and it still gets its own reply.
    QVERIFY(setDelay(QStringLiteral("/dc-api/get-slots")));
    const int runsBefore = runs;
    const int skippedBefore = guard.SkippedCount();
    int total2 = -1;
    int used2 = -1;
    QCOMPARE(m_pSdk->GetDiscCabinetInfo(total2, used2), 0);
    QCOMPARE(total2, total);
    QCOMPARE(used2, used);
    QCOMPARE(runs, runsBefore);
    QVERIFY2(guard.SkippedCount() >= skippedBefore + 2, qPrintable(QString::number(guard.SkippedCount())));
    timer.stop();
    QCOMPARE(failedRuns, 0);
    QCOMPARE(m_pSdk->WaitingRequests(), 0);
    QCOMPARE(m_service.Call(QStringLiteral("/sim/fault"), {{"mode", "none"}}).value("error_code").toInt(-1),
             0);
}

void TestDiscCabinetSdkService::loginAgainAfterServiceRestart()
{
    // An operator account of its own, logged in through the client.
    const QString name = QStringLiteral("值班员 O'Brien");
    const QString password = QStringLiteral("pw \"1\"");
    QVERIFY(loginAdmin());
    _CLIENT_USER_CFG account{name, password, 0};
    QVERIFY(m_pSdk->OperatorUser(OP_USER_ADD, account));
    QVERIFY(m_pSdk->Login(name, password));
    QSignalSpy lostSpy(m_pSdk, &QDiscCabinetSdk::sigLoginLost);

    // The restarted service forgot every login: the client logs in again
    // by itself and the command is answered.
    const QString oldToken = m_pSdk->m_strToken;
    QVERIFY(restartService());
    int total = -1;
    int used = -1;
    QCOMPARE(m_pSdk->GetDiscCabinetInfo(total, used), 0);
    QVERIFY(total > 0);
    QVERIFY(m_pSdk->m_strToken != oldToken);
    QCOMPARE(m_pSdk->m_strUserName, name);
    QCOMPARE(lostSpy.count(), 0);

    // Meanwhile an administrator changed the account's password elsewhere;
    // after the next restart the quiet login fails and the operator is asked.
    const QString adminToken = m_service.Login();
    QVERIFY(!adminToken.isEmpty());
    const QJsonObject changed = m_service.Call(
        QStringLiteral("/dc-api/modify-user"),
        {{"token", adminToken}, {"operator_type", int(OP_USER_MODIFY)}, {"user_name", name},
         {"password", QString::fromLatin1(QStringLiteral("new").toUtf8().toBase64())}, {"type", 0}});
    QCOMPARE(changed.value("error_code").toInt(-1), 0);
    QVERIFY(restartService());
    QCOMPARE(m_pSdk->GetDiscCabinetInfo(total, used), 1);
    QCOMPARE(lostSpy.count(), 1);
    QVERIFY(m_pSdk->LoginLost());
    // The operator logs in with the new password.
    QVERIFY(m_pSdk->Login(name, QStringLiteral("new")));
    QVERIFY(!m_pSdk->LoginLost());
    QCOMPARE(m_pSdk->GetDiscCabinetInfo(total, used), 0);
}

QTEST_GUILESS_MAIN(TestDiscCabinetSdkService)
#include "tst_disccabinetsdk_service.moc"
