// Protocol of the cabinet service stand-in, spoken through a real socket:
// every endpoint with a good request, without the token, with broken bodies,
// missing keys and wrong types.

#include "ServiceProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Tests the request protocol of the cabinet service over a real socket, expecting endpoints to
// reply with HTTP 200 and an error_code. The endpointTable rows describe each endpoint once, and
// Add filters them into the data sets of four tests: a good request, a missing token, broken
// bodies, and missing or mistyped keys. Good requests each start their own CServiceProcess, log
// in, and build the state the row needs with Prepare before filling placeholders with Fill. The
// other checks share one service, m_shared, which initTestCase starts and logs into before any
// other test runs.
const char* const kSeedConnection = "7c2f4e10-0d1a-4b6e-9c3a-5e8f1a2b3c01";

// Parses a JSON literal into an object; text that does not parse, or is not an object, gives an
// empty QJsonObject.
QJsonObject Obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Builds a full add-disc request for one slot. Both the put-in setup and the add-disc table row
// use it, so they stay the same.
QJsonObject PutInBody(const QString& token, const QString& groupId)
{
    QJsonObject body =
        Obj(R"({"group_name": "协议测试", "group_sn": "20240101120000", "packet_type": "disc_box_1",
                               "user": "admin", "slot_count": 1, "merge_position": 0,
                               "discs": [{"disc_count": 2, "keywords": [{"identifier": "task_name", "text": "T"}]}]})");
    // The token goes in as a plain value, so the add-disc row can pass "$TOKEN" here and have Fill
    // replace it later.
    body.insert(QStringLiteral("token"), token);
    body.insert(QStringLiteral("group_id"), groupId);
    return body;
}

} // namespace

// Qt Test driver: data-driven slots take rows from endpointTable, and the other slots each check
// one rule of the service.
class TestServiceRequests : public QObject
{
    Q_OBJECT

private:
    // Puts the placeholders of a request into place.
    static QJsonObject Fill(QJsonObject body, const QString& token, const QString& groupId)
    {
        // Only top-level values are looked at, so a placeholder nested inside "discs" or any other
        // array or object would stay as it is. For example, {"token":"$TOKEN","group_id":"$GROUP"}
        // with token "ab" and group "g-op" becomes {"token":"ab","group_id":"g-op"}.
        for (auto it = body.begin(); it != body.end(); ++it) {
            if (it.value() == QLatin1String("$TOKEN"))
                it.value() = token;
            else if (it.value() == QLatin1String("$GROUP"))
                it.value() = groupId;
        }
        return body;
    }

    // Makes the state a request needs: "op" a put-in under way, "group" a stored group.
    static QString Prepare(CServiceProcess& svc, const QString& token, const QString& setup)
    {
        // An empty setup still gives the non-empty id "g-", so goodRequest's emptiness check
        // passes for rows that need no state.
        const QString groupId = QStringLiteral("g-") + setup;
        if (setup.isEmpty())
            return groupId;
        // Both "op" and "group" first start a put-in under "g-op" or "g-group". Any other
        // error_code, or a reply without one (read as -1), returns an empty id that the caller
        // rejects.
        const QJsonObject put = PutInBody(token, groupId);
        if (svc.Call(QStringLiteral("/dc-api/add-disc"), put).value(QStringLiteral("error_code")).toInt(-1) !=
            0)
            return QString();
        // A stored group also needs the simulated press to report status 2; a plain put-in stays
        // under way.
        if (setup == QLatin1String("group")) {
            const QJsonObject press{{QStringLiteral("group_id"), groupId}, {QStringLiteral("status"), 2}};
            if (svc.Call(QStringLiteral("/sim/press"), press).value(QStringLiteral("status")).toInt() != 2)
                return QString();
        }
        return groupId;
    }

    // Chooses which table rows a data function keeps: every row, only rows that need a token, or
    // only rows with required keys.
    enum ROWS
    {
        ALL_ROWS,
        TOKEN_ROWS,
        KEY_ROWS
    };

    // Filters one row and appends it. The values must follow the column order that endpointTable
    // declares, or QFETCH reads the wrong types.
    static void Add(ROWS rows, const char* name, const QString& path, const QJsonObject& body,
                    bool needsToken, const QString& setup, const QStringList& required,
                    const QStringList& replyKeys, bool judgedByStatus)
    {
        // Token tests are pointless for endpoints that ignore the token, and key tests are
        // pointless with no required keys, so those rows are skipped.
        if ((rows == TOKEN_ROWS && !needsToken) || (rows == KEY_ROWS && required.isEmpty()))
            return;
        QTest::newRow(name) << path << body << needsToken << setup << required << replyKeys << judgedByStatus;
    }

    void endpointTable(ROWS rows = ALL_ROWS)
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("needsToken");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("required");
        QTest::addColumn<QStringList>("replyKeys");
        QTest::addColumn<bool>("judgedByStatus");

        // The disconnect-v2 row sends this fixed connection guid.
        const QString seed = QLatin1String(kSeedConnection);
        Add(rows, "login", "/dc-api/login", Obj(R"({"user_name": "admin", "password": "admin"})"), false, "",
            QStringList{"user_name", "password"}, QStringList{"token"}, false);
        Add(rows, "get-slots", "/dc-api/get-slots", Obj(R"({"token": "$TOKEN"})"), true, "", QStringList{},
            QStringList{"total", "used"}, false);
        Add(rows, "connect", "/dc-api/connect",
            Obj(R"({"connect_name": "10.1.2.3", "connect_type": 1, "connect_operator": 0, "cabinet_id": 2,
                       "connect_guid": "", "user_name": "admin"})"),
            false, "", QStringList{"connect_name", "connect_type", "connect_operator", "cabinet_id"},
            QStringList{"status", "connect_name", "cabinet_id", "connect_guid", "communcation_type"}, true);
        Add(rows, "disconnect", "/dc-api/disconnect", QJsonObject(), false, "", QStringList{},
            QStringList{"status"}, true);
        Add(rows, "query-connect-status", "/dc-api/query-connect-status", QJsonObject(), false, "",
            QStringList{}, QStringList{"status", "connect_name", "connect_type"}, true);
        Add(rows, "query-connect-status-v2", "/dc-api/query-connect-status-v2", QJsonObject(), false, "",
            QStringList{}, QStringList{"devices"}, false);
        Add(rows, "disconnect-v2", "/dc-api/disconnect-v2",
            QJsonObject{{"connect_guid", seed}, {"user_name", "admin"}}, false, "",
            QStringList{"connect_guid"}, QStringList{"status"}, true);
        Add(rows, "query-disc-group", "/dc-api/query-disc-group", Obj(R"({"groupId": "$GROUP"})"), false,
            "group", QStringList{"groupId"}, QStringList{"status"}, true);
        Add(rows, "cancel-oper", "/dc-api/cancel-oper", Obj(R"({"group_id": "$GROUP", "user": "admin"})"),
            false, "op", QStringList{"group_id"}, QStringList{}, false);
        Add(rows, "force-add-disc", "/dc-api/force-add-disc",
            Obj(R"({"group_id": "$GROUP", "user": "admin"})"), false, "op", QStringList{"group_id"},
            QStringList{}, false);
        Add(rows, "modify-user", "/dc-api/modify-user",
            Obj(R"({"token": "$TOKEN", "operator_type": 1, "user_name": "张三", "password": "MTIz", "type": 0})"),
            true, "", QStringList{"operator_type", "user_name", "password", "type"},
            QStringList{"user_name", "password", "type"}, false);
        Add(rows, "add-disc", "/dc-api/add-disc", PutInBody("$TOKEN", "new-group"), true, "",
            QStringList{"group_id", "group_name", "group_sn", "packet_type", "user", "slot_count",
                        "merge_position", "discs"},
            QStringList{"group_id", "pos", "connect_name"}, false);
        Add(rows, "lend-return-disc", "/dc-api/lend-return-disc",
            Obj(R"({"token": "$TOKEN", "group_id": "$GROUP", "operation": 2, "user": "admin", "lend_days": 30})"),
            true, "group", QStringList{"group_id", "operation", "user", "lend_days"},
            QStringList{"group_id", "connect_name"}, false);
        Add(rows, "check-oper", "/dc-api/check-oper",
            Obj(R"({"token": "$TOKEN", "group_id": "$GROUP", "operation": 1})"), true, "op",
            QStringList{"group_id", "operation"}, QStringList{"status"}, true);
        Add(rows, "config", "/dc-api/config",
            Obj(R"({"token": "$TOKEN", "backup_dir": "/tmp/b", "backup_time": "01:30",
                                           "backup_max_day": 10, "user": "admin", "merge_position": 1,
                                           "first_merge_disc": 0, "package_type": "portfolio_bag"})"),
            true, "",
            QStringList{"backup_dir", "backup_time", "backup_max_day", "merge_position", "first_merge_disc",
                        "package_type"},
            QStringList{}, false);
        Add(rows, "test-cabinet", "/dc-api/test-cabinet", Obj(R"({"token": "$TOKEN", "index": 2})"), true, "",
            QStringList{"index"}, QStringList{"frame", "status", "type", "layers", "columns", "sub_columns"},
            true);
        Add(rows, "add-cabinet", "/dc-api/add-cabinet",
            Obj(R"({"token": "$TOKEN", "index": 1, "type": 1, "layers": 4, "columns": 10, "sub_columns": 2})"),
            true, "", QStringList{"index", "type", "layers", "columns", "sub_columns"}, QStringList{"status"},
            true);
    }

    CServiceProcess m_shared;
    QString m_strToken;

private slots:
    void initTestCase()
    {
        // The shared service is started like the per-row services in goodRequest, with
        // "--complete-after" set to "0".
        QVERIFY(m_shared.Start({"--complete-after", "0"}));
        // missingOrMistypedKey reuses this token so that only the key under test is wrong.
        m_strToken = m_shared.Login();
        QVERIFY(!m_strToken.isEmpty());
    }

    void goodRequest_data() { endpointTable(); }
    void goodRequest()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(QString, setup);
        QFETCH(QStringList, replyKeys);
        QFETCH(bool, judgedByStatus);
        // Each request meets a fresh service, so that no row depends on another.
        CServiceProcess svc;
        QVERIFY(svc.Start({"--complete-after", "0"}));
        const QString token = svc.Login();
        // The setup column decides whether $GROUP refers to nothing, a put-in under way, or a
        // stored group.
        const QString groupId = Prepare(svc, token, setup);
        QVERIFY(!groupId.isEmpty());

        // Rows with an empty body post no body at all rather than "{}".
        const QByteArray text =
            body.isEmpty() ? QByteArray() : CServiceProcess::ToJson(Fill(body, token, groupId));
        const CServiceProcess::_REPLY reply = svc.Post(path, text);
        QVERIFY(reply.bTransportOk);
        QCOMPARE(reply.nHttpStatus, 200);
        QVERIFY2(!reply.obj.isEmpty(), reply.body.constData());
        QCOMPARE(reply.obj.value("error_code").toInt(-1), 0);
        QVERIFY(reply.obj.value("error_msg").isString());
        for (const QString& key : qAsConst(replyKeys))
            QVERIFY2(reply.obj.contains(key), qPrintable(key + " missing in " + reply.body));
        // For these endpoints, error_code 0 alone is not enough; status must also be 1.
        if (judgedByStatus)
            QCOMPARE(reply.obj.value("status").toInt(), 1);
    }

    void missingToken_data() { endpointTable(TOKEN_ROWS); }
    void missingToken()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        // The group is filled with "g" and no setup is made, so the token is the only thing
        // checked here.
        QJsonObject without = Fill(body, QString(), QStringLiteral("g"));
        without.remove(QStringLiteral("token"));
        QJsonObject stale = without;
        // A well-formed 32-hex-character token that this service never issued.
        stale.insert(QStringLiteral("token"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        QJsonObject wrongType = without;
        wrongType.insert(QStringLiteral("token"), 12345);
        // Every attempt, whether the token is absent, unknown or a number, must give error_code 4
        // and a message.
        for (const QJsonObject& attempt : {without, stale, wrongType}) {
            const QJsonObject reply = m_shared.Call(path, attempt);
            QCOMPARE(reply.value("error_code").toInt(), 4);
            QVERIFY(!reply.value("error_msg").toString().isEmpty());
        }
    }

    void malformedBody_data() { endpointTable(); }
    void malformedBody()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        // Five bodies: a cut-off object, an array, a bare string, text that is not JSON, and an
        // object followed by an extra brace.
        QList<QByteArray> bodies{"{\"token\": ", "[1, 2, 3]", "\"text\"", "not json at all", "{\"a\":1}}"};
        // Endpoints whose good request has no body take an empty body, so empty and
        // whitespace-only bodies are bad only for the rest.
        if (!body.isEmpty())
            bodies << QByteArray() << QByteArray("  \n");
        for (const QByteArray& bad : qAsConst(bodies)) {
            const CServiceProcess::_REPLY reply = m_shared.Post(path, bad);
            QVERIFY(reply.bTransportOk);
            QCOMPARE(reply.nHttpStatus, 200);
            // The failing body is printed with the reply so the broken row can be seen.
            QVERIFY2(reply.obj.value("error_code").toInt() == 1,
                     qPrintable(QString::fromUtf8(bad) + " -> " + reply.body));
            QVERIFY(!reply.obj.value("error_msg").toString().isEmpty());
        }
    }

    void missingOrMistypedKey_data() { endpointTable(KEY_ROWS); }
    void missingOrMistypedKey()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(QStringList, required);
        // "no-such-group" names nothing stored, yet error_code 2 is still expected. A missing or
        // mistyped key must therefore be reported before the unknown group.
        const QJsonObject filled = Fill(body, m_strToken, QStringLiteral("no-such-group"));
        for (const QString& key : qAsConst(required)) {
            QJsonObject missing = filled;
            missing.remove(key);
            QJsonObject reply = m_shared.Call(path, missing);
            QVERIFY2(reply.value("error_code").toInt() == 2,
                     qPrintable("without " + key + ": " + CServiceProcess::ToJson(reply)));
            // The message must name the missing key.
            QVERIFY(reply.value("error_msg").toString().contains(key));

            // Numbers where texts belong and texts where numbers belong.
            QJsonObject mistyped = filled;
            // Strings become the number 7 and every other value, including arrays such as "discs",
            // becomes the string "7". For example, "index": 2 becomes "index": "7".
            mistyped.insert(key,
                            filled.value(key).isString() ? QJsonValue(7) : QJsonValue(QStringLiteral("7")));
            reply = m_shared.Call(path, mistyped);
            QVERIFY2(reply.value("error_code").toInt() == 2,
                     qPrintable("mistyped " + key + ": " + CServiceProcess::ToJson(reply)));
        }
    }

    void unknownPathIsAnHttpError()
    {
        // Routing is exact: an unknown command, a trailing slash, GET on a POST endpoint and the
        // root each give HTTP 404.
        QCOMPARE(m_shared.Post("/dc-api/no-such-command", "{}").nHttpStatus, 404);
        QCOMPARE(m_shared.Post("/dc-api/login/", "{}").nHttpStatus, 404);
        QCOMPARE(m_shared.Get("/dc-api/login").nHttpStatus, 404);
        QCOMPARE(m_shared.Post("/", "{}").nHttpStatus, 404);
    }

    void oversizedBodyIsRefused()
    {
        CServiceProcess svc;
        // A private service with a 4096-byte body limit; the shared one is left unchanged.
        QVERIFY(svc.Start({"--max-body", "4096"}));
        QJsonObject put = PutInBody(svc.Login(), QStringLiteral("big"));
        // A 5000-character group name alone pushes the JSON body past 4096 bytes.
        put.insert(QStringLiteral("group_name"), QString(5000, QLatin1Char('x')));
        const CServiceProcess::_REPLY reply = svc.Post("/dc-api/add-disc", CServiceProcess::ToJson(put));
        QVERIFY(reply.bTransportOk);
        // A refused body still gets a JSON reply, with error_code 10.
        QCOMPARE(reply.obj.value("error_code").toInt(), 10);
        QVERIFY(!reply.obj.value("error_msg").toString().isEmpty());
        // The service goes on answering afterwards.
        QVERIFY(!svc.Login().isEmpty());
    }

    // Two accounts are accepted; wrong, empty or quoted input must each give error_code 3.
    void loginRules_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("admin") << "admin"
                               << "admin" << 0;
        QTest::newRow("operator") << "operator"
                                  << "123456" << 0;
        QTest::newRow("wrong password") << "admin"
                                        << "Admin" << 3;
        QTest::newRow("empty password") << "admin"
                                        << "" << 3;
        QTest::newRow("unknown user") << "nobody"
                                      << "admin" << 3;
        QTest::newRow("quote in name") << "admin' OR '1'='1"
                                       << "admin" << 3;
        QTest::newRow("quote in password") << "admin"
                                           << "' OR '1'='1" << 3;
    }
    void loginRules()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, errorCode);
        const QJsonObject reply =
            m_shared.Call("/dc-api/login", {{"user_name", user}, {"password", password}});
        QCOMPARE(reply.value("error_code").toInt(-1), errorCode);
        if (errorCode == 0) {
            // A successful login gives a 32-character token.
            QCOMPARE(reply.value("token").toString().size(), 32);
        } else {
            QVERIFY(!reply.value("error_msg").toString().isEmpty());
            // A failed login must not include a token key, not even an empty one.
            QVERIFY(!reply.contains("token"));
        }
    }

    void eachLoginIsItsOwnSession()
    {
        const QString first = m_shared.Login();
        const QString second = m_shared.Login();
        QVERIFY(!first.isEmpty());
        // Two logins by the same user get distinct tokens, and each token works on its own.
        QVERIFY(first != second);
        for (const QString& token : {first, second}) {
            const QJsonObject reply = m_shared.Call("/dc-api/get-slots", {{"token", token}});
            QCOMPARE(reply.value("error_code").toInt(-1), 0);
            // Each token sees the shared service's slot total of 120.
            QCOMPARE(reply.value("total").toInt(), 120);
        }
    }

    void repliesAreAsciiSoEveryDecodingReadsThem()
    {
        // The request has a non-ASCII user name, so the login fails and the reply carries a
        // non-ASCII error message.
        const CServiceProcess::_REPLY reply =
            m_shared.Post("/dc-api/login", R"({"user_name": "光盘 😀", "password": "x"})");
        for (const char c : reply.body)
            QVERIFY2(static_cast<unsigned char>(c) < 0x80, reply.body.constData());
        // Read the way the client reads: as Latin-1, then parsed.
        const QJsonObject obj = QJsonDocument::fromJson(QString::fromUtf8(reply.body).toLatin1()).object();
        // Since the bytes are ASCII, UTF-8 and Latin-1 give the same text, and the JSON parser
        // turns the escapes back into the expected message.
        QCOMPARE(obj.value("error_msg").toString(), QStringLiteral("用户名或密码错误"));
    }
};

// Runs the tests with a QCoreApplication and no GUI. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestServiceRequests)
#include "tst_servicerequests.moc"
