// Operations at the simulated cabinet: put-in to its end with the rows the
// client reads, the other outcomes, slot reservation and merging, lending
// and returning.

#include "DbRows.h"
#include "ServiceProcess.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

// Drives the simulated cabinet through the service and checks both the JSON replies and the rows
// the client reads straight from the database. add-disc reserves slots and returns their
// positions, the operation then reads status 1 in check-oper, and /sim/press, cancel-oper,
// force-add-disc or the --complete-after timer end it. Only a successful end (status 2) writes
// disc_group, disc, keyword, cabinet and cabinet_position rows, while each ended operation adds
// one sys_log row. One shared service and its login token serve most functions, so each new group
// takes a fresh id; functions that need an empty cabinet or other start-up flags start their own
// service. Further tests cover slot choice under merging and package types, refused requests, and
// lending and returning.
class TestServiceOperations : public QObject
{
    Q_OBJECT

private:
    // Shared by the functions that do not start their own service; every group put into it stays
    // there for later functions.
    CServiceProcess m_svc;
    // Set by the login in initTestCase and used by every function of the shared service.
    QString m_strToken;
    // Only grows, so ids stay unique across functions and data rows on the shared service.
    int m_nGroup = 0;

    // Pre-increment: the first id is "group-1".
    QString NewGroupId() { return QStringLiteral("group-%1").arg(++m_nGroup); }

    // One disc entry per element of discCounts; a task_name keyword is added only for indexes that
    // have a text, e.g. {3, 4} with one text gives the second disc an empty keywords array.
    static QJsonObject PutInBody(const QString& token, const QString& groupId, const QString& name,
                                 const QString& packetType, const QList<int>& discCounts, int slotCount,
                                 int merge, const QStringList& keywordTexts = QStringList())
    {
        QJsonArray discs;
        for (int i = 0; i < discCounts.size(); ++i) {
            QJsonArray keywords;
            if (i < keywordTexts.size())
                keywords.append(QJsonObject{{"identifier", "task_name"}, {"text", keywordTexts.at(i)}});
            discs.append(QJsonObject{{"disc_count", discCounts.at(i)}, {"keywords", keywords}});
        }
        return {{"token", token},
                {"group_id", groupId},
                {"group_name", name},
                {"group_sn", "20240305101500"},
                {"packet_type", packetType},
                {"user", "operator"},
                {"slot_count", slotCount},
                {"merge_position", merge},
                {"discs", discs}};
    }

    // Uses the group id also as its name; merge 0 and package type disc_box_1 unless given.
    QJsonObject PutIn(CServiceProcess& svc, const QString& token, const QString& groupId,
                      const QList<int>& discs, int slotCount, int merge = 0,
                      const QString& packetType = QStringLiteral("disc_box_1"))
    {
        return svc.Call("/dc-api/add-disc",
                        PutInBody(token, groupId, groupId, packetType, discs, slotCount, merge));
    }

    static int Status(const CServiceProcess& svc, const QString& token, const QString& groupId, int operation)
    {
        const QJsonObject reply = svc.Call(
            "/dc-api/check-oper", {{"token", token}, {"group_id", groupId}, {"operation", operation}});
        // Any refused call yields -1, so a comparison with a status from 1 to 4 fails rather than
        // reading a missing field.
        return reply.value("error_code").toInt(-1) == 0 ? reply.value("status").toInt(-1) : -1;
    }

    static int Press(const CServiceProcess& svc, const QString& groupId, int status)
    {
        // -1 when the press is refused and the reply carries no status.
        return svc.Call("/sim/press", {{"group_id", groupId}, {"status", status}}).value("status").toInt(-1);
    }

    // "row-col" of every position of a reply, in order.
    static QString Slots(const QJsonObject& reply)
    {
        QStringList list;
        const QJsonArray pos = reply.value("pos").toArray();
        // An empty pos array gives an empty string.
        for (const QJsonValue& p : pos)
            list << QStringLiteral("%1-%2")
                        .arg(p.toObject().value("row").toInt())
                        .arg(p.toObject().value("column").toInt());
        return list.join(',');
    }

    // "row-col:discs/fill" of every slot holding discs, in slot order.
    static QString SlotFill(const QString& dbPath)
    {
        QStringList list;
        // Slots with no discs are left out, so an empty cabinet gives an empty string.
        const auto rows = DbRows(dbPath, "SELECT row, col, putin_disc, is_full, packet_type FROM cabinet "
                                         "WHERE putin_disc > 0 ORDER BY row, col");
        for (const QVariantMap& row : rows)
            list << QStringLiteral("%1-%2:%3/%4")
                        .arg(row["row"].toInt())
                        .arg(row["col"].toInt())
                        .arg(row["putin_disc"].toInt())
                        .arg(row["is_full"].toInt());
        return list.join(',');
    }

    static int Count(const QString& dbPath, const QString& sql, const QVariantList& binds = QVariantList())
    {
        // Reads the first value of the first row; a NULL, such as SUM over no rows, gives 0.
        return DbValue(dbPath, sql, binds).toInt();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_svc.Start({"--complete-after", "0"}));
        m_strToken = m_svc.Login();
        QVERIFY(!m_strToken.isEmpty());
    }

    void putInWritesWhatTheClientReads()
    {
        CServiceProcess svc;
        QVERIFY(svc.Start({"--complete-after", "0"}));
        // Logs in as operator, the same user PutInBody writes, so the log's user_name can be
        // checked against it.
        const QString token = svc.Login("operator", "123456");
        // Quotes, SQL wildcards, an emoji and non-ASCII text must come back from the database
        // unchanged.
        const QString name = QStringLiteral("光盘组 'O'Brien' \"双引号\" %_ 😀");
        const QStringList texts{QStringLiteral("'; DROP TABLE disc_group; --"),
                                QStringLiteral("100%_done\tтаб")};
        // Same format as the stored time, so string comparison orders them as times.
        const QString before = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss");
        const QJsonObject reply =
            svc.Call("/dc-api/add-disc", PutInBody(token, "g-1", name, "disc_box_1", {3, 4}, 2, 0, texts));
        QCOMPARE(reply.value("error_code").toInt(-1), 0);
        QCOMPARE(reply.value("group_id").toString(), QStringLiteral("g-1"));
        QCOMPARE(reply.value("connect_name").toString(), QStringLiteral("192.168.1.100"));
        // An empty cabinet hands out its first slots in order.
        QCOMPARE(Slots(reply), QStringLiteral("1-1,1-2"));
        for (const QJsonValue& p : reply.value("pos").toArray())
            QCOMPARE(p.toObject().value("cabinet").toInt(), 1);

        // Nothing is written while the operator is at the cabinet.
        QCOMPARE(Status(svc, token, "g-1", 1), 1);
        QCOMPARE(Count(svc.DbPath(), "SELECT COUNT(*) FROM disc_group"), 0);
        QCOMPARE(SlotFill(svc.DbPath()), QString());

        // Status 2 ends the operation as done at the cabinet, which writes the rows.
        QCOMPARE(Press(svc, "g-1", 2), 2);
        QCOMPARE(Status(svc, token, "g-1", 1), 2);

        const auto groups = DbRows(svc.DbPath(), "SELECT * FROM disc_group WHERE is_del=0");
        QCOMPARE(groups.size(), 1);
        const QVariantMap group = groups.first();
        QCOMPARE(group["group_id"].toString(), QStringLiteral("g-1"));
        QCOMPARE(group["name"].toString(), name);
        QCOMPARE(group["sn"].toString(), QStringLiteral("20240305101500"));
        QCOMPARE(group["user"].toString(), QStringLiteral("operator"));
        QCOMPARE(group["packet_type"].toString(), QStringLiteral("disc_box_1"));
        // 3 + 4 discs.
        QCOMPARE(group["disc_count"].toInt(), 7);
        QCOMPARE(group["slot_count"].toInt(), 2);
        QCOMPARE(group["lend_status"].toInt(), 0);
        // 30 days with no lend_days in the put-in body.
        QCOMPARE(group["lend_days"].toInt(), 30);
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(group["time"].toString())
                    .hasMatch());
        QVERIFY(group["time"].toString() >= before);

        const auto discs =
            DbRows(svc.DbPath(), "SELECT * FROM disc WHERE group_id='g-1' ORDER BY disc_count");
        QCOMPARE(discs.size(), 2);
        QCOMPARE(discs[0]["disc_count"].toInt(), 3);
        QCOMPARE(discs[1]["disc_count"].toInt(), 4);
        QVERIFY(discs[0]["disc_id"].toString() != discs[1]["disc_id"].toString());
        QCOMPARE(DbValue(svc.DbPath(), "SELECT text FROM keyword WHERE disc_id=? AND identifier='task_name'",
                         {discs[0]["disc_id"]})
                     .toString(),
                 texts[0]);
        QCOMPARE(DbValue(svc.DbPath(), "SELECT text FROM keyword WHERE disc_id=? AND identifier='task_name'",
                         {discs[1]["disc_id"]})
                     .toString(),
                 texts[1]);

        // Capacity 5 per slot: 5 + 2 discs, the first slot full.
        QCOMPARE(SlotFill(svc.DbPath()), QStringLiteral("1-1:5/2,1-2:2/1"));
        // Ordered by column so the full slot 1-1 comes first.
        const auto positions =
            DbRows(svc.DbPath(), "SELECT p.disc_total, c.row, c.col FROM cabinet_position p "
                                 "JOIN cabinet c ON c.slot_guid = p.slot_guid "
                                 "WHERE p.disc_group_id='g-1' AND p.is_del=0 ORDER BY c.col");
        QCOMPARE(positions.size(), 2);
        QCOMPARE(positions[0]["disc_total"].toInt(), 5);
        QCOMPARE(positions[1]["disc_total"].toInt(), 2);
        QCOMPARE(DbValue(svc.DbPath(), "SELECT packet_type FROM cabinet WHERE row=1 AND col=2").toString(),
                 QStringLiteral("disc_box_1"));

        // One type-1 log entry for the put-in, at level 0 as the outcome rows show for a done
        // operation.
        const auto logs = DbRows(svc.DbPath(), "SELECT * FROM sys_log WHERE type=1");
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0]["level"].toInt(), 0);
        QCOMPARE(logs[0]["user_name"].toString(), QStringLiteral("operator"));
        QCOMPARE(logs[0]["group_id"].toString(), QStringLiteral("g-1"));
        QCOMPARE(logs[0]["group_name"].toString(), name);
        QVERIFY(logs[0]["des_txt"].toString().contains(QStringLiteral("入库成功")));

        // The operation cannot end twice, and the group cannot be put in again.
        QCOMPARE(Press(svc, "g-1", 3), -1);
        // A group already in the cabinet is refused with 7.
        QCOMPARE(svc.Call("/dc-api/add-disc", PutInBody(token, "g-1", name, "disc_box_1", {1}, 1, 0))
                     .value("error_code")
                     .toInt(),
                 7);
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<int>("logLevel");
        QTest::addColumn<bool>("written");
        // "pressN" ends the operation with status N at the cabinet; the other values call the
        // endpoint named by the row.
        QTest::newRow("done at the cabinet") << "press2" << 2 << 0 << true;
        QTest::newRow("failed at the cabinet") << "press3" << 3 << 2 << false;
        QTest::newRow("cancelled at the cabinet") << "press4" << 4 << 1 << false;
        QTest::newRow("cancel-oper") << "cancel" << 4 << 1 << false;
        QTest::newRow("force-add-disc") << "force" << 2 << 0 << true;
    }
    void outcomes()
    {
        QFETCH(QString, how);
        QFETCH(int, finalStatus);
        QFETCH(int, logLevel);
        QFETCH(bool, written);
        const QString groupId = NewGroupId();
        const QJsonObject reply = PutIn(m_svc, m_strToken, groupId, {2}, 1);
        QCOMPARE(reply.value("error_code").toInt(-1), 0);
        const QString slot = Slots(reply);

        if (how.startsWith("press")) {
            // right(1) takes the status digit, e.g. "press3" gives 3.
            QCOMPARE(Press(m_svc, groupId, how.right(1).toInt()), finalStatus);
        } else {
            const QString path = how == "cancel" ? "/dc-api/cancel-oper" : "/dc-api/force-add-disc";
            // Sent without a token.
            const QJsonObject answer = m_svc.Call(path, {{"group_id", groupId}, {"user", "admin"}});
            QCOMPARE(answer.value("error_code").toInt(-1), 0);
            // A second cancel or force meets an ended operation.
            QCOMPARE(m_svc.Call(path, {{"group_id", groupId}, {"user", "admin"}}).value("error_code").toInt(),
                     7);
        }
        QCOMPARE(Status(m_svc, m_strToken, groupId, 1), finalStatus);
        QCOMPARE(Count(m_svc.DbPath(), "SELECT COUNT(*) FROM disc_group WHERE group_id=?", {groupId}),
                 written ? 1 : 0);
        QCOMPARE(
            Count(m_svc.DbPath(), "SELECT COUNT(*) FROM cabinet_position WHERE disc_group_id=?", {groupId}),
            written ? 1 : 0);
        const auto logs =
            DbRows(m_svc.DbPath(), "SELECT level, des_txt FROM sys_log WHERE group_id=?", {groupId});
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0]["level"].toInt(), logLevel);
        if (how == "force")
            QVERIFY(logs[0]["des_txt"].toString().contains(QStringLiteral("手动确认")));

        // A slot not written is free again for the next group.
        const QString next = NewGroupId();
        const QJsonObject again = PutIn(m_svc, m_strToken, next, {5}, 1);
        QCOMPARE(again.value("error_code").toInt(-1), 0);
        // An unwritten slot is free again and handed to the next group; a written one holds 2
        // discs of 5 and the next group of 5, with no merge, gets another slot.
        QCOMPARE(Slots(again) == slot, !written);
        // Cancels the reservation so later rows on the shared service start from the same free
        // slots.
        QCOMPARE(m_svc.Call("/dc-api/cancel-oper", {{"group_id", next}}).value("error_code").toInt(), 0);
    }

    void operationsUnderWayReserveTheirSlots()
    {
        CServiceProcess svc;
        QVERIFY(svc.Start({"--complete-after", "0"}));
        const QString token = svc.Login();
        // 6 discs at 5 per slot need two slots.
        QCOMPARE(Slots(PutIn(svc, token, "a", {6}, 2)), QStringLiteral("1-1,1-2"));
        // 1-1 and 1-2 are reserved by the pending group a, so b skips to 1-3.
        QCOMPARE(Slots(PutIn(svc, token, "b", {1}, 1)), QStringLiteral("1-3"));
        // The same group cannot start twice.
        QCOMPARE(PutIn(svc, token, "a", {1}, 1).value("error_code").toInt(), 7);
        QCOMPARE(svc.Call("/dc-api/cancel-oper", {{"group_id", "a"}, {"user", "admin"}})
                     .value("error_code")
                     .toInt(),
                 0);
        // Cancelling a freed 1-1 and 1-2, and c's 10 discs fill them 5 + 5.
        QCOMPARE(Slots(PutIn(svc, token, "c", {10}, 2)), QStringLiteral("1-1,1-2"));
        QCOMPARE(Press(svc, "b", 2), 2);
        QCOMPARE(Press(svc, "c", 2), 2);
        QCOMPARE(SlotFill(svc.DbPath()), QStringLiteral("1-1:5/2,1-2:5/2,1-3:1/1"));
        // A cancelled group may be put in again under its id.
        QCOMPARE(Slots(PutIn(svc, token, "a", {1}, 1)), QStringLiteral("1-4"));
    }

    void tooFewSlotsReservesNothing()
    {
        CServiceProcess svc;
        QVERIFY(svc.Start({"--complete-after", "0"}));
        const QString token = svc.Login();
        const QJsonObject reply = PutIn(svc, token, "huge", {600}, 121);
        QCOMPARE(reply.value("error_code").toInt(), 8);
        QVERIFY(!reply.value("error_msg").toString().isEmpty());
        // The refused group reserved nothing: the next group still gets 1-1.
        QCOMPARE(Slots(PutIn(svc, token, "small", {1}, 1)), QStringLiteral("1-1"));
    }

    void slotChoice_data()
    {
        // merge is sent with the put-in; firstMerge goes into the config as first_merge_disc.
        QTest::addColumn<int>("merge");
        QTest::addColumn<int>("firstMerge");
        QTest::addColumn<QString>("packetType");
        QTest::addColumn<QList<int>>("discs");
        QTest::addColumn<int>("slotCount");
        QTest::addColumn<QString>("expectedSlots");
        QTest::addColumn<QString>("fill");
        // Before each row: slot 1-1 holds 3 discs of disc_box_1 (capacity 5).
        QTest::newRow("no merge: fresh slot") << 0 << 1 << "disc_box_1" << QList<int>{2} << 1 << "1-2"
                                              << "1-1:3/1,1-2:2/1";
        QTest::newRow("merge: fits the partly filled slot")
            << 1 << 1 << "disc_box_1" << QList<int>{2} << 1 << "1-1"
            << "1-1:5/2";
        // With firstMerge 1 the 4 discs do not fit the 2 free places of 1-1, so they go whole into
        // empty 1-2.
        QTest::newRow("merge, keep together: one empty slot")
            << 1 << 1 << "disc_box_1" << QList<int>{4} << 1 << "1-2"
            << "1-1:3/1,1-2:4/1";
        // With firstMerge 0 the group may split: 2 discs fill 1-1 to 5, the other 2 go to 1-2.
        QTest::newRow("merge, may split: fill up first")
            << 1 << 0 << "disc_box_1" << QList<int>{4} << 1 << "1-1,1-2"
            << "1-1:5/2,1-2:2/1";
        QTest::newRow("merge: other package type") << 1 << 1 << "disc_box_2" << QList<int>{2} << 1 << "1-2"
                                                   << "1-1:3/1,1-2:2/1";
        // 9 discs: 2 fill 1-1, 5 fill 1-2, 2 go to 1-3.
        QTest::newRow("merge, large group: partly filled slot first")
            << 1 << 1 << "disc_box_1" << QList<int>{9} << 2 << "1-1,1-2,1-3"
            << "1-1:5/2,1-2:5/2,1-3:2/1";
        // Asking for 3 slots still yields the one slot 2 discs need.
        QTest::newRow("more slots asked than discs need")
            << 0 << 1 << "disc_box_1" << QList<int>{2} << 3 << "1-2"
            << "1-1:3/1,1-2:2/1";
        // With slot_count 1 the 3 + 4 discs stay in one slot, 1-2, which holds 7.
        QTest::newRow("fewer slots asked than discs need")
            << 0 << 1 << "disc_box_1" << QList<int>{3, 4} << 1 << "1-2"
            << "1-1:3/1,1-2:7/2";
        // Seven per bag: 7, 7 and 1 in three fresh slots after 1-1.
        QTest::newRow("bags of seven")
            << 0 << 1 << "kraft_paper_bag" << QList<int>{7, 7, 1} << 3 << "1-2,1-3,1-4"
            << "1-1:3/1,1-2:7/2,1-3:7/2,1-4:1/1";
    }
    void slotChoice()
    {
        QFETCH(int, merge);
        QFETCH(int, firstMerge);
        QFETCH(QString, packetType);
        QFETCH(QList<int>, discs);
        QFETCH(int, slotCount);
        QFETCH(QString, expectedSlots);
        QFETCH(QString, fill);
        CServiceProcess svc;
        QVERIFY(svc.Start({"--complete-after", "0"}));
        const QString token = svc.Login();
        // Turns merging on in the config and sets first_merge_disc from the row.
        const QJsonObject setting{{"token", token},
                                  {"backup_dir", "/b"},
                                  {"backup_time", "00:30"},
                                  {"backup_max_day", 15},
                                  {"user", "admin"},
                                  {"merge_position", 1},
                                  {"first_merge_disc", firstMerge},
                                  {"package_type", "disc_box_1"}};
        QCOMPARE(svc.Call("/dc-api/config", setting).value("error_code").toInt(-1), 0);
        // Every row starts from 3 disc_box_1 discs in 1-1.
        QCOMPARE(Slots(PutIn(svc, token, "first", {3}, 1)), QStringLiteral("1-1"));
        QCOMPARE(Press(svc, "first", 2), 2);

        const QJsonObject reply = PutIn(svc, token, "second", discs, slotCount, merge, packetType);
        QCOMPARE(reply.value("error_code").toInt(-1), 0);
        QCOMPARE(Slots(reply), expectedSlots);
        QCOMPARE(Press(svc, "second", 2), 2);
        QCOMPARE(SlotFill(svc.DbPath()), fill);
        int total = 0;
        for (int n : qAsConst(discs))
            total += n;
        // However the group is split, its positions together hold all its discs.
        QCOMPARE(
            Count(svc.DbPath(), "SELECT SUM(disc_total) FROM cabinet_position WHERE disc_group_id='second'"),
            total);
        // The stored slot count equals the number of positions, e.g. "1-1,1-2,1-3" has three '-'
        // and so 3.
        QCOMPARE(Count(svc.DbPath(), "SELECT slot_count FROM disc_group WHERE group_id='second'"),
                 expectedSlots.count('-'));
    }

    void putInRefusals_data()
    {
        QTest::addColumn<QJsonObject>("change");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("unknown package type") << QJsonObject{{"packet_type", "crate"}} << 11;
        QTest::newRow("no discs") << QJsonObject{{"discs", QJsonArray()}} << 11;
        QTest::newRow("disc count 0")
            << QJsonObject{{"discs", QJsonArray{QJsonObject{{"disc_count", 0}, {"keywords", QJsonArray()}}}}}
            << 2;
        QTest::newRow("disc count 1.5")
            << QJsonObject{{"discs",
                            QJsonArray{QJsonObject{{"disc_count", 1.5}, {"keywords", QJsonArray()}}}}}
            << 2;
        QTest::newRow("disc not an object") << QJsonObject{{"discs", QJsonArray{3}}} << 2;
        QTest::newRow("keywords missing")
            << QJsonObject{{"discs", QJsonArray{QJsonObject{{"disc_count", 1}}}}} << 2;
        QTest::newRow("keyword text a number")
            << QJsonObject{{"discs",
                            QJsonArray{QJsonObject{
                                {"disc_count", 1},
                                {"keywords", QJsonArray{QJsonObject{{"identifier", "a"}, {"text", 5}}}}}}}}
            << 2;
        QTest::newRow("slot count 0") << QJsonObject{{"slot_count", 0}} << 11;
        QTest::newRow("merge 2") << QJsonObject{{"merge_position", 2}} << 11;
        QTest::newRow("empty group id") << QJsonObject{{"group_id", ""}} << 11;
    }
    void putInRefusals()
    {
        QFETCH(QJsonObject, change);
        QFETCH(int, errorCode);
        // A valid one-disc body whose keys are then replaced by the row's change.
        QJsonObject body = PutInBody(m_strToken, NewGroupId(), "refused", "disc_box_1", {1}, 1, 0);
        for (auto it = change.begin(); it != change.end(); ++it)
            body.insert(it.key(), it.value());
        const QJsonObject reply = m_svc.Call("/dc-api/add-disc", body);
        QCOMPARE(reply.value("error_code").toInt(), errorCode);
        QVERIFY(!reply.value("error_msg").toString().isEmpty());
        // check-oper answers 6 for the refused group, so no operation was left behind.
        QCOMPARE(m_svc
                     .Call("/dc-api/check-oper",
                           {{"token", m_strToken}, {"group_id", body.value("group_id")}, {"operation", 1}})
                     .value("error_code")
                     .toInt(),
                 6);
    }

    void checkOperRefusals()
    {
        const QString groupId = NewGroupId();
        QCOMPARE(PutIn(m_svc, m_strToken, groupId, {1}, 1).value("error_code").toInt(-1), 0);
        QCOMPARE(Status(m_svc, m_strToken, groupId, 1), 1);
        // operation 2 while a put-in is pending is refused with 11.
        QCOMPARE(
            m_svc.Call("/dc-api/check-oper", {{"token", m_strToken}, {"group_id", groupId}, {"operation", 2}})
                .value("error_code")
                .toInt(),
            11);
        QCOMPARE(m_svc
                     .Call("/dc-api/check-oper",
                           {{"token", m_strToken}, {"group_id", "unknown"}, {"operation", 1}})
                     .value("error_code")
                     .toInt(),
                 6);
        // 5 is not a status press accepts.
        QCOMPARE(m_svc.Call("/sim/press", {{"group_id", groupId}, {"status", 5}}).value("error_code").toInt(),
                 11);
        QCOMPARE(
            m_svc.Call("/sim/press", {{"group_id", "unknown"}, {"status", 2}}).value("error_code").toInt(),
            6);
        QCOMPARE(m_svc.Call("/dc-api/cancel-oper", {{"group_id", "unknown"}}).value("error_code").toInt(), 6);
        QCOMPARE(m_svc.Call("/dc-api/force-add-disc", {{"group_id", "unknown"}}).value("error_code").toInt(),
                 6);
        // Ends the pending operation at status 4 so its slot is free for later functions.
        QCOMPARE(Press(m_svc, groupId, 4), 4);
    }

    void operationsEndByThemselves_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("rows");
        QTest::newRow("success by default") << "2" << 1;
        QTest::newRow("configured failure") << "3" << 0;
    }
    void operationsEndByThemselves()
    {
        QFETCH(QString, status);
        QFETCH(int, rows);
        CServiceProcess svc;
        // The operation ends on its own, with the status given by --complete-status, without any
        // press.
        QVERIFY(svc.Start({"--complete-after", "0.3", "--complete-status", status}));
        const QString token = svc.Login();
        QCOMPARE(PutIn(svc, token, "timed", {1}, 1).value("error_code").toInt(-1), 0);
        // Still status 1 straight after the put-in.
        QCOMPARE(Status(svc, token, "timed", 1), 1);
        // Written without anybody polling.
        QTRY_COMPARE_WITH_TIMEOUT(Count(svc.DbPath(), "SELECT COUNT(*) FROM sys_log WHERE group_id='timed'"),
                                  1, 5000);
        // Rows are written only for status 2: 1 row for "2", none for "3".
        QCOMPARE(Count(svc.DbPath(), "SELECT COUNT(*) FROM disc_group WHERE group_id='timed'"), rows);
        QCOMPARE(Status(svc, token, "timed", 1), status.toInt());
    }

    void lendAndReturn()
    {
        const QString groupId = NewGroupId();
        const QJsonObject put = PutIn(m_svc, m_strToken, groupId, {2}, 1);
        QCOMPARE(Press(m_svc, groupId, 2), 2);
        // operation 2 lends and 3 returns, as the log types below show.
        auto lend = [&](int operation) {
            return m_svc.Call("/dc-api/lend-return-disc", {{"token", m_strToken},
                                                           {"group_id", groupId},
                                                           {"operation", operation},
                                                           {"user", "借阅人"},
                                                           {"lend_days", 14}});
        };
        // Returning a group that is in the cabinet is refused.
        QCOMPARE(lend(3).value("error_code").toInt(), 7);

        const QString before = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss");
        QJsonObject reply = lend(2);
        QCOMPARE(reply.value("error_code").toInt(-1), 0);
        QCOMPARE(reply.value("group_id").toString(), groupId);
        QCOMPARE(reply.value("connect_name").toString(), QStringLiteral("192.168.1.100"));
        QCOMPARE(Slots(reply), Slots(put));
        // The lend is pending at status 1 until pressed.
        QCOMPARE(Status(m_svc, m_strToken, groupId, 2), 1);
        // A second lend while one is pending is refused.
        QCOMPARE(lend(2).value("error_code").toInt(), 7);
        // lend_status changes only when the lend ends.
        QCOMPARE(
            DbValue(m_svc.DbPath(), "SELECT lend_status FROM disc_group WHERE group_id=?", {groupId}).toInt(),
            0);
        QCOMPARE(Press(m_svc, groupId, 2), 2);
        QCOMPARE(Status(m_svc, m_strToken, groupId, 2), 2);
        QVariantMap row =
            DbRows(m_svc.DbPath(), "SELECT * FROM disc_group WHERE group_id=?", {groupId}).value(0);
        QCOMPARE(row["lend_status"].toInt(), 1);
        QCOMPARE(row["lend_user"].toString(), QStringLiteral("借阅人"));
        QCOMPARE(row["lend_days"].toInt(), 14);
        QVERIFY(row["lend_time"].toString() >= before);
        QVERIFY(QDateTime::fromString(row["lend_time"].toString(), "yyyy-MM-dd hh:mm:ss").isValid());
        // Lent discs keep their slots for the return.
        QCOMPARE(Count(m_svc.DbPath(),
                       "SELECT COUNT(*) FROM cabinet_position WHERE disc_group_id=? AND is_del=0", {groupId}),
                 1);
        // A lent group cannot be lent again.
        QCOMPARE(lend(2).value("error_code").toInt(), 7);

        reply = lend(3);
        QCOMPARE(reply.value("error_code").toInt(-1), 0);
        // The return uses the slots the group was put into.
        QCOMPARE(Slots(reply), Slots(put));
        QCOMPARE(Press(m_svc, groupId, 2), 2);
        QCOMPARE(Status(m_svc, m_strToken, groupId, 3), 2);
        row = DbRows(m_svc.DbPath(), "SELECT * FROM disc_group WHERE group_id=?", {groupId}).value(0);
        QCOMPARE(row["lend_status"].toInt(), 0);
        // A return clears lend_time.
        QCOMPARE(row["lend_time"].toString(), QString());
        const auto logs =
            DbRows(m_svc.DbPath(), "SELECT type, level FROM sys_log WHERE group_id=? ORDER BY id", {groupId});
        // Put-in, lend and return, in that order of id.
        QCOMPARE(logs.size(), 3);
        QCOMPARE(logs[1]["type"].toInt(), 2);
        QCOMPARE(logs[2]["type"].toInt(), 3);

        // A lend cancelled at the cabinet leaves the group in.
        QCOMPARE(lend(2).value("error_code").toInt(-1), 0);
        QCOMPARE(Press(m_svc, groupId, 4), 4);
        QCOMPARE(
            DbValue(m_svc.DbPath(), "SELECT lend_status FROM disc_group WHERE group_id=?", {groupId}).toInt(),
            0);
    }

    void lendRefusals_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("errorCode");
        // An unknown group is refused with 6.
        QTest::newRow("unknown group")
            << QJsonObject{{"group_id", "nope"}, {"operation", 2}, {"user", "a"}, {"lend_days", 30}} << 6;
        QTest::newRow("operation 1")
            << QJsonObject{{"group_id", "nope"}, {"operation", 1}, {"user", "a"}, {"lend_days", 30}} << 11;
        // A lend without lend_days is refused with 2; a negative count or operation 1 with 11.
        QTest::newRow("lend without days")
            << QJsonObject{{"group_id", "nope"}, {"operation", 2}, {"user", "a"}} << 2;
        QTest::newRow("negative days")
            << QJsonObject{{"group_id", "nope"}, {"operation", 2}, {"user", "a"}, {"lend_days", -1}} << 11;
    }
    void lendRefusals()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, errorCode);
        // Added here because the token is known only after initTestCase.
        body.insert("token", m_strToken);
        const QJsonObject reply = m_svc.Call("/dc-api/lend-return-disc", body);
        QCOMPARE(reply.value("error_code").toInt(), errorCode);
        QVERIFY(!reply.value("error_msg").toString().isEmpty());
    }

    void queryDiscGroupReportsPositions()
    {
        const QString groupId = NewGroupId();
        const QJsonObject put = PutIn(m_svc, m_strToken, groupId, {6}, 2);
        // The key is "groupId", and before the press the group is not yet written, so it is
        // unknown.
        QCOMPARE(m_svc.Call("/dc-api/query-disc-group", {{"groupId", groupId}}).value("error_code").toInt(),
                 6);
        QCOMPARE(Press(m_svc, groupId, 2), 2);
        const QJsonObject reply = m_svc.Call("/dc-api/query-disc-group", {{"groupId", groupId}});
        QCOMPARE(reply.value("status").toInt(), 1);
        // The positions match those add-disc returned.
        QCOMPARE(Slots(reply), Slots(put));
    }
};

QTEST_GUILESS_MAIN(TestServiceOperations)
#include "tst_serviceoperations.moc"
