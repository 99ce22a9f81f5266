// QDiscCabinetSdk against a scripted HTTP server: transport, waiting,
// the carrying operations and the reply check of every command.
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"
#include "ScriptedServer.h"

#include "config/ClientConfig.h"
#include "model/UserMgr.h"
#include "sdk/Logger.h"
#include "service/DiscCabinetSdk.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
// Mixes Chinese, a space and an apostrophe, so every request that carries the current user tests
// UTF-8 and escaping. initTestCase registers this user and makes it current.
const QString kUser = QStringLiteral("光盘组 O'Brien");

// Anything that is not a JSON object gives an empty object, so a comparison with the expected body
// fails instead of crashing.
QJsonObject parseObject(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// How the common reply check ends for a reply.
enum ReplyKind
{
    // The kind decides, in replyCheck_data, both the expected result of each operation and which
    // error record it must log.
    KindParse,       // not JSON (or empty)
    KindEmptyObject, // {} or an array
    KindErrorCode,   // error_code not 0
    KindNoStatus,    // accepted, no status
    KindStatusDone,  // accepted, status 1
    KindStatusOther, // accepted, status 2
};
} // namespace
// Lets Script serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(ScriptedServer::Script)

class TestDiscCabinetSdk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void requestOnTheWire();
    void replyTexts_data();
    void replyTexts();
    void refusedConnection();
    void applicationProxyIgnored();
    void silentServerTimesOut();
    void timerKeepsFiringWhileWaiting();
    void nestedRequestInsideWait();
    void initUrlFollowsChangedAddress();
    void carryingOperations_data();
    void carryingOperations();

    void replyCheck_data();
    void replyCheck();
    void requestBodies_data();
    void requestBodies();
    void userNameWithoutCurrentUser();
    void loginKeepsStateOnFailure();
    void getDiscCabinetInfo();
    void connectCopiesReply();
    void queryCopiesAndQueryV2Replaces();
    void operatorUserRefill_data();
    void operatorUserRefill();
    void operatorUserFailureKeepsAccount();

private:
    // Calls the transport under every operation directly: it returns the reply text, or an empty
    // one on failure.
    QString post(const QString& path, const QString& body = QString())
    {
        return m_pSdk->httpsPostHelp(path, body);
    }
    // A new port takes effect only once InitUrl rebuilds the base address, as
    // initUrlFollowsChangedAddress shows.
    void useServer(quint16 port)
    {
        CClientConfig::Instance()->m_nServicePort = port;
        m_pSdk->InitUrl();
    }
    // Error records the client wrote since init(), without date and header.
    QString logSinceInit() const;
    // Returns the message part of each error record the named operation logged since init(). A
    // record from any other client operation comes back as a single line that names it, so the
    // comparison fails and shows it.
    QStringList sdkErrors(const QString& operation) const;
    // Runs the named command with fixed arguments and reduces its result to a bool.
    // GetDiscCabinetInfo returns 0 on success, so it is compared with 0.
    bool runOperation(const QString& operation);

    QTemporaryDir m_logDir;
    // Size of the log file when init() ran, so logSinceInit reads only the current test's records.
    qint64 m_nLogOffset = 0;
    std::unique_ptr<ClientDbFixture> m_pClientDb;
    std::unique_ptr<CabinetDbFixture> m_pCabinetDb;
    ScriptedServer m_server;
    QDiscCabinetSdk* m_pSdk = nullptr;
};

void TestDiscCabinetSdk::initTestCase()
{
    QVERIFY(m_logDir.isValid());
    // The client writes its error records to a file in m_logDir. The tests read that file back
    // through CurrentLogFilePath.
    ZKBSdk::CLogger::Instance()->Init("tst_disccabinetsdk", m_logDir.path().toStdString(), ZKBSdk::LL_INFO,
                                      ZKBSdk::LOG_PRINT_FILE);
    m_pClientDb = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDb->isValid());
    m_pCabinetDb = std::make_unique<CabinetDbFixture>();
    QVERIFY2(m_pCabinetDb->isValid(), qPrintable(m_pCabinetDb->errorString()));
    QVERIFY(m_pCabinetDb->addUser(kUser, QStringLiteral("pw"), 0));
    QUserMgr::Instance()->Init();
    // Needs the user to exist in the cabinet database and QUserMgr to be initialised, which is why
    // it comes after the two lines above.
    QVERIFY(QUserMgr::Instance()->setCurUser(kUser));

    QVERIFY(m_server.listen());
    CClientConfig::Instance()->m_strServiceIp = QStringLiteral("127.0.0.1");
    CClientConfig::Instance()->m_nServicePort = m_server.port();
    m_pSdk = QDiscCabinetSdk::Instance();
    // The default time-out, before any SetTimeoutMs, is 300000 ms.
    QCOMPARE(m_pSdk->TimeoutMs(), 300000);
    QVERIFY(m_pSdk->InitDll());
    QVERIFY(m_pSdk->InitUrl());
    // The base address is built from the configured IP and port, with no trailing slash.
    QCOMPARE(m_pSdk->m_strUrl, QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()));
}

void TestDiscCabinetSdk::init()
{
    // Clears scripts and recorded requests from the previous test. The default "{}" parses, but it
    // is an empty object.
    m_server.clearScripts();
    m_server.clearRequests();
    m_server.setDefault(ScriptedServer::reply("{}"));
    useServer(m_server.port());
    // Long enough for any answer, short enough that a fault cannot hang the run.
    m_pSdk->SetTimeoutMs(10000);
    // A known token, which requestBodies expects in the GetDiscCabinetInfo and OperatorUser
    // bodies.
    m_pSdk->m_strToken = QStringLiteral("tok-1");
    // Makes kUser current again, since the bodies of Connect, DisconnectV2, CancelOp and
    // ForceAddDisc name the current user.
    QVERIFY(QUserMgr::Instance()->setCurUser(kUser));
    QFile log(QString::fromStdString(ZKBSdk::CLogger::Instance()->CurrentLogFilePath()));
    // A missing log file counts as offset 0, so its first records all belong to this test.
    m_nLogOffset = log.exists() ? log.size() : 0;
}

void TestDiscCabinetSdk::cleanupTestCase()
{
    // The user manager is destroyed before the database fixtures it was initialised from are
    // released.
    QUserMgr::Destroy();
    m_pCabinetDb.reset();
    m_pClientDb.reset();
}

QString TestDiscCabinetSdk::logSinceInit() const
{
    QFile log(QString::fromStdString(ZKBSdk::CLogger::Instance()->CurrentLogFilePath()));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    // Skips everything earlier tests logged, so only this test's records are examined.
    log.seek(m_nLogOffset);
    return QString::fromUtf8(log.readAll());
}

QStringList TestDiscCabinetSdk::sdkErrors(const QString& operation) const
{
    const QString text = logSinceInit();
    QStringList records;
    const QString header = QStringLiteral("QDiscCabinetSdk::%1(").arg(operation);
    // Records are separated by "\r\n", and empty pieces are dropped.
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (!line.contains(QStringLiteral("[ERROR]")) || !line.contains(QStringLiteral("QDiscCabinetSdk::")))
            continue;
        // The transport's own record of a failed request is checked on its own.
        if (line.contains(QStringLiteral("QDiscCabinetSdk::PostOnce(")))
            continue;
        // Any client error in another operation's name is a fault too.
        if (!line.contains(header))
            return {QStringLiteral("record of another operation: ") + line};
        // Keeps the text after the first ")] ", which ends the record header, so the result
        // compares with the expected message alone.
        records << line.mid(line.indexOf(QStringLiteral(")] ")) + 3);
    }
    return records;
}

bool TestDiscCabinetSdk::runOperation(const QString& operation)
{
    // Fixed arguments let requestBodies expect exact bodies: group "g-1", guid "guid-1" and
    // account u/p of type 0.
    QString groupId = QStringLiteral("g-1");
    QString unused;
    _DEVICE_INFO_ device;
    QJsonArray devices;
    // Password "p" goes out as its Base64 "cA==", as the OperatorUser row of requestBodies
    // expects.
    _CLIENT_USER_CFG account{QStringLiteral("u"), QStringLiteral("p"), 0};
    int total = 0;
    int used = 0;
    if (operation == QLatin1String("Login"))
        return m_pSdk->Login(QStringLiteral("admin"), QStringLiteral("admin"));
    if (operation == QLatin1String("GetDiscCabinetInfo"))
        return m_pSdk->GetDiscCabinetInfo(total, used) == 0;
    if (operation == QLatin1String("Connect"))
        return m_pSdk->Connect(device);
    if (operation == QLatin1String("Disconnect"))
        return m_pSdk->Disconnect();
    if (operation == QLatin1String("Query"))
        return m_pSdk->Query(device);
    if (operation == QLatin1String("QueryV2"))
        return m_pSdk->QueryV2(devices);
    if (operation == QLatin1String("DisconnectV2"))
        return m_pSdk->DisconnectV2(QStringLiteral("guid-1"));
    if (operation == QLatin1String("QueryPosition"))
        return m_pSdk->QueryPosition(groupId, unused);
    if (operation == QLatin1String("CancelOp"))
        return m_pSdk->CancelOp(groupId, false);
    if (operation == QLatin1String("ForceAddDisc"))
        return m_pSdk->ForceAddDisc(groupId);
    if (operation == QLatin1String("OperatorUser"))
        return m_pSdk->OperatorUser(OP_USER_ADD, account);
    // Aborts the run on a misspelled operation name rather than letting a row pass by accident.
    qFatal("unknown operation");
    return false;
}

void TestDiscCabinetSdk::requestOnTheWire()
{
    // Chinese text, single quotes, escaped double quotes and an emoji. The body must reach the
    // server byte for byte as its UTF-8.
    const QString body = QStringLiteral("{\"name\": \"光盘组 '测试' \\\"双引号\\\" 😀\"}");
    m_server.setDefault(ScriptedServer::reply(QStringLiteral("{\"名\":\"Ünïcödé ß\"}").toUtf8()));
    QCOMPARE(post(QStringLiteral("/dc-api/login"), body), QStringLiteral("{\"名\":\"Ünïcödé ß\"}"));
    QCOMPARE(m_server.requests().size(), 1);
    const ScriptedServer::Request request = m_server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/dc-api/login"));
    // Header names arrive lower-cased by ScriptedServer, so "content-type" is the key.
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/raw"));
    QCOMPARE(request.body, body.toUtf8());
}

void TestDiscCabinetSdk::replyTexts_data()
{
    QTest::addColumn<ScriptedServer::Script>("script");
    QTest::addColumn<QString>("expected");

    QTest::newRow("json") << ScriptedServer::reply("{\"error_code\":0}")
                          << QStringLiteral("{\"error_code\":0}");
    // The 15 bytes include a NUL. The reply text ends at the first NUL, so only {"a":1} is
    // returned.
    QTest::newRow("NUL inside is cut")
        << ScriptedServer::reply(QByteArray("{\"a\":1}\0{\"b\":2}", 15)) << QStringLiteral("{\"a\":1}");
    // A NUL as the first byte leaves nothing before it, so the reply is empty.
    QTest::newRow("NUL first") << ScriptedServer::reply(QByteArray("\0{\"a\":1}", 8)) << QString();
    QTest::newRow("empty body") << ScriptedServer::reply(QByteArray()) << QString();
    // A status other than success gives an empty reply even with a valid JSON body.
    QTest::newRow("HTTP 500") << ScriptedServer::reply("{\"error_code\":0}", 500) << QString();
    QTest::newRow("HTTP 404") << ScriptedServer::reply("{\"error_code\":0}", 404) << QString();
    QTest::newRow("closed without answer") << ScriptedServer::closing() << QString();
    // "garbage" is no HTTP status line, so no reply text is taken.
    QTest::newRow("not HTTP") << ScriptedServer::raw("garbage\r\n\r\n{\"error_code\":0}") << QString();
}

void TestDiscCabinetSdk::replyTexts()
{
    QFETCH(ScriptedServer::Script, script);
    QFETCH(QString, expected);
    m_server.setDefault(script);
    const QString reply = post(QStringLiteral("/dc-api/config"), QStringLiteral("{}"));
    QCOMPARE(reply, expected);
    // Checks that a null reply and an empty reply count alike, matching an empty expected text.
    QCOMPARE(reply.isNull() || reply.isEmpty(), expected.isEmpty());
}

void TestDiscCabinetSdk::refusedConnection()
{
    // Listening and then closing yields a port where nothing listens, so a connection there is
    // refused at once.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 deadPort = probe.serverPort();
    probe.close();
    useServer(deadPort);

    QElapsedTimer clock;
    clock.start();
    QString reply = QStringLiteral("stale");
    // PutIntoDisc still returns 0 on a transport failure and clears the stale reply text.
    QCOMPARE(m_pSdk->PutIntoDisc(QStringLiteral("{}"), reply), 0);
    QVERIFY(reply.isEmpty());
    QVERIFY(!m_pSdk->Login(QStringLiteral("admin"), QStringLiteral("admin")));
    // 5000 ms is half the 10000 ms time-out set in init(), so the refusal must be reported without
    // waiting out the time-out.
    QVERIFY2(clock.elapsed() < 5000, "a refused connection must not wait for the time-out");
    // The log tells which request failed and why.
    const QString log = logSinceInit();
    // The failure record names the full URL, port included, and the system's reason.
    QVERIFY2(log.contains(QStringLiteral(":%1/dc-api/add-disc failed").arg(deadPort)), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Connection refused")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("/dc-api/login failed")), qPrintable(log));
}

void TestDiscCabinetSdk::applicationProxyIgnored()
{
    // Loopback never goes through a proxy, so the service must sit on
    // another address of this machine for the proxy to matter.
    QHostAddress address;
    // Uses the first non-loopback IPv4 address found. The test is skipped when there is none.
    const QList<QHostAddress> all = QNetworkInterface::allAddresses();
    for (const QHostAddress& a : all) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
            address = a;
            break;
        }
    }
    if (address.isNull())
        QSKIP("no non-loopback IPv4 address on this machine");
    ScriptedServer remote;
    QVERIFY(remote.listen(address));
    remote.setDefault(ScriptedServer::reply("{\"error_code\":0}"));

    // A proxy that refuses every connection: a request sent through it fails.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    // The port was just freed, so this proxy refuses every connection.
    const QNetworkProxy deadProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), probe.serverPort());
    probe.close();
    // The proxy and IP are restored before any check, so a failing comparison cannot leave later
    // tests going through the dead proxy.
    const QNetworkProxy before = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(deadProxy);
    CClientConfig::Instance()->m_strServiceIp = address.toString();
    useServer(remote.port());
    const QString reply = post(QStringLiteral("/dc-api/login"), QStringLiteral("{}"));
    QNetworkProxy::setApplicationProxy(before);
    CClientConfig::Instance()->m_strServiceIp = QStringLiteral("127.0.0.1");

    // A correct reply and one request at the remote server show the request went straight there
    // and did not use the application proxy.
    QCOMPARE(reply, QStringLiteral("{\"error_code\":0}"));
    QCOMPARE(remote.requests().size(), 1);
}

void TestDiscCabinetSdk::silentServerTimesOut()
{
    m_server.setDefault(ScriptedServer::silent());
    m_pSdk->SetTimeoutMs(300);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(post(QStringLiteral("/dc-api/check-oper"), QStringLiteral("{}")), QString());
    const qint64 elapsed = clock.elapsed();
    // 290 allows for millisecond rounding of the 300 ms limit. The 3000 ms upper bound shows the
    // limit set here, not init()'s 10000, was used.
    QVERIFY2(elapsed >= 290, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
    // The abandoned request is dropped, not left hanging on the server.
    QTRY_COMPARE(m_server.droppedSilentConnections(), 1);
    const QString log = logSinceInit();
    // The time-out record names the path and the limit in milliseconds.
    QVERIFY2(log.contains(QStringLiteral("/dc-api/check-oper within 300 ms")), qPrintable(log));
}

void TestDiscCabinetSdk::timerKeepsFiringWhileWaiting()
{
    m_server.setDefault(ScriptedServer::silent());
    m_pSdk->SetTimeoutMs(1000);
    int ticks = 0;
    QTimer window;
    // A 100 ms interval over a 1000 ms wait gives about 10 ticks. At least 7 shows the wait keeps
    // running timers while it blocks.
    window.setInterval(100);
    connect(&window, &QTimer::timeout, this, [&ticks]() { ++ticks; });
    window.start();
    QCOMPARE(post(QStringLiteral("/dc-api/check-oper")), QString());
    window.stop();
    QVERIFY2(ticks >= 7, qPrintable(QStringLiteral("%1 ticks in one second").arg(ticks)));
}

void TestDiscCabinetSdk::nestedRequestInsideWait()
{
    // add-disc never answers, while check-oper answers at once, so the two requests can be told
    // apart in time.
    m_server.setScript("/dc-api/add-disc", ScriptedServer::silent());
    m_server.setScript("/dc-api/check-oper", ScriptedServer::reply("{\"status\":2}"));
    m_pSdk->SetTimeoutMs(1500);

    QString innerReply;
    bool innerDone = false;
    QElapsedTimer clock;
    clock.start();
    qint64 innerElapsed = -1;
    // Fires about 100 ms into the outer PutIntoDisc wait and sends QueryDisc from inside that
    // wait.
    QTimer::singleShot(100, this, [&]() {
        m_pSdk->QueryDisc(QStringLiteral("{}"), innerReply);
        innerElapsed = clock.elapsed();
        innerDone = true;
    });
    QString outerReply = QStringLiteral("stale");
    QCOMPARE(m_pSdk->PutIntoDisc(QStringLiteral("{}"), outerReply), 0);

    QVERIFY(innerDone);
    QCOMPARE(innerReply, QStringLiteral("{\"status\":2}"));
    // The outer request waits 1500 ms. An inner one done before 1400 ms ran while the outer was
    // still waiting, not queued after it.
    QVERIFY2(innerElapsed < 1400, "the second request must finish while the first still waits");
    // The silent outer request ends by time-out with an empty reply.
    QVERIFY(outerReply.isEmpty());
}

void TestDiscCabinetSdk::initUrlFollowsChangedAddress()
{
    ScriptedServer other;
    QVERIFY(other.listen());
    other.setDefault(ScriptedServer::reply("{\"from\":\"other\"}"));
    m_server.setDefault(ScriptedServer::reply("{\"from\":\"first\"}"));

    // Only the port changes here, and nothing has called InitUrl yet.
    CClientConfig::Instance()->m_nServicePort = other.port();
    // Without InitUrl the base address stays as it was built.
    QCOMPARE(post(QStringLiteral("/dc-api/login")), QStringLiteral("{\"from\":\"first\"}"));
    QVERIFY(m_pSdk->InitUrl());
    QCOMPARE(m_pSdk->m_strUrl, QStringLiteral("http://127.0.0.1:%1").arg(other.port()));
    QCOMPARE(post(QStringLiteral("/dc-api/login")), QStringLiteral("{\"from\":\"other\"}"));
    QCOMPARE(other.requests().size(), 1);
    // The first server got only the request sent before InitUrl, and the other server only the one
    // after.
    QCOMPARE(m_server.requests().size(), 1);

    // An IPv6 address gets the brackets a URL needs.
    CClientConfig::Instance()->m_strServiceIp = QStringLiteral("::1");
    m_pSdk->InitUrl();
    CClientConfig::Instance()->m_strServiceIp = QStringLiteral("127.0.0.1");
    QCOMPARE(m_pSdk->m_strUrl, QStringLiteral("http://[::1]:%1").arg(other.port()));
}

void TestDiscCabinetSdk::carryingOperations_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("PutIntoDisc") << "PutIntoDisc" << QByteArray("/dc-api/add-disc");
    QTest::newRow("QueryDisc") << "QueryDisc" << QByteArray("/dc-api/check-oper");
    QTest::newRow("LendAndRevertDisc") << "LendAndRevertDisc" << QByteArray("/dc-api/lend-return-disc");
    QTest::newRow("SysSetting") << "SysSetting" << QByteArray("/dc-api/config");
    QTest::newRow("ModifyUser") << "ModifyUser" << QByteArray("/dc-api/modify-user");
    QTest::newRow("TestCabinet") << "TestCabinet" << QByteArray("/dc-api/test-cabinet");
    QTest::newRow("AddCabinet") << "AddCabinet" << QByteArray("/dc-api/add-cabinet");
}

void TestDiscCabinetSdk::carryingOperations()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, path);
    using Carrier = int (QDiscCabinetSdk::*)(const QString&, QString&);
    const QMap<QString, Carrier> carriers{{"PutIntoDisc", &QDiscCabinetSdk::PutIntoDisc},
                                          {"QueryDisc", &QDiscCabinetSdk::QueryDisc},
                                          {"LendAndRevertDisc", &QDiscCabinetSdk::LendAndRevertDisc},
                                          {"SysSetting", &QDiscCabinetSdk::SysSetting},
                                          {"ModifyUser", &QDiscCabinetSdk::ModifyUser},
                                          {"TestCabinet", &QDiscCabinetSdk::TestCabinet},
                                          {"AddCabinet", &QDiscCabinetSdk::AddCabinet}};
    const Carrier carrier = carriers.value(operation);
    // value() gives a null pointer for a name missing from the map, which fails here.
    QVERIFY(carrier);

    // The caller's text goes out untouched and the reply comes back as it is,
    // even one that reports a failure.
    const QString request = QStringLiteral("{\n    \"user\": \"😀 %1\"\n}\n").arg(operation);
    // Only the row's own path answers, and every other path closes. A request sent to the wrong
    // path therefore yields an empty reply and fails the next check.
    m_server.setScript(path, ScriptedServer::reply("{\"error_code\":5,\"error_msg\":\"无\"}"));
    m_server.setDefault(ScriptedServer::closing());
    QString reply = QStringLiteral("stale");
    // The result is 0 even though the reply reports error_code 5. The reply is handed back
    // untouched.
    QCOMPARE((m_pSdk->*carrier)(request, reply), 0);
    QCOMPARE(reply, QStringLiteral("{\"error_code\":5,\"error_msg\":\"无\"}"));
    QCOMPARE(m_server.lastRequest().path, path);
    QCOMPARE(m_server.lastRequest().body, request.toUtf8());

    // A transport failure still returns 0 and hands back an empty text.
    m_server.setScript(path, ScriptedServer::closing());
    QCOMPARE((m_pSdk->*carrier)(request, reply), 0);
    QVERIFY(reply.isEmpty());
}

void TestDiscCabinetSdk::replyCheck_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<ScriptedServer::Script>("script");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("logged"); // the one error record, or empty for none

    // One reply case, shared by every operation in the table below. code is the error number the
    // record must show.
    struct Reply
    {
        const char* tag;
        ScriptedServer::Script script;
        ReplyKind kind;
        int code; // error_code as logged
    };
    // "trailing garbage" and "no reply" fail to parse; "error as text" counts as code 7; "error
    // not integral" (0.5) logs -1. "status as text" is not status 1. A NUL after the JSON cuts the
    // text, so only {"status":1} is parsed.
    const QList<Reply> replies{
        {"not JSON", ScriptedServer::reply("not json"), KindParse, 0},
        {"trailing garbage", ScriptedServer::reply("{\"error_code\":0} x"), KindParse, 0},
        {"no reply", ScriptedServer::closing(), KindParse, 0},
        {"empty object", ScriptedServer::reply("{}"), KindEmptyObject, 0},
        {"array", ScriptedServer::reply("[{\"error_code\":0,\"status\":1}]"), KindEmptyObject, 0},
        {"empty array", ScriptedServer::reply(" [ ] "), KindEmptyObject, 0},
        {"error 3", ScriptedServer::reply("{\"error_code\":3,\"error_msg\":\"busy\",\"status\":1}"),
         KindErrorCode, 3},
        {"error as text", ScriptedServer::reply("{\"error_code\":\"7\",\"status\":1}"), KindErrorCode, 7},
        {"error not integral", ScriptedServer::reply("{\"error_code\":0.5,\"status\":1}"), KindErrorCode, -1},
        {"accepted", ScriptedServer::reply("{\"error_code\":0}"), KindNoStatus, 0},
        {"status 1", ScriptedServer::reply("{\"error_code\":0,\"status\":1}"), KindStatusDone, 0},
        {"no error_code", ScriptedServer::reply("{\"status\":1}"), KindStatusDone, 0},
        {"null error_code", ScriptedServer::reply("{\"error_code\":null,\"status\":1}"), KindStatusDone, 0},
        {"NUL after JSON", ScriptedServer::reply(QByteArray("{\"status\":1}\0{oops", 18)), KindStatusDone, 0},
        {"status 2", ScriptedServer::reply("{\"error_code\":0,\"status\":2}"), KindStatusOther, 0},
        {"status as text", ScriptedServer::reply("{\"error_code\":0,\"status\":\"1\"}"), KindStatusOther, 0},
    };
    // Operations whose success also needs status 1.
    const QStringList statusOps{"Connect", "Disconnect", "Query", "DisconnectV2", "QueryPosition"};
    // Each operation is crossed with each reply, giving 11 × 16 rows.
    const QStringList operations{
        "Login",        "GetDiscCabinetInfo", "Connect",  "Disconnect",   "Query",       "QueryV2",
        "DisconnectV2", "QueryPosition",      "CancelOp", "ForceAddDisc", "OperatorUser"};

    for (const QString& op : operations) {
        for (const Reply& r : replies) {
            // Worked example: "accepted" (KindNoStatus) expects true for Login, which needs no
            // status, and false for Connect, which also needs status 1.
            bool expected = false;
            if (r.kind == KindStatusDone)
                expected = true;
            else if (r.kind == KindNoStatus || r.kind == KindStatusOther)
                expected = !statusOps.contains(op);

            QString text;
            // The logged text is the body up to its first NUL. The closing script sends no body,
            // so its text stays empty.
            if (r.script.action == ScriptedServer::Answer) {
                const int nul = r.script.body.indexOf('\0');
                text = QString::fromUtf8(nul < 0 ? r.script.body : r.script.body.left(nul));
            }
            QString logged;
            // GetDiscCabinetInfo logs "JSON parse failed, reslut:" plus the text for parse,
            // empty-object and error-code cases. The others log "reslut:" only when parsing fails,
            // and "nErrorCode:N" for an error code, except Login and Connect, which log nothing
            // there.
            if (op == QLatin1String("GetDiscCabinetInfo")) {
                if (r.kind == KindParse || r.kind == KindEmptyObject || r.kind == KindErrorCode)
                    logged = QStringLiteral("JSON parse failed, reslut:") + text;
            } else if (r.kind == KindParse) {
                logged = QStringLiteral("reslut:") + text;
            } else if (r.kind == KindErrorCode && op != QLatin1String("Login") &&
                       op != QLatin1String("Connect")) {
                logged = QStringLiteral("nErrorCode:%1").arg(r.code);
            }
            // Row names read like "Connect: status 2".
            QTest::addRow("%s: %s", qPrintable(op), r.tag) << op << r.script << expected << logged;
        }
    }
}

void TestDiscCabinetSdk::replyCheck()
{
    QFETCH(QString, operation);
    QFETCH(ScriptedServer::Script, script);
    QFETCH(bool, expected);
    QFETCH(QString, logged);

    m_server.setDefault(script);
    QCOMPARE(runOperation(operation), expected);
    // The network layer itself sends once more when the peer hangs up unanswered.
    if (script.action == ScriptedServer::Answer)
        QCOMPARE(m_server.requests().size(), 1);
    const QStringList errors = sdkErrors(operation);
    // An operation may log at most the one expected record. An empty logged text means no record
    // at all.
    if (logged.isEmpty())
        QCOMPARE(errors, QStringList());
    else
        QCOMPARE(errors, QStringList{logged});
}

void TestDiscCabinetSdk::requestBodies_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QJsonObject>("body"); // empty object: the request body is empty

    QTest::newRow("Login") << "Login" << QByteArray("/dc-api/login")
                           << QJsonObject{{"user_name", "admin"}, {"password", "admin"}};
    // The token is the "tok-1" set in init().
    QTest::newRow("GetDiscCabinetInfo")
        << "GetDiscCabinetInfo" << QByteArray("/dc-api/get-slots") << QJsonObject{{"token", "tok-1"}};
    // A default _DEVICE_INFO_ sends empty names and zeros. connect_modify is absent here, but
    // present when bConnectModify is set, as connectCopiesReply expects.
    QTest::newRow("Connect") << "Connect" << QByteArray("/dc-api/connect")
                             << QJsonObject{{"connect_name", ""},    {"connect_type", 0},
                                            {"connect_operator", 0}, {"cabinet_id", 0},
                                            {"connect_guid", ""},    {"user_name", kUser}};
    // These three send an empty request body.
    QTest::newRow("Disconnect") << "Disconnect" << QByteArray("/dc-api/disconnect") << QJsonObject();
    QTest::newRow("Query") << "Query" << QByteArray("/dc-api/query-connect-status") << QJsonObject();
    QTest::newRow("QueryV2") << "QueryV2" << QByteArray("/dc-api/query-connect-status-v2") << QJsonObject();
    QTest::newRow("DisconnectV2") << "DisconnectV2" << QByteArray("/dc-api/disconnect-v2")
                                  << QJsonObject{{"connect_guid", "guid-1"}, {"user_name", kUser}};
    QTest::newRow("QueryPosition") << "QueryPosition" << QByteArray("/dc-api/query-disc-group")
                                   << QJsonObject{{"groupId", "g-1"}};
    QTest::newRow("CancelOp") << "CancelOp" << QByteArray("/dc-api/cancel-oper")
                              << QJsonObject{{"group_id", "g-1"}, {"user", kUser}};
    QTest::newRow("ForceAddDisc") << "ForceAddDisc" << QByteArray("/dc-api/force-add-disc")
                                  << QJsonObject{{"group_id", "g-1"}, {"user", kUser}};
    // OP_USER_ADD sends operator_type 1. Modify sends 0 (operatorUserRefill) and delete sends 2
    // (operatorUserFailureKeepsAccount).
    QTest::newRow("OperatorUser") << "OperatorUser" << QByteArray("/dc-api/modify-user")
                                  << QJsonObject{{"token", "tok-1"},
                                                 {"operator_type", 1},
                                                 {"user_name", "u"},
                                                 {"password", "cA=="},
                                                 {"type", 0}};
}

void TestDiscCabinetSdk::requestBodies()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, path);
    QFETCH(QJsonObject, body);

    // The result is ignored, since only the outgoing request matters. init() has the server answer
    // "{}".
    runOperation(operation);
    QCOMPARE(m_server.requests().size(), 1);
    const ScriptedServer::Request request = m_server.lastRequest();
    QCOMPARE(request.path, path);
    if (body.isEmpty()) {
        QCOMPARE(request.body, QByteArray());
        return;
    }
    QCOMPARE(parseObject(request.body), body);
    // GetDiscCabinetInfo sends compact JSON, while the other operations with a body send the
    // indented form.
    if (operation == QLatin1String("GetDiscCabinetInfo"))
        QCOMPARE(request.body, QByteArray("{\"token\":\"tok-1\"}"));
    else
        QVERIFY2(request.body.startsWith("{\n    \""), request.body.constData()); // indented form
}

void TestDiscCabinetSdk::userNameWithoutCurrentUser()
{
    // Before the user manager knows who logged in, the commands name the
    // user of the last successful login instead of failing on no user.
    m_server.setDefault(ScriptedServer::reply("{\"error_code\":0,\"token\":\"T\"}"));
    // The successful login records 张三 as the user of the last login.
    QVERIFY(m_pSdk->Login(QStringLiteral("张三"), QStringLiteral("pw")));
    // The unknown name is refused, so the current user no longer names a known user.
    QVERIFY(!QUserMgr::Instance()->setCurUser(QStringLiteral("no such user")));
    const QStringList operations{"Connect", "DisconnectV2", "CancelOp", "ForceAddDisc"};
    for (const QString& op : operations) {
        runOperation(op);
        const QJsonObject sent = parseObject(m_server.lastRequest().body);
        // CancelOp and ForceAddDisc use the key "user", while Connect and DisconnectV2 use
        // "user_name", as in requestBodies.
        const QString key =
            sent.contains(QStringLiteral("user")) ? QStringLiteral("user") : QStringLiteral("user_name");
        QCOMPARE(sent.value(key).toString(), QStringLiteral("张三"));
    }
}

void TestDiscCabinetSdk::loginKeepsStateOnFailure()
{
    const QString user = QStringLiteral("光盘组 '测试' \"双引号\"");
    // "%1 %2" checks that nothing is substituted into the password, and the backslash and tab
    // check JSON escaping.
    const QString password = QStringLiteral("%1 %2 \\ tab\there 😀");

    m_server.setDefault(ScriptedServer::reply("{\"error_code\":0,\"token\":\"T-42\"}"));
    QVERIFY(m_pSdk->Login(user, password));
    QCOMPARE(parseObject(m_server.lastRequest().body),
             (QJsonObject{{"user_name", user}, {"password", password}}));
    QCOMPARE(m_pSdk->m_strToken, QStringLiteral("T-42"));
    QCOMPARE(m_pSdk->m_strUserName, user);
    QCOMPARE(m_pSdk->m_strPassword, password);

    // A refusal with error_code 3 must not take the token it carries.
    m_server.setDefault(ScriptedServer::reply("{\"error_code\":3,\"token\":\"T-43\"}"));
    QVERIFY(!m_pSdk->Login(QStringLiteral("other"), QStringLiteral("x")));
    // A silent server with a 200 ms time-out shows a transport failure also keeps token, user name
    // and password.
    m_server.setDefault(ScriptedServer::silent());
    m_pSdk->SetTimeoutMs(200);
    QVERIFY(!m_pSdk->Login(QStringLiteral("other"), QStringLiteral("x")));
    QCOMPARE(m_pSdk->m_strToken, QStringLiteral("T-42"));
    QCOMPARE(m_pSdk->m_strUserName, user);
    QCOMPARE(m_pSdk->m_strPassword, password);

    // Accepted without a token: logged in with an empty one.
    m_pSdk->SetTimeoutMs(10000);
    m_server.setDefault(ScriptedServer::reply("{\"error_code\":0}"));
    QVERIFY(m_pSdk->Login(QStringLiteral("admin"), QStringLiteral("admin")));
    QCOMPARE(m_pSdk->m_strToken, QString());
    QCOMPARE(m_pSdk->m_strUserName, QStringLiteral("admin"));
}

void TestDiscCabinetSdk::getDiscCabinetInfo()
{
    int total = -1;
    int used = -1;
    m_server.setDefault(ScriptedServer::reply("{\"error_code\":0,\"total\":120,\"used\":37}"));
    QCOMPARE(m_pSdk->GetDiscCabinetInfo(total, used), 0);
    QCOMPARE(total, 120);
    QCOMPARE(used, 37);

    // A missing "total" sets the count to 0, while "used" is taken.
    m_server.setDefault(ScriptedServer::reply("{\"error_code\":0,\"used\":5}"));
    QCOMPARE(m_pSdk->GetDiscCabinetInfo(total, used), 0);
    QCOMPARE(total, 0);
    QCOMPARE(used, 5);

    // Service down: failure, counts untouched.
    total = 11;
    used = 12;
    m_server.setDefault(ScriptedServer::closing());
    // A failure returns 1 and leaves both counts at their preset 11 and 12.
    QCOMPARE(m_pSdk->GetDiscCabinetInfo(total, used), 1);
    QCOMPARE(total, 11);
    QCOMPARE(used, 12);

    // A token with quotes and backslashes still makes one valid JSON text.
    m_pSdk->m_strToken = QStringLiteral("a\"b\\c\"}");
    m_server.setDefault(ScriptedServer::reply("{\"error_code\":0}"));
    QCOMPARE(m_pSdk->GetDiscCabinetInfo(total, used), 0);
    QCOMPARE(parseObject(m_server.lastRequest().body).value("token").toString(),
             QStringLiteral("a\"b\\c\"}"));
}

void TestDiscCabinetSdk::connectCopiesReply()
{
    _DEVICE_INFO_ device;
    device.strConnectName = QStringLiteral("192.168.1.20");
    device.nConnectOperator = 3;
    device.nConnectType = 1;
    device.nCabinetId = 2;
    device.strConnectGuid = QStringLiteral("guid-old");
    // Setting bConnectModify adds "connect_modify": true to the body.
    device.bConnectModify = true;

    m_server.setDefault(ScriptedServer::reply(
        QStringLiteral("{\"error_code\":0,\"status\":1,\"connect_name\":\"机柜 Ünï\",\"cabinet_id\":4,"
                       "\"connect_guid\":\"guid-new\",\"communcation_type\":2}")
            .toUtf8()));
    QVERIFY(m_pSdk->Connect(device));
    QCOMPARE(parseObject(m_server.lastRequest().body), (QJsonObject{{"connect_name", "192.168.1.20"},
                                                                    {"connect_type", 1},
                                                                    {"connect_operator", 3},
                                                                    {"cabinet_id", 2},
                                                                    {"connect_guid", "guid-old"},
                                                                    {"user_name", kUser},
                                                                    {"connect_modify", true}}));
    // Text outside Latin-1 comes back intact.
    QCOMPARE(device.strConnectName, QStringLiteral("机柜 Ünï"));
    QCOMPARE(device.nCabinetId, 4);
    QCOMPARE(device.strConnectGuid, QStringLiteral("guid-new"));
    // The reply's "communcation_type" key fills nConnectType, here 2.
    QCOMPARE(device.nConnectType, 2);
    // The reply has no operator, so nConnectOperator keeps 3.
    QCOMPARE(device.nConnectOperator, 3);

    // Not connected: false, yet the reply's fields are taken; absent ones stay.
    m_server.setDefault(ScriptedServer::reply("{\"error_code\":0,\"status\":0,\"cabinet_id\":7}"));
    // Status 0 makes Connect return false, yet cabinet_id 7 is still copied.
    QVERIFY(!m_pSdk->Connect(device));
    QCOMPARE(device.nCabinetId, 7);
    QCOMPARE(device.strConnectName, QStringLiteral("机柜 Ünï"));
    QCOMPARE(device.strConnectGuid, QStringLiteral("guid-new"));

    // A refused command changes nothing.
    m_server.setDefault(ScriptedServer::reply("{\"error_code\":9,\"status\":1,\"cabinet_id\":8}"));
    QVERIFY(!m_pSdk->Connect(device));
    QCOMPARE(device.nCabinetId, 7);
}

void TestDiscCabinetSdk::queryCopiesAndQueryV2Replaces()
{
    _DEVICE_INFO_ device;
    device.nCabinetId = 5;
    m_server.setDefault(ScriptedServer::reply(
        "{\"error_code\":0,\"status\":1,\"connect_name\":\"10.0.0.9\",\"connect_type\":3}"));
    // Query copies connect_name and connect_type. cabinet_id is absent from the reply, so it stays
    // 5.
    QVERIFY(m_pSdk->Query(device));
    QCOMPARE(device.strConnectName, QStringLiteral("10.0.0.9"));
    QCOMPARE(device.nConnectType, 3);
    QCOMPARE(device.nCabinetId, 5);

    const QByteArray reply = "{\"error_code\":0,\"devices\":[{\"connect_name\":\"10.0.0.9\",\"connect_guid\":"
                             "\"g\",\"cabinet_id\":1,\"communcation_type\":0,\"total_count\":120,"
                             "\"used_count\":3,\"status\":1}]}";
    m_server.setDefault(ScriptedServer::reply(reply));
    // Prefilled, so the check shows the list is replaced and not appended to.
    QJsonArray devices{1, 2, 3};
    QVERIFY(m_pSdk->QueryV2(devices));
    QCOMPARE(devices, parseObject(reply).value("devices").toArray());

    // No "devices": success with an empty list, not the old one.
    m_server.setDefault(ScriptedServer::reply("{\"error_code\":0}"));
    QVERIFY(m_pSdk->QueryV2(devices));
    QCOMPARE(devices, QJsonArray());

    // Failure leaves the list as it was.
    devices = QJsonArray{1};
    m_server.setDefault(ScriptedServer::reply("{\"error_code\":1,\"devices\":[]}"));
    QVERIFY(!m_pSdk->QueryV2(devices));
    QCOMPARE(devices, QJsonArray{1});
}

void TestDiscCabinetSdk::operatorUserRefill_data()
{
    QTest::addColumn<QByteArray>("replyPassword"); // JSON value text, empty for none
    QTest::addColumn<QString>("expected");

    const QString plain = QStringLiteral("密码 ß 😀 ' \"");
    // The reply carries the Base64 of the UTF-8 bytes, and the account gets the decoded text back.
    QTest::newRow("Base64 of UTF-8") << QByteArray("\"" + plain.toUtf8().toBase64() + "\"") << plain;
    QTest::newRow("empty") << QByteArray("\"\"") << QString();
    QTest::newRow("absent") << QByteArray() << QString();
    // The decoder skips what is not Base64.
    QTest::newRow("not Base64") << QByteArray("\"YW!!Jj\"") << QStringLiteral("abc");
    // The decoded bytes are "ab\0cd". The text stops at the NUL, giving "ab".
    QTest::newRow("NUL inside") << QByteArray("\"" + QByteArray("ab\0cd", 5).toBase64() + "\"")
                                << QStringLiteral("ab");
}

void TestDiscCabinetSdk::operatorUserRefill()
{
    QFETCH(QByteArray, replyPassword);
    QFETCH(QString, expected);

    const QString name = QStringLiteral("光盘组 '测试'");
    // The reply always names the user and type 1. The password field is added only when the row
    // gives one.
    QByteArray reply = "{\"error_code\":0,\"user_name\":\"" + name.toUtf8() + "\",\"type\":1";
    if (!replyPassword.isEmpty())
        reply += ",\"password\":" + replyPassword;
    reply += "}";
    m_server.setDefault(ScriptedServer::reply(reply));

    _CLIENT_USER_CFG account{QStringLiteral("x"), QStringLiteral("pässwörd 密"), 0};
    QVERIFY(m_pSdk->OperatorUser(OP_USER_MODIFY, account));
    const QJsonObject sent = parseObject(m_server.lastRequest().body);
    // OP_USER_MODIFY goes out as operator_type 0.
    QCOMPARE(sent.value("operator_type").toInt(-1), 0);
    // The outgoing password is the Base64 of the UTF-8 text, so non-Latin characters survive.
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(sent.value("password").toString().toLatin1())),
             QStringLiteral("pässwörd 密"));
    QCOMPARE(account.strUserName, name);
    QCOMPARE(account.strPassword, expected);
    QCOMPARE(account.nType, 1);
}

void TestDiscCabinetSdk::operatorUserFailureKeepsAccount()
{
    const _CLIENT_USER_CFG before{QStringLiteral("张三"), QStringLiteral("pw"), 1};
    // The three failures are a refusal with error_code 2, a cut-off JSON text and a closed
    // connection. None may change the account.
    const QList<ScriptedServer::Script> failures{
        ScriptedServer::reply("{\"error_code\":2,\"user_name\":\"x\",\"password\":\"eA==\",\"type\":0}"),
        ScriptedServer::reply("{\"user_name\":\"x\""), ScriptedServer::closing()};
    for (const ScriptedServer::Script& script : failures) {
        m_server.setDefault(script);
        _CLIENT_USER_CFG account = before;
        QVERIFY(!m_pSdk->OperatorUser(OP_USER_DELETE, account));
        QCOMPARE(account.strUserName, before.strUserName);
        QCOMPARE(account.strPassword, before.strPassword);
        QCOMPARE(account.nType, before.nType);
    }
    // The last request was sent for OP_USER_DELETE, which goes out as operator_type 2.
    QCOMPARE(parseObject(m_server.lastRequest().body).value("operator_type").toInt(-1), 2);
}

QTEST_GUILESS_MAIN(TestDiscCabinetSdk)
#include "tst_disccabinetsdk.moc"
