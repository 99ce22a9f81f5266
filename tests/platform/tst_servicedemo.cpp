// The demo a new database gets, and the simulation of one cabinet's link
// going down and up.

#include "DbRows.h"
#include "ServiceProcess.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Returns the local time the given number of days ago, as fixed-width "yyyy-MM-dd hh:mm:ss" text.
// Because the width is fixed, SQL string comparison orders these values the same way as time. A
// negative count gives a future time; Ago(-1) is tomorrow.
QString Ago(qint64 days)
{
    return QDateTime::currentDateTime().addDays(-days).toString("yyyy-MM-dd hh:mm:ss");
}

// Returns the first device whose cabinet_id matches, or an empty object, so reading status with a
// default of -1 shows a missing device.
QJsonObject Device(const QJsonObject& reply, int cabinetId)
{
    const QJsonArray devices = reply.value("devices").toArray();
    for (const QJsonValue& device : devices) {
        if (device.toObject().value("cabinet_id").toInt() == cabinetId)
            return device.toObject();
    }
    return QJsonObject();
}

} // namespace

// Most slots inspect one demo database served by m_demo, with cabinet 4 simulated as offline from
// the start. Slots that take links down or restart the service use their own process.
class TestServiceDemo : public QObject
{
    Q_OBJECT

private:
    CServiceProcess m_demo;
    QString m_strToken;

    // Finds the oldest live group with the given lend_status that has a live position on a slot of
    // the given cabinet. Callers check for an empty result before using it.
    QString GroupIn(const CServiceProcess& svc, int cabinetId, int lendStatus) const
    {
        return DbValue(svc.DbPath(),
                       "SELECT g.group_id FROM disc_group g JOIN cabinet_position p ON p.disc_group_id = "
                       "g.group_id AND p.is_del = 0 JOIN cabinet c ON c.slot_guid = p.slot_guid WHERE "
                       "g.is_del = 0 AND g.lend_status = ? AND c.cabinet_id = ? ORDER BY g.time LIMIT 1",
                       {lendStatus, cabinetId})
            .toString();
    }

    // Sends a lend-return request for one group with a fixed 30-day period. op is passed through
    // as "operation"; these tests use only 2.
    static QJsonObject Lend(const CServiceProcess& svc, const QString& token, const QString& groupId, int op)
    {
        return svc.Call("/dc-api/lend-return-disc", {{"token", token},
                                                     {"group_id", groupId},
                                                     {"operation", op},
                                                     {"user", "admin"},
                                                     {"lend_days", 30}});
    }

    // Turns the simulated link of one cabinet on or off. cabinetControlRefusals covers the
    // malformed bodies.
    static QJsonObject Link(const CServiceProcess& svc, int cabinetId, bool online)
    {
        return svc.Call("/sim/cabinet", {{"cabinet_id", cabinetId}, {"online", online}});
    }

private slots:
    // The demo database starts with cabinet 4 offline.
    void initTestCase()
    {
        QVERIFY(m_demo.Start({"--new-db", "demo", "--offline-cabinet", "4", "--complete-after", "0"}));
        m_strToken = m_demo.Login();
        QVERIFY(!m_strToken.isEmpty());
    }

    // Each row is one SQL count with its bound values and a minimum. Only a lower bound is
    // checked, so a larger demo still passes.
    void demoShowsEveryState_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("binds");
        QTest::addColumn<int>("atLeast");
        // Shared prefix that limits every group count to groups that have not been deleted.
        const QString live = "SELECT COUNT(*) FROM disc_group WHERE is_del=0 AND ";
        QTest::newRow("put in within the log page's month")
            << live + "time >= ?" << QVariantList{Ago(30)} << 5;
        QTest::newRow("put in months ago") << live + "time < ?" << QVariantList{Ago(120)} << 5;
        QTest::newRow("in the cabinet") << live + "lend_status=0" << QVariantList() << 20;
        QTest::newRow("lent within the period")
            << live + "lend_status=1 AND lend_time >= ?" << QVariantList{Ago(30)} << 2;
        // Lent between 40 and 30 days ago, that is, a few days past a 30-day period.
        QTest::newRow("overdue by a few days") << live + "lend_status=1 AND lend_time < ? AND lend_time >= ?"
                                               << QVariantList{Ago(30), Ago(40)} << 1;
        QTest::newRow("overdue by months")
            << live + "lend_status=1 AND lend_time < ?" << QVariantList{Ago(60)} << 1;
        // Compares two stored timestamps as text, which follows time order because of the fixed
        // format.
        QTest::newRow("lent after put in")
            << live + "lend_status=1 AND lend_time > time" << QVariantList() << 3;
        // Groups that have a type-3 log row and are back in the cabinet. DISTINCT makes a group
        // with several such rows count once.
        QTest::newRow("returned") << "SELECT COUNT(DISTINCT g.group_id) FROM disc_group g JOIN sys_log l ON "
                                     "l.group_id = g.group_id "
                                     "AND l.type = 3 WHERE g.is_del=0 AND g.lend_status=0"
                                  << QVariantList() << 1;
        QTest::newRow("deleted with retired positions")
            << "SELECT COUNT(*) FROM disc_group g JOIN cabinet_position p ON p.disc_group_id = g.group_id "
               "WHERE g.is_del=1 AND p.is_del=1"
            << QVariantList() << 1;
        QTest::newRow("deleted, positions left for the repair")
            << "SELECT COUNT(*) FROM disc_group g JOIN cabinet_position p ON p.disc_group_id = g.group_id "
               "WHERE g.is_del=1 AND p.is_del=0"
            << QVariantList() << 1;
        // One row for each is_full value from 0 to 2, counted only on slots of live connections.
        for (int fill = 0; fill <= 2; ++fill)
            QTest::addRow("slots with fill state %d", fill)
                << "SELECT COUNT(*) FROM cabinet c JOIN cabinet_connect k ON k.connect_guid = c.cabinet_guid "
                   "AND k.is_del=0 WHERE c.is_full = ?"
                << QVariantList{fill} << 1;
        QTest::newRow("several live connections")
            << "SELECT COUNT(*) FROM cabinet_connect WHERE is_del=0" << QVariantList() << 3;
        QTest::newRow("a deleted connection")
            << "SELECT COUNT(*) FROM cabinet_connect WHERE is_del=1" << QVariantList() << 1;
        QTest::newRow("groups in the offline cabinet")
            << "SELECT COUNT(*) FROM cabinet WHERE cabinet_id=4 AND putin_disc > 0" << QVariantList() << 1;
        for (int type : {0, 1, 2})
            QTest::addRow("template of type %d", type)
                << "SELECT COUNT(*) FROM keyword_template WHERE type = ?" << QVariantList{type} << 1;
        // Three label and field pairs a row in the put-in dialog: a second row.
        QTest::newRow("templates for two rows")
            << "SELECT COUNT(*) FROM keyword_template" << QVariantList() << 4;
        QTest::newRow("one template names the group")
            << "SELECT COUNT(*) FROM keyword_template WHERE disc_group_name=1" << QVariantList() << 1;
        for (int type : {0, 1, 2, 3, 10, 20, 21, 22, 30, 31, 32, 33, 40, 41})
            QTest::addRow("log type %d", type)
                << "SELECT COUNT(*) FROM sys_log WHERE type = ?" << QVariantList{type} << 1;
        for (int level : {0, 1, 2})
            QTest::addRow("log level %d in the last month", level)
                << "SELECT COUNT(*) FROM sys_log WHERE level = ? AND time >= ?"
                << QVariantList{level, Ago(30)} << 1;
        QTest::newRow("log rows in the last month")
            << "SELECT COUNT(*) FROM sys_log WHERE time >= ?" << QVariantList{Ago(30)} << 60;
        // Turns "no log rows after tomorrow" into 1. For example, 0 rows gives 1 - 0 = 1, which
        // meets atLeast 1, while a single future row gives 0 and fails.
        QTest::newRow("nothing dated in the future")
            << "SELECT 1 - COUNT(*) FROM sys_log WHERE time > ?" << QVariantList{Ago(-1)} << 1;
    }
    void demoShowsEveryState()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, binds);
        QFETCH(int, atLeast);
        // On failure, the actual count is printed next to the row name.
        const int count = DbValue(m_demo.DbPath(), sql, binds).toInt();
        QVERIFY2(count >= atLeast, qPrintable(QString::number(count)));
    }

    // Pairs the i-th cascade member with the i-th live connection in cabinet_id order and expects
    // index + 1 to equal the number. For example, index 0 must match cabinet 1. A connection
    // without a member, or a member without a connection, fails on the size check first.
    void cascadeMatchesTheConnections()
    {
        const QJsonArray cascade =
            QJsonDocument::fromJson(
                DbValue(m_demo.DbPath(), "SELECT value FROM sys_config WHERE name='dc_config'").toByteArray())
                .object()
                .value("disccabinet")
                .toArray();
        const auto connections = DbRows(
            m_demo.DbPath(), "SELECT cabinet_id FROM cabinet_connect WHERE is_del=0 ORDER BY cabinet_id");
        QCOMPARE(cascade.size(), connections.size());
        for (int i = 0; i < cascade.size(); ++i)
            QCOMPARE(cascade.at(i).toObject().value("index").toInt() + 1,
                     connections[i]["cabinet_id"].toInt());
    }

    void logLevelsFollowTheirText()
    {
        // A failure is an error (a refused password only a warning), a
        // cancellation, deletion or lost link a warning, anything else news.
        const auto rows = DbRows(m_demo.DbPath(), "SELECT type, level, des_txt FROM sys_log");
        // At least 600 rows, which is the --log-rows size that demoIsThePopulateGenerator passes.
        QVERIFY(rows.size() >= 600);
        for (const auto& row : rows) {
            const QString text = row["des_txt"].toString();
            // For example, a type-10 row whose text contains the failure word must have level 1,
            // while the same word under any other type requires level 2.
            int expected = 0;
            if (text.contains("失败"))
                expected = row["type"].toInt() == 10 ? 1 : 2;
            else if (text.contains(QRegularExpression("已取消|删除|断开|中断")))
                expected = 1;
            QVERIFY2(row["level"].toInt() == expected, qPrintable(text));
        }
    }

    // Builds a second database with --populate 80, --log-rows 600 and --seed 1 in the service's
    // directory. It then compares every group and slot row with the demo; equal text means the
    // demo came from the same generator with those values.
    void demoIsThePopulateGenerator()
    {
        // The new database's demo is --populate at the demo size and seed.
        const QString db = QDir(m_demo.DirPath()).filePath("populated.db");
        QProcess process;
        process.start(CServiceProcess::Program(),
                      {"--populate", "80", "--log-rows", "600", "--seed", "1", "--db", db});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        // Concatenates the listed columns of every group in group_id order, so any difference in
        // those columns changes the string.
        const QString groups =
            "SELECT group_concat(group_id || name || disc_count || lend_status || is_del, ',') "
            "FROM (SELECT * FROM disc_group ORDER BY group_id)";
        QCOMPARE(DbValue(db, groups).toString(), DbValue(m_demo.DbPath(), groups).toString());
        const QString slotRows =
            "SELECT group_concat(slot_guid || putin_disc, ',') FROM (SELECT * FROM cabinet "
            "ORDER BY slot_guid)";
        QCOMPARE(DbValue(db, slotRows).toString(), DbValue(m_demo.DbPath(), slotRows).toString());
    }

    // Cabinet 4 starts offline while cabinet 1 is online, and a group stored in cabinet 4 cannot
    // be lent (error 12). After its link comes up, the same request is accepted, and cancelling it
    // answers status 4.
    void offlineCabinetOfTheDemo()
    {
        const QJsonObject status = m_demo.Post("/dc-api/query-connect-status-v2", QByteArray()).obj;
        QCOMPARE(Device(status, 4).value("status").toInt(-1), 0);
        QCOMPARE(Device(status, 1).value("status").toInt(), 1);
        const QString group = GroupIn(m_demo, 4, 0);
        QVERIFY(!group.isEmpty());
        QCOMPARE(Lend(m_demo, m_strToken, group, 2).value("error_code").toInt(), 12);

        QCOMPARE(Link(m_demo, 4, true).value("status").toInt(), 1);
        QCOMPARE(Device(m_demo.Post("/dc-api/query-connect-status-v2", QByteArray()).obj, 4)
                     .value("status")
                     .toInt(),
                 1);
        const QJsonObject reply = Lend(m_demo, m_strToken, group, 2);
        QCOMPARE(reply.value("error_code").toInt(-1), 0);
        QCOMPARE(reply.value("status").toInt(), 1);
        QCOMPARE(m_demo.Call("/dc-api/cancel-oper", {{"group_id", group}}).value("status").toInt(), 4);
    }

    void oneCabinetGoesOfflineAndBack()
    {
        CServiceProcess svc;
        QVERIFY(svc.Start({"--complete-after", "0"}));
        const QString token = svc.Login();
        QCOMPARE(svc.Call("/dc-api/connect", {{"connect_name", "10.0.0.2"},
                                              {"connect_type", 1},
                                              {"connect_operator", 0},
                                              {"cabinet_id", 2},
                                              {"connect_guid", ""},
                                              {"user_name", "admin"}})
                     .value("status")
                     .toInt(),
                 1);
        // Captures svc and token by reference. Each call puts one group, under the given id and
        // name, into one slot.
        auto putIn = [&](const QString& groupId) {
            return svc.Call(
                "/dc-api/add-disc",
                {{"token", token},
                 {"group_id", groupId},
                 {"group_name", groupId},
                 {"group_sn", "1"},
                 {"packet_type", "disc_box_1"},
                 {"user", "admin"},
                 {"slot_count", 1},
                 {"merge_position", 0},
                 {"discs", QJsonArray{QJsonObject{{"disc_count", 1}, {"keywords", QJsonArray()}}}}});
        };
        // Returns the status of check-oper, or -1 when the reply has none.
        auto checkOper = [&](const QString& groupId, int op) {
            return svc
                .Call("/dc-api/check-oper", {{"token", token}, {"group_id", groupId}, {"operation", op}})
                .value("status")
                .toInt(-1);
        };
        // A group in cabinet 1, and one put-in still under way there.
        QCOMPARE(putIn("stored").value("pos").toArray().first().toObject().value("cabinet").toInt(), 1);
        // The press with status 2 is sent only for "stored". "waiting" gets no press and stays
        // under way at cabinet 1.
        QCOMPARE(svc.Call("/sim/press", {{"group_id", "stored"}, {"status", 2}}).value("status").toInt(), 2);
        QCOMPARE(putIn("waiting").value("pos").toArray().first().toObject().value("cabinet").toInt(), 1);

        // Taking the link down answers error 0 with status 0.
        const QJsonObject down = Link(svc, 1, false);
        QCOMPARE(down.value("error_code").toInt(-1), 0);
        QCOMPARE(down.value("status").toInt(-1), 0);
        // What was under way at the cabinet fails; nothing of it was written.
        QCOMPARE(checkOper("waiting", 1), 3);
        // The put-in that was still waiting left no group row behind.
        QCOMPARE(DbValue(svc.DbPath(), "SELECT COUNT(*) FROM disc_group WHERE group_id='waiting'").toInt(),
                 0);
        const QJsonObject status = svc.Post("/dc-api/query-connect-status-v2", QByteArray()).obj;
        QCOMPARE(Device(status, 1).value("status").toInt(-1), 0);
        QCOMPARE(Device(status, 2).value("status").toInt(), 1);
        // Its groups cannot be taken out; new groups go to the other cabinet.
        const QJsonObject refused = Lend(svc, token, "stored", 2);
        // The refusal with 12 must carry a message for the operator.
        QCOMPARE(refused.value("error_code").toInt(), 12);
        QVERIFY(!refused.value("error_msg").toString().isEmpty());
        QCOMPARE(putIn("elsewhere").value("pos").toArray().first().toObject().value("cabinet").toInt(), 2);
        // The simulation lists both cabinets, and cabinet 1 comes first and is down.
        const QJsonArray links = svc.Get("/sim/cabinet").obj.value("cabinets").toArray();
        QCOMPARE(links.size(), 2);
        QCOMPARE(links.at(0).toObject().value("status").toInt(-1), 0);
        // Taking it offline twice logs the loss once.
        Link(svc, 1, false);
        // A second down on a link that is already down adds no further type-33 warning.
        QCOMPARE(DbValue(svc.DbPath(), "SELECT COUNT(*) FROM sys_log WHERE type=33 AND level=1").toInt(), 1);

        // Once the link is back, the stored group can be lent and its check reports 1. Exactly one
        // type-30 row whose text begins with the cabinet number 1 records the recovery.
        QCOMPARE(Link(svc, 1, true).value("status").toInt(), 1);
        QCOMPARE(
            Device(svc.Post("/dc-api/query-connect-status-v2", QByteArray()).obj, 1).value("status").toInt(),
            1);
        QCOMPARE(Lend(svc, token, "stored", 2).value("error_code").toInt(-1), 0);
        QCOMPARE(checkOper("stored", 2), 1);
        QCOMPARE(
            DbValue(svc.DbPath(), "SELECT COUNT(*) FROM sys_log WHERE type=30 AND des_txt LIKE '1号%恢复%'")
                .toInt(),
            1);
    }

    // Raw bodies, so that malformed JSON can be sent. An unknown cabinet gives 6, a missing state
    // gives 11, a mistyped state or a missing number gives 2, and text that is not JSON gives 1.
    void cabinetControlRefusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("no such cabinet") << QByteArray("{\"cabinet_id\": 9, \"online\": false}") << 6;
        QTest::newRow("state missing") << QByteArray("{\"cabinet_id\": 1}") << 11;
        QTest::newRow("state mistyped") << QByteArray("{\"cabinet_id\": 1, \"online\": \"no\"}") << 2;
        QTest::newRow("number missing") << QByteArray("{\"online\": false}") << 2;
        QTest::newRow("not JSON") << QByteArray("cabinet 1 off") << 1;
    }
    void cabinetControlRefusals()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, errorCode);
        // Post sends the bytes unchanged, so the service parses them itself.
        QCOMPARE(m_demo.Post("/sim/cabinet", body).obj.value("error_code").toInt(), errorCode);
    }

    // Starts the program on a minimal new database that has no cabinet 7. It must exit with code 2
    // and name the offending option on stderr. QTemporaryDir removes the file when the test ends.
    void unknownOfflineCabinetAtStart()
    {
        QProcess process;
        QTemporaryDir dir;
        process.start(CServiceProcess::Program(), {"--exit-with-parent", "--port", "0", "--new-db", "minimal",
                                                   "--db", dir.filePath("x.db"), "--offline-cabinet", "7"});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains("--offline-cabinet 7"));
    }

    // Tokens do not survive a restart. The old token gets error 4 with the login message, while a
    // fresh login on the same database works.
    void loginsAreForgottenOnRestart()
    {
        CServiceProcess svc;
        QVERIFY(svc.Start());
        const QString token = svc.Login();
        QVERIFY(!token.isEmpty());
        QCOMPARE(svc.Call("/dc-api/get-slots", {{"token", token}}).value("error_code").toInt(-1), 0);
        QVERIFY(svc.Restart());
        const QJsonObject reply = svc.Call("/dc-api/get-slots", {{"token", token}});
        QCOMPARE(reply.value("error_code").toInt(), 4);
        QCOMPARE(reply.value("error_msg").toString(), QStringLiteral("未登录或登录已失效，请重新登录"));
        QVERIFY(!svc.Login().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestServiceDemo)
#include "tst_servicedemo.moc"
