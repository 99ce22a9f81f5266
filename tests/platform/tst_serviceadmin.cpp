// Administration through the cabinet service stand-in: user accounts,
// cabinet connections, system settings and the cascade.

#include "DbRows.h"
#include "ServiceProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <signal.h>

// QtTest runs these private slots in the order they are declared, all against the one service in
// m_svc, so each slot inherits the database that earlier slots left behind. Counts such as
// LogCount or the slot totals depend on that order. Slots that need a clean database or a restart
// start their own CServiceProcess and leave m_svc alone.
class TestServiceAdmin : public QObject
{
    Q_OBJECT

private:
    // The shared service, started once in initTestCase. Users, connections, cascade members and
    // log rows added by one slot stay visible to every later slot.
    CServiceProcess m_svc;
    // Token from the default Login; every call that needs the administrator passes it.
    QString m_strAdmin;

    // Encodes the UTF-8 bytes of the text as base64 and returns that as a Latin-1 string, which is
    // the form modify-user accepts for passwords. For example, "admin" becomes "YWRtaW4=".
    // passwordMustBeBase64 shows that plain text is refused.
    static QString B64(const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

    // Sends one modify-user request. In these tests, operatorType 1 adds an account, 0 changes an
    // existing one and 2 deletes it; 3 is refused with error 11. type is the account type, 1 for
    // the administrator seen in the seed and 0 for the other account.
    QJsonObject User(const QString& token, int operatorType, const QString& name, const QString& password,
                     int type)
    {
        return m_svc.Call("/dc-api/modify-user", {{"token", token},
                                                  {"operator_type", operatorType},
                                                  {"user_name", name},
                                                  {"password", B64(password)},
                                                  {"type", type}});
    }

    // Reads the database file directly instead of going through the API. Counts are cumulative
    // over the shared database, so an expectation of 1 also asserts that no earlier slot wrote
    // that type.
    int LogCount(int type) const
    {
        return DbValue(m_svc.DbPath(), "SELECT COUNT(*) FROM sys_log WHERE type=?", {type}).toInt();
    }

    // Scans the "devices" array for the first entry whose connect_guid matches. It returns an
    // empty object when none matches, so a caller can test isEmpty() or read a default status.
    static QJsonObject Device(const QJsonObject& reply, const QString& guid)
    {
        const QJsonArray devices = reply.value("devices").toArray();
        for (const QJsonValue& device : devices) {
            if (device.toObject().value("connect_guid").toString() == guid)
                return device.toObject();
        }
        return QJsonObject();
    }

    // Builds a /dc-api/connect body with connect_type 1 and user "admin", and no token. An empty
    // guid without modify asks for a new connection, while modify with an existing guid edits that
    // one. connectOperator 2 is what connections() uses for a link test that stores nothing.
    QJsonObject Connect(const QString& name, int cabinetId, const QString& guid = QString(),
                        bool modify = false, int connectOperator = 0)
    {
        QJsonObject body{
            {"connect_name", name},    {"connect_type", 1},    {"connect_operator", connectOperator},
            {"cabinet_id", cabinetId}, {"connect_guid", guid}, {"user_name", "admin"}};
        // The key is added only when modifying, so a plain connect carries no connect_modify at
        // all.
        if (modify)
            body.insert("connect_modify", true);
        return m_svc.Call("/dc-api/connect", body);
    }

private slots:
    // If the login is empty, the test fails here once rather than as an authorisation error in
    // every later slot that uses m_strAdmin.
    void initTestCase()
    {
        QVERIFY(m_svc.Start({"--complete-after", "0"}));
        m_strAdmin = m_svc.Login();
        QVERIFY(!m_strAdmin.isEmpty());
    }

    // Runs first after initTestCase, while the database still holds only what the service seeded.
    // It checks two accounts, every package type, the default settings, a single cascade member
    // together with its slot rows, and the templates.
    void seededInstallation()
    {
        // Ordering by name puts "admin" at index 0 ahead of the second account.
        const auto users = DbRows(m_svc.DbPath(), "SELECT * FROM user ORDER BY name");
        QCOMPARE(users.size(), 2);
        QCOMPARE(users[0]["name"].toString(), QStringLiteral("admin"));
        QCOMPARE(users[0]["type"].toInt(), 1);
        // Passwords are stored base64-encoded, so decoding the stored text gives back the plain
        // password.
        QCOMPARE(QByteArray::fromBase64(users[0]["password"].toByteArray()), QByteArray("admin"));
        QCOMPARE(users[1]["type"].toInt(), 0);
        QCOMPARE(QByteArray::fromBase64(users[1]["password"].toByteArray()), QByteArray("123456"));

        const QJsonObject dst =
            QJsonDocument::fromJson(
                DbValue(m_svc.DbPath(), "SELECT value FROM sys_config WHERE name='dst_config'").toByteArray())
                .object();
        // Each listed package type must exist in dst_config with positive counts. A missing key
        // reads as 0 and fails, and the key is printed as the failure message.
        for (const char* key :
             {"disc_box_1", "disc_box_2", "disc_box_thin", "kraft_paper_bag", "portfolio_bag"}) {
            const QJsonObject type = dst.value(QLatin1String(key)).toObject();
            QVERIFY2(type.value("disc_count").toInt() > 0 && type.value("per_slot_count").toInt() > 0, key);
        }
        const QJsonObject sys =
            QJsonDocument::fromJson(
                DbValue(m_svc.DbPath(), "SELECT value FROM sys_config WHERE name='sys_config'").toByteArray())
                .object();
        QCOMPARE(sys.value("backup_time").toString(), QStringLiteral("00:30"));
        QCOMPARE(sys.value("package_type").toString(), QStringLiteral("disc_box_1"));
        const QJsonArray cascade =
            QJsonDocument::fromJson(
                DbValue(m_svc.DbPath(), "SELECT value FROM sys_config WHERE name='dc_config'").toByteArray())
                .object()
                .value("disccabinet")
                .toArray();
        QCOMPARE(cascade.size(), 1);
        const QJsonObject member = cascade.first().toObject();
        // A member without sub-columns, or with 0, counts as one per column through qMax. For
        // example, 4 layers, 5 columns and 2 sub-columns give 4*5*2 = 40, which is the geometry
        // cascade() adds later.
        const int slotsExpected = member.value("layers").toInt() * member.value("columns").toInt() *
                                  qMax(1, member.value("sub_columns").toInt());
        // Slot rows are tied to a connection by cabinet.cabinet_guid =
        // cabinet_connect.connect_guid, and only the live connection of cabinet 1 is counted.
        QCOMPARE(DbValue(m_svc.DbPath(),
                         "SELECT COUNT(*) FROM cabinet c JOIN cabinet_connect k ON "
                         "k.connect_guid = c.cabinet_guid WHERE k.is_del=0 AND k.cabinet_id=1")
                     .toInt(),
                 slotsExpected);
        // Exactly one of the two seeded templates is of type 2 and is flagged as naming the group.
        const auto templates =
            DbRows(m_svc.DbPath(), "SELECT * FROM keyword_template WHERE type=2 AND disc_group_name=1");
        QCOMPARE(templates.size(), 1);
        QCOMPARE(DbValue(m_svc.DbPath(), "SELECT COUNT(*) FROM keyword_template").toInt(), 2);
    }

    // Uses its own service so that adding "kept" and stopping the process do not disturb m_svc. It
    // then reopens the same file with the bare program, with no seeding flags, to show that a
    // second start keeps the rows.
    void restartKeepsTheDatabase()
    {
        CServiceProcess svc;
        QVERIFY(svc.Start());
        const QString token = svc.Login();
        QVERIFY(svc.Call("/dc-api/modify-user", {{"token", token},
                                                 {"operator_type", 1},
                                                 {"user_name", "kept"},
                                                 {"password", B64("pw")},
                                                 {"type", 0}})
                    .value("error_code")
                    .toInt(-1) == 0);
        const QString dbPath = svc.DbPath();
        svc.Stop();
        // A second start on the same file neither seeds again nor loses rows.
        QProcess second;
        // waitForReadyRead is used only as a sign that the program is up and has written output
        // before it is asked to stop.
        second.start(CServiceProcess::Program(), {"--port", "0", "--db", dbPath});
        QVERIFY(second.waitForStarted());
        QVERIFY(second.waitForReadyRead(5000));
        ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitCode(), 0);
        // Expects 3 accounts: the two seeded ones plus "kept". A second seeding would add
        // accounts, and losing rows would lower the count. There is still one connection and one
        // type-0 log row after two starts.
        QCOMPARE(DbValue(dbPath, "SELECT COUNT(*) FROM user").toInt(), 3);
        QCOMPARE(DbValue(dbPath, "SELECT COUNT(*) FROM cabinet_connect").toInt(), 1);
        QCOMPARE(DbValue(dbPath, "SELECT COUNT(*) FROM sys_log WHERE type=0").toInt(), 1);
    }

    // The name mixes CJK characters with an apostrophe, and the password has non-ASCII letters and
    // an emoji. Both go through base64, JSON and SQL and must come back byte-for-byte.
    void userAccounts()
    {
        const QString name = QStringLiteral("张三 O'Brien");
        const QString password = QStringLiteral("pässwörd 😀");
        QJsonObject reply = User(m_strAdmin, 1, name, password, 0);
        QCOMPARE(reply.value("error_code").toInt(-1), 0);
        QCOMPARE(reply.value("user_name").toString(), name);
        // The reply echoes the password in base64, and decoding it as UTF-8 must give the original
        // text.
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(reply.value("password").toString().toLatin1())),
                 password);
        QCOMPARE(reply.value("type").toInt(), 0);
        // The column holds the base64 text itself, not the plain password.
        QCOMPARE(DbValue(m_svc.DbPath(), "SELECT password FROM user WHERE name=?", {name}).toString(),
                 B64(password));
        // Adding an existing name again is refused with 7, and the single type-20 row shows that
        // the refused add logged nothing under that type.
        QCOMPARE(User(m_strAdmin, 1, name, "x", 0).value("error_code").toInt(), 7);
        QCOMPARE(LogCount(20), 1);

        // The new account must be able to log in with the password exactly as it was given.
        const QString userToken = m_svc.Login(name, password);
        QVERIFY(!userToken.isEmpty());
        // An operator may change his own password, nothing else.
        QCOMPARE(User(userToken, 0, name, "new", 0).value("error_code").toInt(-1), 0);
        // Once the password has changed, the old one stops working and the new one works.
        QVERIFY(m_svc.Login(name, password).isEmpty());
        QVERIFY(!m_svc.Login(name, "new").isEmpty());
        // Each of these is something an operator may not do and is refused with 5: making himself
        // an administrator, adding an account, changing another account, and deleting one.
        QCOMPARE(User(userToken, 0, name, "new", 1).value("error_code").toInt(), 5);
        QCOMPARE(User(userToken, 1, "another", "pw", 0).value("error_code").toInt(), 5);
        QCOMPARE(User(userToken, 0, "operator", "pw", 0).value("error_code").toInt(), 5);
        QCOMPARE(User(userToken, 2, "operator", "pw", 0).value("error_code").toInt(), 5);

        // The reserved account stays, and stays an administrator.
        QCOMPARE(User(m_strAdmin, 2, "admin", "admin", 1).value("error_code").toInt(), 7);
        // The reserved account can neither be deleted nor downgraded to type 0; both are refused
        // with 7, the same code as the duplicate name.
        QCOMPARE(User(m_strAdmin, 0, "admin", "admin", 0).value("error_code").toInt(), 7);
        // Changing an account that does not exist gives 6, and an unknown operator_type gives 11.
        QCOMPARE(User(m_strAdmin, 0, "nobody", "pw", 0).value("error_code").toInt(), 6);
        QCOMPARE(User(m_strAdmin, 3, name, "pw", 0).value("error_code").toInt(), 11);

        // A delete ignores the password field. The reply still carries the name, and the row is
        // gone.
        reply = User(m_strAdmin, 2, name, "ignored", 0);
        QCOMPARE(reply.value("error_code").toInt(-1), 0);
        QCOMPARE(reply.value("user_name").toString(), name);
        QCOMPARE(DbValue(m_svc.DbPath(), "SELECT COUNT(*) FROM user WHERE name=?", {name}).toInt(), 0);
        // The deleted account's session ends with it.
        QCOMPARE(m_svc.Call("/dc-api/get-slots", {{"token", userToken}}).value("error_code").toInt(), 4);
        // Exactly one type-21 row and one type-22 row are expected after the single accepted
        // change and the single accepted delete above.
        QCOMPARE(LogCount(21), 1);
        QCOMPARE(LogCount(22), 1);
    }

    // Three passwords that cannot be decoded as base64: an empty string, characters outside the
    // alphabet, and non-Latin text.
    void passwordMustBeBase64_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("empty") << "";
        QTest::newRow("not base64") << "***";
        QTest::newRow("non-latin") << "密码";
    }
    // The password is sent raw, without B64, so the service sees the undecodable text. It must
    // answer 11 and create no account.
    void passwordMustBeBase64()
    {
        QFETCH(QString, password);
        const QJsonObject reply = m_svc.Call("/dc-api/modify-user", {{"token", m_strAdmin},
                                                                     {"operator_type", 1},
                                                                     {"user_name", "b64"},
                                                                     {"password", password},
                                                                     {"type", 0}});
        QCOMPARE(reply.value("error_code").toInt(), 11);
        QCOMPARE(DbValue(m_svc.DbPath(), "SELECT COUNT(*) FROM user WHERE name='b64'").toInt(), 0);
    }

    // Records the slot total first, because the shared database already has slots from the seed,
    // and checks at the end that deleting the connection brings the total back to this number.
    void connections()
    {
        const int slotsBefore =
            m_svc.Call("/dc-api/get-slots", {{"token", m_strAdmin}}).value("total").toInt();
        // A test of the link stores nothing.
        QJsonObject reply = Connect("10.0.0.7", 3, QString(), false, 2);
        // With connect_operator 2 the reply still reports status 1, but no row is stored under
        // that address.
        QCOMPARE(reply.value("status").toInt(), 1);
        QCOMPARE(DbValue(m_svc.DbPath(), "SELECT COUNT(*) FROM cabinet_connect WHERE connect_name='10.0.0.7'")
                     .toInt(),
                 0);

        // A real add on cabinet 3. The reply carries a 36-character guid, which is the hyphenated
        // UUID text form, and the service creates 120 slot rows under that guid.
        reply = Connect("10.0.0.7", 3);
        QCOMPARE(reply.value("error_code").toInt(-1), 0);
        QCOMPARE(reply.value("status").toInt(), 1);
        QCOMPARE(reply.value("cabinet_id").toInt(), 3);
        QCOMPARE(reply.value("communcation_type").toInt(), 1);
        const QString guid = reply.value("connect_guid").toString();
        QCOMPARE(guid.size(), 36);
        QCOMPARE(DbValue(m_svc.DbPath(), "SELECT COUNT(*) FROM cabinet WHERE cabinet_guid=? AND cabinet_id=3",
                         {guid})
                     .toInt(),
                 120);
        // get-slots counts the new slots, so the total grows by exactly the 120 rows just created.
        QCOMPARE(m_svc.Call("/dc-api/get-slots", {{"token", m_strAdmin}}).value("total").toInt(),
                 slotsBefore + 120);

        // Address and number are each taken once among live connections.
        QCOMPARE(Connect("10.0.0.7", 4).value("error_code").toInt(), 7);
        // Cabinet number 3 is already taken, this time by a different address. An empty address
        // and cabinet number 0 are refused with 11.
        QCOMPARE(Connect("10.0.0.8", 3).value("error_code").toInt(), 7);
        QCOMPARE(Connect("", 5).value("error_code").toInt(), 11);
        QCOMPARE(Connect("10.0.0.9", 0).value("error_code").toInt(), 11);

        // Editing keeps the same guid and moves both the address and the cabinet number. All 120
        // slot rows now carry cabinet_id 4.
        reply = Connect("10.0.0.8", 4, guid, true);
        QCOMPARE(reply.value("status").toInt(), 1);
        QCOMPARE(reply.value("connect_guid").toString(), guid);
        QCOMPARE(
            DbValue(m_svc.DbPath(), "SELECT connect_name FROM cabinet_connect WHERE connect_guid=?", {guid})
                .toString(),
            QStringLiteral("10.0.0.8"));
        QCOMPARE(DbValue(m_svc.DbPath(), "SELECT COUNT(*) FROM cabinet WHERE cabinet_guid=? AND cabinet_id=4",
                         {guid})
                     .toInt(),
                 120);
        // A modify naming a guid that does not exist is answered with 6.
        QCOMPARE(Connect("10.0.0.8", 4, "no-such-guid", true).value("error_code").toInt(), 6);

        // The status query is sent with an empty body and no token. The edited device shows its
        // new address and number, an online status, and 120 slots of which none are used.
        QJsonObject device = Device(m_svc.Call("/dc-api/query-connect-status-v2", {}), guid);
        QCOMPARE(device.value("connect_name").toString(), QStringLiteral("10.0.0.8"));
        QCOMPARE(device.value("cabinet_id").toInt(), 4);
        QCOMPARE(device.value("status").toInt(), 1);
        QCOMPARE(device.value("total_count").toInt(), 120);
        QCOMPARE(device.value("used_count").toInt(), 0);

        // The delete only sets is_del to 1. The device drops out of the status list, the slot
        // total returns to slotsBefore, and a second delete of the same guid gives 6.
        reply = m_svc.Call("/dc-api/disconnect-v2", {{"connect_guid", guid}, {"user_name", "admin"}});
        QCOMPARE(reply.value("status").toInt(), 1);
        QCOMPARE(DbValue(m_svc.DbPath(), "SELECT is_del FROM cabinet_connect WHERE connect_guid=?", {guid})
                     .toInt(),
                 1);
        QVERIFY(Device(m_svc.Call("/dc-api/query-connect-status-v2", {}), guid).isEmpty());
        QCOMPARE(m_svc.Call("/dc-api/get-slots", {{"token", m_strAdmin}}).value("total").toInt(),
                 slotsBefore);
        QCOMPARE(m_svc.Call("/dc-api/disconnect-v2", {{"connect_guid", guid}}).value("error_code").toInt(),
                 6);
        // The number and address are free again.
        QCOMPARE(Connect("10.0.0.8", 4).value("status").toInt(), 1);
        // The calls above made two accepted new connections, one accepted edit and one accepted
        // delete. The counts 2, 1 and 1 are checked against that sequence, so adding a connection
        // call in this slot changes them.
        QCOMPARE(LogCount(30), 2);
        QCOMPARE(LogCount(31), 1);
        QCOMPARE(LogCount(32), 1);
    }

    // Uses its own service. seed is used as the guid of the seeded connection on cabinet 1, and
    // the reconnect body below repeats that connection's address and number.
    void linkDownStopsOperations()
    {
        CServiceProcess svc;
        QVERIFY(svc.Start({"--complete-after", "0"}));
        const QString token = svc.Login();
        const QString seed = QStringLiteral("7c2f4e10-0d1a-4b6e-9c3a-5e8f1a2b3c01");
        // A put-in of one group into one slot with one disc and no keywords. It is reused
        // unchanged for every add-disc call in this slot.
        const QJsonObject put{
            {"token", token},
            {"group_id", "g"},
            {"group_name", "g"},
            {"group_sn", "1"},
            {"packet_type", "disc_box_1"},
            {"user", "admin"},
            {"slot_count", 1},
            {"merge_position", 0},
            {"discs", QJsonArray{QJsonObject{{"disc_count", 1}, {"keywords", QJsonArray()}}}}};
        // A connection cannot be deleted while the operator works at it.
        QCOMPARE(svc.Call("/dc-api/add-disc", put).value("error_code").toInt(-1), 0);
        // While group "g" is still under way, deleting its connection is refused with 7.
        // cancel-oper then ends the operation so the link can be taken down.
        QCOMPARE(svc.Call("/dc-api/disconnect-v2", {{"connect_guid", seed}}).value("error_code").toInt(), 7);
        QCOMPARE(svc.Call("/dc-api/cancel-oper", {{"group_id", "g"}}).value("error_code").toInt(), 0);

        // The older /dc-api/disconnect endpoint is called with an empty body. Afterwards both
        // status queries report 0 for the seeded device, and a new put-in is refused with 12.
        QCOMPARE(svc.Post("/dc-api/disconnect", QByteArray()).obj.value("status").toInt(), 1);
        QCOMPARE(svc.Post("/dc-api/query-connect-status", QByteArray()).obj.value("status").toInt(), 0);
        QCOMPARE(Device(svc.Post("/dc-api/query-connect-status-v2", QByteArray()).obj, seed)
                     .value("status")
                     .toInt(),
                 0);
        QCOMPARE(svc.Call("/dc-api/add-disc", put).value("error_code").toInt(), 12);

        // Connecting it again brings the link back.
        const QJsonObject reconnect{{"connect_name", "192.168.1.100"},
                                    {"connect_type", 1},
                                    {"connect_operator", 0},
                                    {"cabinet_id", 1},
                                    {"connect_guid", seed},
                                    {"user_name", "admin"},
                                    {"connect_modify", true}};
        // A modify on the same guid brings the link back. The link status returns to 1 and the
        // same put-in is accepted again.
        QCOMPARE(svc.Call("/dc-api/connect", reconnect).value("status").toInt(), 1);
        QCOMPARE(svc.Post("/dc-api/query-connect-status", QByteArray()).obj.value("status").toInt(), 1);
        QCOMPARE(svc.Call("/dc-api/add-disc", put).value("error_code").toInt(-1), 0);
    }

    // Each row changes one field of a body that is otherwise valid. The "accepted" row changes
    // nothing and must succeed, and every other row must be refused with 11.
    void settings_data()
    {
        QTest::addColumn<QJsonObject>("change");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("accepted") << QJsonObject() << 0;
        QTest::newRow("time 24:00") << QJsonObject{{"backup_time", "24:00"}} << 11;
        QTest::newRow("time with seconds") << QJsonObject{{"backup_time", "01:30:00"}} << 11;
        QTest::newRow("unknown package type") << QJsonObject{{"package_type", "crate"}} << 11;
        QTest::newRow("merge 2") << QJsonObject{{"merge_position", 2}} << 11;
        QTest::newRow("negative days") << QJsonObject{{"backup_max_day", -1}} << 11;
    }
    // Takes a snapshot of the stored settings before and after each call. A refused row must leave
    // the stored text byte-for-byte unchanged, and only the accepted row goes on to check the
    // stored fields.
    void settings()
    {
        QFETCH(QJsonObject, change);
        QFETCH(int, errorCode);
        // The directory contains CJK characters and quotes to exercise escaping in both JSON and
        // the stored text.
        const QString dir = QStringLiteral("/media/备份 'O'Brien'");
        QJsonObject body{{"token", m_strAdmin},    {"backup_dir", dir},
                         {"backup_time", "02:45"}, {"backup_max_day", 7},
                         {"user", "admin"},        {"merge_position", 1},
                         {"first_merge_disc", 0},  {"package_type", "kraft_paper_bag"}};
        // insert replaces an existing key, so each data row overrides exactly the one field it
        // names.
        for (auto it = change.begin(); it != change.end(); ++it)
            body.insert(it.key(), it.value());
        const QByteArray before =
            DbValue(m_svc.DbPath(), "SELECT value FROM sys_config WHERE name='sys_config'").toByteArray();
        QCOMPARE(m_svc.Call("/dc-api/config", body).value("error_code").toInt(-1), errorCode);
        const QByteArray after =
            DbValue(m_svc.DbPath(), "SELECT value FROM sys_config WHERE name='sys_config'").toByteArray();
        if (errorCode != 0) {
            QCOMPARE(after, before);
            return;
        }
        const QJsonObject stored = QJsonDocument::fromJson(after).object();
        QCOMPARE(stored.value("backup_dir").toString(), dir);
        QCOMPARE(stored.value("backup_time").toString(), QStringLiteral("02:45"));
        QCOMPARE(stored.value("backup_max_day").toInt(), 7);
        QCOMPARE(stored.value("merge_position").toInt(), 1);
        QCOMPARE(stored.value("first_merge_disc").toInt(), 0);
        QCOMPARE(stored.value("package_type").toString(), QStringLiteral("kraft_paper_bag"));
        // port is not in the request, yet the stored object must carry 80.
        QCOMPARE(stored.value("port").toInt(), 80);
        // Uses at least one rather than exactly one, since only the accepted row reaches this
        // point and the test does not pin down what earlier slots logged.
        QVERIFY(LogCount(40) >= 1);

        // Only an administrator changes the settings.
        body.insert("token", m_svc.Login("operator", "123456"));
        // The seeded second account, "operator" with password 123456, is refused with 5 even
        // though the body is otherwise valid.
        QCOMPARE(m_svc.Call("/dc-api/config", body).value("error_code").toInt(), 5);
    }

    // Asking for cabinet number 2 returns index 1, which is the number minus one. Numbers 0, 9 and
    // -1 return error_code 0 with status 0, so "not found" is reported through status and not as
    // an error.
    void cascade()
    {
        QJsonObject reply = m_svc.Call("/dc-api/test-cabinet", {{"token", m_strAdmin}, {"index", 2}});
        QCOMPARE(reply.value("error_code").toInt(-1), 0);
        QCOMPARE(reply.value("status").toInt(), 1);
        QCOMPARE(reply.value("index").toInt(), 1);
        QVERIFY(reply.value("layers").toInt() > 0 && reply.value("columns").toInt() > 0);
        for (int missing : {0, 9, -1}) {
            reply = m_svc.Call("/dc-api/test-cabinet", {{"token", m_strAdmin}, {"index", missing}});
            QCOMPARE(reply.value("error_code").toInt(-1), 0);
            QCOMPARE(reply.value("status").toInt(), 0);
        }

        // A new member at cascade index 1 with 4 layers, 5 columns and 2 sub-columns.
        const QJsonObject member{{"token", m_strAdmin}, {"index", 1},   {"type", 2},
                                 {"layers", 4},         {"columns", 5}, {"sub_columns", 2}};
        QCOMPARE(m_svc.Call("/dc-api/add-cabinet", member).value("status").toInt(), 1);
        // Adding the same index twice is refused with 7. The operator's attempt uses index 5, so
        // its refusal with 5 comes from the account's rights and not from a duplicate index.
        QCOMPARE(m_svc.Call("/dc-api/add-cabinet", member).value("error_code").toInt(), 7);
        QJsonObject operatorMember = member;
        operatorMember.insert("token", m_svc.Login("operator", "123456"));
        operatorMember.insert("index", 5);
        QCOMPARE(m_svc.Call("/dc-api/add-cabinet", operatorMember).value("error_code").toInt(), 5);
        // The stored cascade now has two members, the seeded one and the new one, which is second
        // in the array.
        const QJsonArray members =
            QJsonDocument::fromJson(
                DbValue(m_svc.DbPath(), "SELECT value FROM sys_config WHERE name='dc_config'").toByteArray())
                .object()
                .value("disccabinet")
                .toArray();
        QCOMPARE(members.size(), 2);
        QCOMPARE(members.at(1).toObject().value("index").toInt(), 1);
        QCOMPARE(members.at(1).toObject().value("layers").toInt(), 4);

        // Cabinet number 2 is cascade index 1: its slots follow that geometry.
        reply = m_svc.Call("/dc-api/test-cabinet", {{"token", m_strAdmin}, {"index", 2}});
        QCOMPARE(reply.value("layers").toInt(), 4);
        QCOMPARE(reply.value("type").toInt(), 2);
        // Connecting cabinet number 2 creates 4*5*2 = 40 slot rows, so the sub-columns of the
        // member at index 1 are counted.
        reply = Connect("10.9.9.2", 2);
        QCOMPARE(reply.value("status").toInt(), 1);
        QCOMPARE(DbValue(m_svc.DbPath(), "SELECT COUNT(*) FROM cabinet WHERE cabinet_guid=?",
                         {reply.value("connect_guid").toString()})
                     .toInt(),
                 4 * 5 * 2);
        // A single type-41 row: the refused duplicate and the refused operator add wrote none.
        QVERIFY(LogCount(41) == 1);
    }
};

// Runs the test with a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(TestServiceAdmin)
#include "tst_serviceadmin.moc"
