/*
 * Tests CCabinetDb's fill-state rule and its soft deletion of a disc group against a SQLite
 * cabinet database that CabinetDbFixture makes afresh for each test. The deletion tests seed rows
 * through the fixture, call DeleteDiscGroup, then read the tables back with the helpers below,
 * which count only rows whose is_del is 0. The expected values follow one pattern: the group's
 * live positions lower their slots' putin_disc, is_full follows the new count, a slot left with no
 * discs loses its packet type, and other groups' rows stay live. Failure cases check that a
 * refused write or an unopenable database leaves the rows as they were.
 */
#include "CabinetDbFixture.h"
#include "config/CabinetDb.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PathConfig.h"
#include "sdk/PooledConnection.h"

#include <QtTest>

namespace {
// Slot row as read back; the fields keep -1 or empty when ReadSlot finds no single matching row,
// so a missing or duplicated slot fails any comparison with a real count.
struct SlotState
{
    QString packetType;
    int putinDisc = -1;
    int isFull = -1;
};

// Reads one cabinet row by slot guid through the fixture's query helper; packet_type comes back
// empty for NULL or for empty text, and both compare equal to QString() in the checks below.
SlotState ReadSlot(CabinetDbFixture& db, const QString& slotGuid)
{
    SlotState s;
    const QList<QVariantMap> rows =
        db.rows(QStringLiteral("select * from cabinet where slot_guid = ?"), {slotGuid});
    if (rows.size() == 1) {
        s.packetType = rows.first().value(QStringLiteral("packet_type")).toString();
        s.putinDisc = rows.first().value(QStringLiteral("putin_disc")).toInt();
        s.isFull = rows.first().value(QStringLiteral("is_full")).toInt();
    }
    return s;
}

// Table and column are spliced into the text because identifiers cannot be bound, while the value
// is bound, so a hostile id is matched as plain text.
int Live(CabinetDbFixture& db, const QString& table, const QString& column, const QString& value)
{
    return db
        .scalar(QStringLiteral("select count(*) from %1 where %2 = ? and is_del=0").arg(table, column),
                {value})
        .toInt();
}

// The subquery does not filter is_del, so a group's discs still count after their own soft delete
// and only the keywords' is_del decides the result.
int LiveKeywordsOfGroup(CabinetDbFixture& db, const QString& groupId)
{
    return db
        .scalar(QStringLiteral("select count(*) from keyword where is_del=0 and disc_id in "
                               "(select disc_id from disc where group_id = ?)"),
                {groupId})
        .toInt();
}
} // namespace

// Each test slot builds its own fixture, so no test sees another's rows, and the fixture points
// the cabinet path and pool at its own file.
class TestCabinetDb : public QObject
{
    Q_OBJECT
private slots:
    void pathComesFromTheSeam();
    void fillState_data();
    void fillState();
    void deleteGroupSharingTwoSlots_data();
    void deleteGroupSharingTwoSlots();
    void deleteGroupAloneInSlotEmptiesIt();
    void positionWithoutDiscTotalCountsPositions();
    void groupWithDeletedPositionsLeavesSlots();
    void failureHalfWayChangesNothing();
    void hostileGroupIdTouchesNoOtherRow_data();
    void hostileGroupIdTouchesNoOtherRow();
    void unopenableDatabase();

private:
    // Group A: 3 discs in S1 (shared with B's 2, full at 5) and 2 in S2 (shared
    // with B's 4). Each group has keywords on each of its discs.
    bool buildSharedSlots(CabinetDbFixture& db, const QString& groupA, const QString& groupB);
};

// An empty path makes DbPath fall back to its built-in location; once a fixture exists, DbPath and
// the DB_CABINET pool both name its temporary file and the pool uses the SQLite driver.
void TestCabinetDb::pathComesFromTheSeam()
{
    ZKBSdk::CPathConfig::SetCabinetDbPath(std::string());
    QCOMPARE(CCabinetDb::DbPath(), QStringLiteral("/var/com.brantis.dc/OrvoCabinet.db"));

    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QCOMPARE(CCabinetDb::DbPath(), db.path());
    QCOMPARE(QConnectionPoolMuti::Instance()->GetPool(DB_CABINET)->databaseName(), db.path());
    QCOMPARE(QConnectionPoolMuti::Instance()->GetPool(DB_CABINET)->databaseType(), QStringLiteral("QSQLITE"));
}

void TestCabinetDb::fillState_data()
{
    QTest::addColumn<int>("putinDisc");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("state");

    // Worked cases for FillState(count, capacity) with 0 empty, 1 partly filled, 2 full: a count
    // at or above capacity gives 2, a count of 0 or below gives 0, and a capacity of 0 treats any
    // positive count as full.
    QTest::newRow("empty") << 0 << 5 << 0;
    QTest::newRow("one disc") << 1 << 5 << 1;
    QTest::newRow("one short") << 4 << 5 << 1;
    QTest::newRow("exactly full") << 5 << 5 << 2;
    QTest::newRow("over capacity stays full") << 6 << 5 << 2;
    QTest::newRow("negative count") << -3 << 5 << 0;
    QTest::newRow("unknown capacity with discs") << 3 << 0 << 2;
    QTest::newRow("unknown capacity empty") << 0 << 0 << 0;
}

void TestCabinetDb::fillState()
{
    QFETCH(int, putinDisc);
    QFETCH(int, capacity);
    QFETCH(int, state);
    QCOMPARE(CCabinetDb::FillState(putinDisc, capacity), state);
}

// The last two addSlot numbers are the putin_disc and is_full that ReadSlot later sees, and
// addPosition's number is the position's disc total, so S1 starts at 5 discs (full), S2 at 6 and
// S3 at 2 for group C alone. Steps are chained on ok so the first failure stops the rest and the
// caller prints db.errorString().
bool TestCabinetDb::buildSharedSlots(CabinetDbFixture& db, const QString& groupA, const QString& groupB)
{
    bool ok = db.addConnect(QStringLiteral("conn-1"), QStringLiteral("192.168.1.10"), 1);
    ok = ok &&
         db.addSlot(QStringLiteral("S1"), QStringLiteral("conn-1"), 1, 1, QStringLiteral("disc_box_1"), 5, 2);
    ok = ok &&
         db.addSlot(QStringLiteral("S2"), QStringLiteral("conn-1"), 1, 2, QStringLiteral("disc_box_1"), 6, 1);
    ok = ok &&
         db.addSlot(QStringLiteral("S3"), QStringLiteral("conn-1"), 1, 3, QStringLiteral("disc_box_1"), 2, 1);
    ok = ok && db.addGroup(groupA, QStringLiteral("group A"), 5, 2);
    ok = ok && db.addGroup(groupB, QStringLiteral("group B"), 6, 2);
    // Each disc gets one title keyword, giving 5 for A and 6 for B; ok is reassigned here, and the
    // loop condition stops at the first failure.
    for (int i = 0; i < 5 && ok; ++i) {
        const QString disc = groupA + QStringLiteral("-disc-%1").arg(i);
        ok = db.addDisc(disc, groupA) &&
             db.addKeyword(disc, QStringLiteral("title"), QStringLiteral("A %1").arg(i));
    }
    for (int i = 0; i < 6 && ok; ++i) {
        const QString disc = groupB + QStringLiteral("-disc-%1").arg(i);
        ok = db.addDisc(disc, groupB) &&
             db.addKeyword(disc, QStringLiteral("title"), QStringLiteral("B %1").arg(i));
    }
    ok = ok && db.addPosition(groupA, QStringLiteral("S1"), 3) &&
         db.addPosition(groupA, QStringLiteral("S2"), 2);
    ok = ok && db.addPosition(groupB, QStringLiteral("S1"), 2) &&
         db.addPosition(groupB, QStringLiteral("S2"), 4);
    // An unrelated slot of a third group.
    ok = ok && db.addGroup(QStringLiteral("group-C"), QStringLiteral("group C"), 2, 1) &&
         db.addPosition(QStringLiteral("group-C"), QStringLiteral("S3"), 2);
    return ok;
}

void TestCabinetDb::deleteGroupSharingTwoSlots_data()
{
    QTest::addColumn<bool>("heldConnection");
    // Both DeleteDiscGroup overloads must give the same result: one uses a database the caller
    // already holds from the pool, the other gets its own.
    QTest::newRow("borrowed connection") << false;
    QTest::newRow("caller's connection") << true;
}

void TestCabinetDb::deleteGroupSharingTwoSlots()
{
    QFETCH(bool, heldConnection);

    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    const QString a = QStringLiteral("group-A");
    const QString b = QStringLiteral("group-B");
    QVERIFY2(buildSharedSlots(db, a, b), qPrintable(db.errorString()));

    // The pooled connection lives only in this block, so it is back in the pool before the rows
    // are read.
    if (heldConnection) {
        QPooledConnection conn(DB_CABINET);
        QVERIFY(conn.isOpen());
        QVERIFY(CCabinetDb::DeleteDiscGroup(conn.database(), a));
    } else {
        QVERIFY(CCabinetDb::DeleteDiscGroup(a));
    }

    // S1 goes 5 - 3 = 2 and is_full drops from 2 to 1; S2 goes 6 - 2 = 4 and stays 1; S3 holds
    // only group C and stays at 2.
    const SlotState s1 = ReadSlot(db, QStringLiteral("S1"));
    QCOMPARE(s1.putinDisc, 2);
    QCOMPARE(s1.isFull, 1);
    QCOMPARE(s1.packetType, QStringLiteral("disc_box_1"));
    const SlotState s2 = ReadSlot(db, QStringLiteral("S2"));
    QCOMPARE(s2.putinDisc, 4);
    QCOMPARE(s2.isFull, 1);
    QCOMPARE(s2.packetType, QStringLiteral("disc_box_1"));
    const SlotState s3 = ReadSlot(db, QStringLiteral("S3"));
    QCOMPARE(s3.putinDisc, 2);

    QCOMPARE(Live(db, QStringLiteral("disc_group"), QStringLiteral("group_id"), a), 0);
    QCOMPARE(Live(db, QStringLiteral("disc"), QStringLiteral("group_id"), a), 0);
    QCOMPARE(Live(db, QStringLiteral("cabinet_position"), QStringLiteral("disc_group_id"), a), 0);
    QCOMPARE(LiveKeywordsOfGroup(db, a), 0);
    // Rows are soft-deleted, not removed.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from disc where group_id = ?"), {a}).toInt(), 5);

    // Group B's group, discs, positions and keywords, and group C's position, must all stay live.
    QCOMPARE(Live(db, QStringLiteral("disc_group"), QStringLiteral("group_id"), b), 1);
    QCOMPARE(Live(db, QStringLiteral("disc"), QStringLiteral("group_id"), b), 6);
    QCOMPARE(Live(db, QStringLiteral("cabinet_position"), QStringLiteral("disc_group_id"), b), 2);
    QCOMPARE(LiveKeywordsOfGroup(db, b), 6);
    QCOMPARE(Live(db, QStringLiteral("cabinet_position"), QStringLiteral("disc_group_id"),
                  QStringLiteral("group-C")),
             1);

    // Deleting the second group too empties both slots.
    QVERIFY(CCabinetDb::DeleteDiscGroup(b));
    // B held the remaining 2 in S1 and 4 in S2, so both slots reach 0 and lose their packet type.
    for (const QString& slot : {QStringLiteral("S1"), QStringLiteral("S2")}) {
        const SlotState s = ReadSlot(db, slot);
        QCOMPARE(s.putinDisc, 0);
        QCOMPARE(s.isFull, 0);
        QCOMPARE(s.packetType, QString());
    }
}

void TestCabinetDb::deleteGroupAloneInSlotEmptiesIt()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.addSlot(QStringLiteral("S1"), QStringLiteral("conn-1"), 2, 4,
                       QStringLiteral("kraft_paper_bag"), 14, 1));
    QVERIFY(db.addGroup(QStringLiteral("g"), QStringLiteral("alone"), 14, 1));
    // Two rows of the same group in one slot are released together.
    QVERIFY(db.addPosition(QStringLiteral("g"), QStringLiteral("S1"), 7));
    QVERIFY(db.addPosition(QStringLiteral("g"), QStringLiteral("S1"), 7));

    // 14 - 7 - 7 = 0, so the slot ends empty rather than full and its packet type is cleared.
    QVERIFY(CCabinetDb::DeleteDiscGroup(QStringLiteral("g")));
    const SlotState s = ReadSlot(db, QStringLiteral("S1"));
    QCOMPARE(s.packetType, QString());
    QCOMPARE(s.isFull, 0);
    QCOMPARE(s.putinDisc, 0);
    QCOMPARE(
        Live(db, QStringLiteral("cabinet_position"), QStringLiteral("disc_group_id"), QStringLiteral("g")),
        0);
}

void TestCabinetDb::positionWithoutDiscTotalCountsPositions()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(
        db.addSlot(QStringLiteral("S1"), QStringLiteral("conn-1"), 1, 1, QStringLiteral("disc_box_1"), 3, 1));
    QVERIFY(db.addGroup(QStringLiteral("a"), QStringLiteral("a"), 1, 1));
    QVERIFY(db.addGroup(QStringLiteral("b"), QStringLiteral("b"), 2, 1));
    QVERIFY(db.addPosition(QStringLiteral("a"), QStringLiteral("S1"), 0));
    QVERIFY(db.addPosition(QStringLiteral("b"), QStringLiteral("S1"), 0));

    // Two live positions in the slot: 3 - 2 leaves one disc.
    QVERIFY(CCabinetDb::DeleteDiscGroup(QStringLiteral("a")));
    const SlotState s = ReadSlot(db, QStringLiteral("S1"));
    QCOMPARE(s.putinDisc, 1);
    // With one disc left the slot stays partly filled and keeps its packet type.
    QCOMPARE(s.isFull, 1);
    QCOMPARE(s.packetType, QStringLiteral("disc_box_1"));
}

// A position that was already soft-deleted frees nothing: the group and its disc are still marked
// deleted and the call succeeds, but S1 keeps its 4 discs, is_full and packet type.
void TestCabinetDb::groupWithDeletedPositionsLeavesSlots()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(
        db.addSlot(QStringLiteral("S1"), QStringLiteral("conn-1"), 1, 1, QStringLiteral("disc_box_2"), 4, 1));
    QVERIFY(db.addGroup(QStringLiteral("g"), QStringLiteral("g"), 4, 1));
    QVERIFY(db.addDisc(QStringLiteral("d"), QStringLiteral("g")));
    QVERIFY(db.insertRow(QStringLiteral("cabinet_position"),
                         {{QStringLiteral("disc_group_id"), QStringLiteral("g")},
                          {QStringLiteral("slot_guid"), QStringLiteral("S1")},
                          {QStringLiteral("disc_total"), 4},
                          {QStringLiteral("is_del"), 1}}));

    QVERIFY(CCabinetDb::DeleteDiscGroup(QStringLiteral("g")));
    QCOMPARE(Live(db, QStringLiteral("disc_group"), QStringLiteral("group_id"), QStringLiteral("g")), 0);
    QCOMPARE(Live(db, QStringLiteral("disc"), QStringLiteral("group_id"), QStringLiteral("g")), 0);
    const SlotState s = ReadSlot(db, QStringLiteral("S1"));
    QCOMPARE(s.putinDisc, 4);
    QCOMPARE(s.isFull, 1);
    QCOMPARE(s.packetType, QStringLiteral("disc_box_2"));
}

void TestCabinetDb::failureHalfWayChangesNothing()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    const QString a = QStringLiteral("group-A");
    QVERIFY2(buildSharedSlots(db, a, QStringLiteral("group-B")), qPrintable(db.errorString()));
    // The last step fails after keywords, slots, positions and discs were written.
    QVERIFY2(db.exec(QStringLiteral("CREATE TRIGGER refuse_group_delete BEFORE UPDATE ON disc_group "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END")),
             qPrintable(db.errorString()));

    // The trigger aborts the soft delete of the group row, so the call reports failure and none of
    // its earlier changes may remain.
    QVERIFY(!CCabinetDb::DeleteDiscGroup(a));

    // These are exactly the values buildSharedSlots wrote: 5 discs, 2 positions and 5 keywords for
    // A, S1 at 5 and full, S2 at 6.
    QCOMPARE(Live(db, QStringLiteral("disc_group"), QStringLiteral("group_id"), a), 1);
    QCOMPARE(Live(db, QStringLiteral("disc"), QStringLiteral("group_id"), a), 5);
    QCOMPARE(Live(db, QStringLiteral("cabinet_position"), QStringLiteral("disc_group_id"), a), 2);
    QCOMPARE(LiveKeywordsOfGroup(db, a), 5);
    const SlotState s1 = ReadSlot(db, QStringLiteral("S1"));
    QCOMPARE(s1.putinDisc, 5);
    QCOMPARE(s1.isFull, 2);
    const SlotState s2 = ReadSlot(db, QStringLiteral("S2"));
    QCOMPARE(s2.putinDisc, 6);
    QCOMPARE(s2.isFull, 1);

    // The connection is usable again afterwards: no transaction was left open.
    QVERIFY(db.exec(QStringLiteral("DROP TRIGGER refuse_group_delete")));
    // With the trigger gone the same call succeeds and S1 goes from 5 to 2 as in the shared-slot
    // test.
    QVERIFY(CCabinetDb::DeleteDiscGroup(a));
    QCOMPARE(Live(db, QStringLiteral("disc_group"), QStringLiteral("group_id"), a), 0);
    QCOMPARE(ReadSlot(db, QStringLiteral("S1")).putinDisc, 2);
}

void TestCabinetDb::hostileGroupIdTouchesNoOtherRow_data()
{
    // Ids with quotes, SQL text, QString::arg placeholders and a LIKE wildcard; each must match
    // only itself.
    QTest::addColumn<QString>("groupId");
    QTest::newRow("quote") << QStringLiteral("O'Brien");
    QTest::newRow("drop table") << QStringLiteral("'; DROP TABLE disc_group; --");
    QTest::newRow("or 1=1") << QStringLiteral("' OR '1'='1");
    QTest::newRow("double quotes") << QStringLiteral("\" OR \"1\"=\"1");
    QTest::newRow("placeholders") << QStringLiteral("%1 %2 %n");
    QTest::newRow("wildcards") << QStringLiteral("%");
}

void TestCabinetDb::hostileGroupIdTouchesNoOtherRow()
{
    QFETCH(QString, groupId);

    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(buildSharedSlots(db, groupId, QStringLiteral("group-B")), qPrintable(db.errorString()));

    QVERIFY(CCabinetDb::DeleteDiscGroup(groupId));

    // The id served as group A, so exactly B's and C's rows remain live: 2 groups, B's 6 discs and
    // 6 keywords, and 3 positions, 2 of B and 1 of C.
    QCOMPARE(Live(db, QStringLiteral("disc_group"), QStringLiteral("group_id"), groupId), 0);
    QCOMPARE(LiveKeywordsOfGroup(db, groupId), 0);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from disc_group where is_del=0")).toInt(), 2);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from disc where is_del=0")).toInt(), 6);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from keyword where is_del=0")).toInt(), 6);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from cabinet_position where is_del=0")).toInt(), 3);
    QCOMPARE(ReadSlot(db, QStringLiteral("S1")).putinDisc, 2);
    QCOMPARE(ReadSlot(db, QStringLiteral("S2")).putinDisc, 4);
    QCOMPARE(ReadSlot(db, QStringLiteral("S3")).putinDisc, 2);
}

// The group is written through the fixture first; then the path moves into a folder that does not
// exist, InitPool runs again and idle connections are dropped, so the deletion cannot open a
// database.
void TestCabinetDb::unopenableDatabase()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.addGroup(QStringLiteral("g"), QStringLiteral("g")));
    ZKBSdk::CPathConfig::SetCabinetDbPath(db.dirPath().toStdString() + "/missing/OrvoCabinet.db");
    CCabinetDb::InitPool();
    CabinetDbFixture::ReleaseIdleConnections(DB_CABINET);

    QVERIFY(!CCabinetDb::DeleteDiscGroup(QStringLiteral("g")));
    // The fixture still reads the original file and sees the group untouched.
    QCOMPARE(Live(db, QStringLiteral("disc_group"), QStringLiteral("group_id"), QStringLiteral("g")), 1);
}

QTEST_GUILESS_MAIN(TestCabinetDb)
#include "tst_cabinetdb.moc"
