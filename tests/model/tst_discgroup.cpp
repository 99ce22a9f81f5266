/*
 * Tests QDiscGroup, QDiscInfo and the database-facing parts of QDiscGroupMgr. In-memory cases
 * cover defaults, copying, status texts, slot counts derived from the packet table in
 * CGlobalConfig, the JSON put-in body and the parsing of position replies. Ownership runs through
 * QObject parents: a local owner object frees discs and positions, and QPointer guards check what
 * has or has not been deleted. Database cases build a fresh cabinet database per test with
 * CabinetDbFixture. The client configuration is created once, because the service client reads its
 * address from it. The singletons are destroyed before it in cleanupTestCase.
 */
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"
#include "config/CabinetDb.h"
#include "config/ClientConfig.h"
#include "config/GlobalConfig.h"
#include "model/DiscGroup.h"
#include "model/DiscGroupMgr.h"
#include "model/DiscInfo.h"
#include "model/DiscPos.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PathConfig.h"
#include "service/DiscCabinetSdk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QtTest>
#include <climits>
#include <memory>

namespace {

// Invalid JSON or a non-object document yields an empty object, as QJsonDocument::object() returns
// for anything but an object.
QJsonObject ParseObject(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

struct Cell
{
    int cabinet;
    int row;
    int col;
};

// Copies coordinates out in vector order, so comparisons read plain values rather than the
// QDiscPos objects.
QVector<Cell> Cells(const QDiscGroup& group)
{
    QVector<Cell> cells;
    for (const QDiscPos* pos : group.m_vecDiscPos)
        cells.append({pos->m_nCabinet, pos->m_nRow, pos->m_nCol});
    return cells;
}

// Example: cells (1,2,3) and (1,4,5) give "1/2/3 1/4/5", and no cells give an empty string.
QString CellText(const QVector<Cell>& cells)
{
    QStringList parts;
    for (const Cell& c : cells)
        parts.append(QStringLiteral("%1/%2/%3").arg(c.cabinet).arg(c.row).arg(c.col));
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestDiscGroup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void newGroupDefaults();
    void copySharesObjects();
    void formatStatus_data();
    void formatStatus();
    void slotCount_data();
    void slotCount();
    void putInBody();
    void putInBodyWithoutDiscs();
    void putInBodyKeepsHostileTexts_data();
    void putInBodyKeepsHostileTexts();
    void parsePositions_data();
    void parsePositions();
    void parseReplacesWithoutFreeing();
    void parseRandomJunkDoesNotCrash();
    void delDiscInfoLeavesDiscAlive();
    void discKeywords();

    void getDiscGroups();
    void getDiscGroupsBadStatement();
    void checkIsExistName_data();
    void checkIsExistName();
    void checkIsExistNameInManagerMap();
    void checkIsExistNameWithUnsavedNames();
    void checkIsExistNameRefusesOnFailedRead();
    void storedGroupPositions();
    void storedGroupWithoutPositions();
    void storedPositionsReplaceOldOnes();
    void unopenableDatabase();

private:
    // Held for the whole run and reset last in cleanupTestCase, after the singletons that read the
    // client configuration are gone.
    std::unique_ptr<ClientDbFixture> m_clientDir;
};

void TestDiscGroup::initTestCase()
{
    // The service client reads its address from the client configuration.
    m_clientDir.reset(new ClientDbFixture);
    QVERIFY(m_clientDir->isValid());
    QVERIFY(QDiscCabinetSdk::Instance());
}

void TestDiscGroup::cleanupTestCase()
{
    // Singletons go first, in this order, before the client directory they were built from is
    // removed.
    QDiscGroupMgr::Destroy();
    QDiscCabinetSdk::Destroy();
    CGlobalConfig::Destroy();
    CClientConfig::Destroy();
    m_clientDir.reset();
}

void TestDiscGroup::newGroupDefaults()
{
    // Lend days are read from CGlobalConfig when the group is built: a is made while the value is
    // 45 and keeps 45 after it is set back to 30.
    CGlobalConfig::Instance()->m_nLendDays = 45;
    QDiscGroup a;
    QDiscGroup b;
    CGlobalConfig::Instance()->m_nLendDays = 30;

    // 36 characters with no braces fits a dashed UUID text without its braces; two groups must get
    // different ids.
    QCOMPARE(a.m_strGroupId.size(), 36);
    QVERIFY(!a.m_strGroupId.contains(QLatin1Char('{')));
    QVERIFY(!a.m_strGroupId.contains(QLatin1Char('}')));
    QVERIFY(a.m_strGroupId != b.m_strGroupId);
    QCOMPARE(a.m_strPacketType, QStringLiteral("disc_box_1"));
    QCOMPARE(a.m_nLendDays, 45);
    QCOMPARE(a.m_nDiscCount, 0);
    QCOMPARE(a.m_nSlotCount, 0);
    QCOMPARE(a.m_nPutStatus, 0);
    QVERIFY(a.m_mapDiscInfo.isEmpty());
    QVERIFY(a.m_vecDiscPos.isEmpty());

    // A disc takes the group id it is given, gets its own 36-character id and starts with a count
    // of 1.
    QDiscInfo disc(a.m_strGroupId);
    QCOMPARE(disc.m_strGroupId, a.m_strGroupId);
    QCOMPARE(disc.m_strDiscId.size(), 36);
    QVERIFY(!disc.m_strDiscId.contains(QLatin1Char('{')));
    QCOMPARE(disc.m_nDiscCount, 1);
}

// Copying a group copies the disc and position pointers, not the objects, so the copy points at
// the same disc and the same positions.
void TestDiscGroup::copySharesObjects()
{
    QObject owner;
    QDiscGroup a;
    a.m_strGroupName = QStringLiteral("g");
    auto* disc = new QDiscInfo(a.m_strGroupId, &owner);
    a.m_mapDiscInfo.insert(disc->m_strDiscId, disc);
    a.m_vecDiscPos.append(new QDiscPos(1, 2, 3, &owner));

    QPointer<QDiscInfo> guard(disc);
    {
        QDiscGroup b(a);
        QCOMPARE(b.m_strGroupId, a.m_strGroupId);
        QCOMPARE(b.m_strGroupName, QStringLiteral("g"));
        QCOMPARE(b.m_mapDiscInfo.value(disc->m_strDiscId), disc);
        QCOMPARE(b.m_vecDiscPos, a.m_vecDiscPos);
    }
    // A dropped copy frees nothing.
    QVERIFY(!guard.isNull());
}

// Only 2 and 3 have their own texts; 0, 1, 4 and -1 all give the same text.
void TestDiscGroup::formatStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << QStringLiteral("等待中");
    QTest::newRow("1") << 1 << QStringLiteral("等待中");
    QTest::newRow("2") << 2 << QStringLiteral("放入中");
    QTest::newRow("3") << 3 << QStringLiteral("放入成功");
    QTest::newRow("4") << 4 << QStringLiteral("等待中");
    QTest::newRow("-1") << -1 << QStringLiteral("等待中");
}

void TestDiscGroup::formatStatus()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QCOMPARE(QDiscGroup::FormatStatus(status), text);
}

void TestDiscGroup::slotCount_data()
{
    QTest::addColumn<QString>("packetType");
    QTest::addColumn<int>("discCount");
    QTest::addColumn<int>("expected");

    // Worked example: 29 discs at 7 a bag need 5 bags, which at 4 bags a slot round up to 2 slots;
    // 28 discs make exactly 4 bags and so 1 slot.
    QTest::newRow("15 discs, 7 a bag, 4 bags a slot") << "kraft_paper_bag" << 15 << 1;
    QTest::newRow("29 discs: 5 bags, 2 slots") << "kraft_paper_bag" << 29 << 2;
    QTest::newRow("28 discs: 4 bags, 1 slot") << "kraft_paper_bag" << 28 << 1;
    QTest::newRow("box of 1, 0 discs") << "disc_box_1" << 0 << 0;
    QTest::newRow("box of 1, 51 discs") << "disc_box_1" << 51 << 2;
    // A packet type absent from the table, 0 discs a package or 0 packages a slot all give 0
    // slots.
    QTest::newRow("missing package type") << "disc_box_thin" << 10 << 0;
    QTest::newRow("unknown key") << "no_such_box" << 10 << 0;
    QTest::newRow("0 discs a package") << "disc_box_2" << 10 << 0;
    QTest::newRow("0 packages a slot") << "portfolio_bag" << 10 << 0;
    // A negative disc count gives 0 slots.
    QTest::newRow("negative disc count") << "disc_box_1" << -5 << 0;
    // INT_MAX discs at 1 a box make INT_MAX boxes; INT_MAX is not a multiple of 50, so the slot
    // count rounds up to INT_MAX/50 + 1.
    QTest::newRow("largest count") << "disc_box_1" << INT_MAX << (INT_MAX / 50 + 1);
}

void TestDiscGroup::slotCount()
{
    QFETCH(QString, packetType);
    QFETCH(int, discCount);
    QFETCH(int, expected);

    // Replaces the global packet table with entries of name, discs a package and packages a slot,
    // then clears it after the call so other tests see no leftover entries.
    QMap<QString, _DiscPacketInfo>& map = CGlobalConfig::Instance()->m_mapDiscPacket;
    map.clear();
    map.insert(QStringLiteral("kraft_paper_bag"), {QStringLiteral("kraft_paper_bag"), 7, 4});
    map.insert(QStringLiteral("disc_box_1"), {QStringLiteral("disc_box_1"), 1, 50});
    map.insert(QStringLiteral("disc_box_2"), {QStringLiteral("disc_box_2"), 0, 10});
    map.insert(QStringLiteral("portfolio_bag"), {QStringLiteral("portfolio_bag"), 7, 0});

    QDiscGroup group;
    group.m_strPacketType = packetType;
    group.m_nDiscCount = discCount;
    QCOMPARE(group.GetDiscPos(), expected);
    map.clear();
}

void TestDiscGroup::putInBody()
{
    // The body takes its token from the SDK singleton, so the token is set here and cleared at the
    // end of the test.
    QDiscCabinetSdk::Instance()->m_strToken = QStringLiteral("token-42");
    QObject owner;
    QDiscGroup group;
    group.m_strGroupName = QStringLiteral("第一组");
    group.m_strGroupSn = QStringLiteral("20240102030405");
    group.m_strPacketType = QStringLiteral("kraft_paper_bag");
    group.m_strUser = QStringLiteral("admin");
    group.m_nSlotCount = 2;
    group.m_nMergePosition = 1;
    group.m_nDiscCount = 99; // not part of the body

    // Discs go out in identifier order whatever order they were added in.
    const QStringList ids = {QStringLiteral("c-disc"), QStringLiteral("a-disc"), QStringLiteral("b-disc")};
    // Counts follow insertion: c-disc 1, a-disc 2, b-disc 3, which in id order reads 2, 3, 1.
    int count = 1;
    for (const QString& id : ids) {
        auto* disc = new QDiscInfo(group.m_strGroupId, &owner);
        disc->m_strDiscId = id;
        disc->m_nDiscCount = count++;
        disc->m_mapKeyWord.insert(QStringLiteral("z_key"), id + QStringLiteral("-z"));
        disc->m_mapKeyWord.insert(QStringLiteral("a_key"), id + QStringLiteral("-a"));
        group.m_mapDiscInfo.insert(id, disc);
    }

    // The body must hold exactly these nine keys, so fields such as the disc count set above never
    // reach it.
    const QJsonObject body = group.FormatToJsonObject();
    QStringList keys = body.keys();
    keys.sort();
    QCOMPARE(keys, QStringList({"discs", "group_id", "group_name", "group_sn", "merge_position",
                                "packet_type", "slot_count", "token", "user"}));
    QCOMPARE(body.value("token").toString(), QStringLiteral("token-42"));
    QCOMPARE(body.value("group_id").toString(), group.m_strGroupId);
    QCOMPARE(body.value("group_name").toString(), QStringLiteral("第一组"));
    QCOMPARE(body.value("group_sn").toString(), QStringLiteral("20240102030405"));
    QCOMPARE(body.value("packet_type").toString(), QStringLiteral("kraft_paper_bag"));
    QCOMPARE(body.value("user").toString(), QStringLiteral("admin"));
    QCOMPARE(body.value("slot_count").toInt(-1), 2);
    QCOMPARE(body.value("merge_position").toInt(-1), 1);

    const QJsonArray discs = body.value("discs").toArray();
    QCOMPARE(discs.size(), 3);
    const int expectedCounts[] = {2, 3, 1}; // a-disc, b-disc, c-disc
    const QString expectedIds[] = {QStringLiteral("a-disc"), QStringLiteral("b-disc"),
                                   QStringLiteral("c-disc")};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject disc = discs.at(i).toObject();
        QStringList discKeys = disc.keys();
        discKeys.sort();
        // Each disc object holds only its count and keywords, and keywords come out ordered by
        // identifier, a_key before z_key, whatever order they were inserted in.
        QCOMPARE(discKeys, QStringList({"disc_count", "keywords"}));
        QCOMPARE(disc.value("disc_count").toInt(-1), expectedCounts[i]);
        const QJsonArray keywords = disc.value("keywords").toArray();
        QCOMPARE(keywords.size(), 2);
        QCOMPARE(keywords.at(0).toObject().value("identifier").toString(), QStringLiteral("a_key"));
        QCOMPARE(keywords.at(0).toObject().value("text").toString(), expectedIds[i] + QStringLiteral("-a"));
        QCOMPARE(keywords.at(1).toObject().value("identifier").toString(), QStringLiteral("z_key"));
        QCOMPARE(keywords.at(1).toObject().value("text").toString(), expectedIds[i] + QStringLiteral("-z"));
    }

    // The text form is indented JSON of the same object.
    const QString text = group.FormatToJson();
    QVERIFY(text.contains(QLatin1Char('\n')));
    // Parsing the text back must give an object equal to the one built directly.
    QCOMPARE(QJsonDocument::fromJson(text.toUtf8()).object(), body);
    QDiscCabinetSdk::Instance()->m_strToken.clear();
}

// With no discs the body still carries an empty discs array. With the token cleared, the token key
// is present but empty; the default "missing" would show only if the key were absent.
void TestDiscGroup::putInBodyWithoutDiscs()
{
    QDiscGroup group;
    const QJsonObject body = group.FormatToJsonObject();
    QVERIFY(body.value("discs").isArray());
    QVERIFY(body.value("discs").toArray().isEmpty());
    QCOMPARE(body.value("token").toString(QStringLiteral("missing")), QString());
}

// Quotes, backslashes, control characters, characters outside the basic plane and empty text must
// all survive a round trip through the JSON text, both as group name and as keyword text.
void TestDiscGroup::putInBodyKeepsHostileTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quote") << QStringLiteral("O'Brien");
    QTest::newRow("json") << QStringLiteral("{\"json\": [1, 2]}");
    QTest::newRow("double quotes") << QStringLiteral("\" OR \"1\"=\"1");
    QTest::newRow("backslash") << QStringLiteral("a\\'b \\");
    QTest::newRow("control") << QStringLiteral("tab\there\nline");
    QTest::newRow("emoji") << QStringLiteral("😀 光盘 'x'");
    QTest::newRow("empty") << QString();
}

void TestDiscGroup::putInBodyKeepsHostileTexts()
{
    QFETCH(QString, text);
    QObject owner;
    QDiscGroup group;
    group.m_strGroupName = text;
    auto* disc = new QDiscInfo(group.m_strGroupId, &owner);
    disc->m_mapKeyWord.insert(QStringLiteral("k"), text);
    group.m_mapDiscInfo.insert(disc->m_strDiscId, disc);

    const QJsonObject back = QJsonDocument::fromJson(group.FormatToJson().toUtf8()).object();
    QCOMPARE(back.value("group_name").toString(), text);
    const QJsonObject keyword =
        back.value("discs").toArray().at(0).toObject().value("keywords").toArray().at(0).toObject();
    QCOMPARE(keyword.value("text").toString(), text);
}

void TestDiscGroup::parsePositions_data()
{
    // The %1 is replaced with the group's real id before parsing, since a reply naming any other
    // id is rejected.
    QTest::addColumn<QByteArray>("reply"); // %1 stands for the group's id
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("cells"); // positions after the call
    QTest::addColumn<QString>("connectName");

    const QString before = QStringLiteral("9/9/9");
    QTest::newRow("two slots") << QByteArray(
                                      R"({"group_id":"%1","pos":[{"cabinet":1,"row":2,"column":3},)"
                                      R"({"cabinet":1,"row":4,"column":5}],"connect_name":"10.0.0.7"})")
                               << true << QStringLiteral("1/2/3 1/4/5") << QStringLiteral("10.0.0.7");
    // Rejected replies leave both the old 9/9/9 position and the connect name "old" as they were.
    QTest::newRow("another group") << QByteArray(
                                          R"({"group_id":"other","pos":[{"cabinet":1,"row":2,"column":3}],)"
                                          R"("connect_name":"x"})")
                                   << false << before << QStringLiteral("old");
    QTest::newRow("empty object") << QByteArray("{}") << false << before << QStringLiteral("old");
    QTest::newRow("id not a text") << QByteArray(R"({"group_id":5,"pos":[]})") << false << before
                                   << QStringLiteral("old");
    // Non-object elements are skipped, missing or non-numeric coordinates read as 0, and a
    // negative column passes through. An accepted reply without connect_name leaves the name
    // empty.
    QTest::newRow("junk elements skipped")
        << QByteArray(R"({"group_id":"%1","pos":[7,{},"x",null,[1],{"cabinet":2,"row":1,"column":1},)"
                      R"(true,{"row":3},{"cabinet":"a","row":1.5,"column":-4}]})")
        << true << QStringLiteral("2/1/1 0/3/0 0/0/-4") << QString();
    // A pos that is not an array still clears the positions, and a connect_name that is not text
    // also clears the name.
    QTest::newRow("pos not an array")
        << QByteArray(R"({"group_id":"%1","pos":{"cabinet":1},"connect_name":7})") << true << QString()
        << QString();
    // Without pos the positions are cleared while the connect name is still taken.
    QTest::newRow("no pos") << QByteArray(R"({"group_id":"%1","connect_name":"c"})") << true << QString()
                            << QStringLiteral("c");
}

void TestDiscGroup::parsePositions()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    QFETCH(QString, cells);
    QFETCH(QString, connectName);

    QObject owner;
    QDiscGroup group;
    group.m_strConnectName = QStringLiteral("old");
    // Each row starts from one old position and the name "old" so it can show whether the call
    // replaced them.
    group.m_vecDiscPos.append(new QDiscPos(9, 9, 9, &owner));
    reply.replace("%1", group.m_strGroupId.toUtf8());
    const QJsonObject obj = QJsonDocument::fromJson(reply).object();

    QCOMPARE(group.ParsePosJsonObject(obj, &owner), accepted);
    QCOMPARE(CellText(Cells(group)), cells);
    QCOMPARE(group.m_strConnectName, connectName);
}

void TestDiscGroup::parseReplacesWithoutFreeing()
{
    // A copy taken before a second reply (a page's list, a combo box entry)
    // still reads the slots it had; the owner frees everything at its end.
    QPointer<QDiscPos> old;
    QPointer<QDiscPos> replacement;
    {
        QObject owner;
        QDiscGroup group;
        old = new QDiscPos(9, 8, 7, &owner);
        group.m_vecDiscPos.append(old);
        const QDiscGroup copy = group;
        QJsonObject reply = ParseObject(R"({"pos":[{"cabinet":1,"row":1,"column":2}]})");
        reply.insert(QStringLiteral("group_id"), group.m_strGroupId);

        // Parsing the same reply twice checks that each reply replaces the positions instead of
        // appending to them.
        QVERIFY(group.ParsePosJsonObject(reply, &owner));
        QVERIFY(group.ParsePosJsonObject(reply, &owner));
        QCOMPARE(CellText(Cells(group)), QStringLiteral("1/1/2"));
        // New positions are parented to the object passed in, so that object frees them.
        QCOMPARE(group.m_vecDiscPos.at(0)->parent(), &owner);
        replacement = group.m_vecDiscPos.at(0);
        // The parse drops the old pointer from the vector without deleting it; the earlier copy
        // still holds it and can still read its cells.
        QVERIFY(!old.isNull());
        QCOMPARE(CellText(Cells(copy)), QStringLiteral("9/8/7"));
    }
    // Both the replaced and the replacement position are deleted only when owner leaves scope.
    QVERIFY(old.isNull());
    QVERIFY(replacement.isNull());
}

void TestDiscGroup::parseRandomJunkDoesNotCrash()
{
    // Malformed replies of every shape: the call answers and the group stays usable.
    QObject owner;
    QDiscGroup group;
    const QByteArray id = group.m_strGroupId.toUtf8();
    // Empty, non-object, truncated and invalid-UTF-8 replies all become an empty object. The rest
    // carry null or nested pos, a non-text connect_name and out-of-range numbers.
    const QList<QByteArray> replies = {"",
                                       "null",
                                       "[]",
                                       "{\"group_id\":null}",
                                       "{\"group_id\":\"" + id + "\",\"pos\":null}",
                                       "{\"group_id\":\"" + id + "\",\"pos\":[[[[]]]],\"connect_name\":{}}",
                                       "{\"group_id\":\"" + id +
                                           "\",\"pos\":[{\"cabinet\":1e400,\"row\":-1e400,\"column\":\"\"}]}",
                                       "{\"group_id\":\"" + id + "\"",
                                       "\xff\xfe{"};
    for (const QByteArray& reply : replies) {
        group.ParsePosJsonObject(QJsonDocument::fromJson(reply).object(), &owner);
        // No reply holds more than one position, so a size above 1 would mean positions from
        // earlier replies piled up.
        QVERIFY(group.m_vecDiscPos.size() <= 1);
    }
}

void TestDiscGroup::delDiscInfoLeavesDiscAlive()
{
    QObject owner;
    QDiscGroup group;
    QPointer<QDiscInfo> a = new QDiscInfo(group.m_strGroupId, &owner);
    QPointer<QDiscInfo> b = new QDiscInfo(group.m_strGroupId, &owner);
    group.m_mapDiscInfo.insert(a->m_strDiscId, a);
    group.m_mapDiscInfo.insert(b->m_strDiscId, b);

    // DelDiscInfo removes the map entry without deleting the disc, and an unknown id is ignored.
    group.DelDiscInfo(a->m_strDiscId);
    group.DelDiscInfo(QStringLiteral("not there"));
    QCOMPARE(group.m_mapDiscInfo.size(), 1);
    QVERIFY(group.m_mapDiscInfo.contains(b->m_strDiscId));
    QVERIFY(!a.isNull());

    // The owner of a group without parents frees through the group.
    group.DeleteObjects();
    // DeleteObjects deletes b, the one disc still in the map, and empties the map; a, already
    // removed, survives.
    QVERIFY(b.isNull());
    QVERIFY(!a.isNull());
    QVERIFY(group.m_mapDiscInfo.isEmpty());
}

void TestDiscGroup::discKeywords()
{
    QDiscInfo disc(QStringLiteral("g"));
    disc.m_mapKeyWord.insert(QStringLiteral("task_name"), QStringLiteral("T1"));
    // Lookup is case-sensitive, and an unknown key gives an empty string.
    QCOMPARE(disc.GetKeyWord(QStringLiteral("task_name")), QStringLiteral("T1"));
    QCOMPARE(disc.GetKeyWord(QStringLiteral("TASK_NAME")), QString());
    QCOMPARE(disc.GetKeyWord(QStringLiteral("missing")), QString());
    const QJsonObject obj = disc.FormatToJsonObject();
    QCOMPARE(obj.value("disc_count").toInt(), 1);
    QCOMPARE(obj.value("keywords").toArray().size(), 1);
}

void TestDiscGroup::getDiscGroups()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    // Three rows are stored, one marked deleted; the statement filters that one out and orders by
    // time, newest first.
    QVERIFY(db.addGroup(QStringLiteral("g-old"), QStringLiteral("Old"), 3, 1,
                        {{"sn", "20240101000000"},
                         {"user", "admin"},
                         {"time", "2024-01-01 08:00:00"},
                         {"packet_type", "kraft_paper_bag"},
                         {"lend_status", 1},
                         {"lend_user", "O'Brien"},
                         {"lend_time", "2024-02-03 04:05:06"},
                         {"lend_days", 12}}));
    QVERIFY(db.addGroup(QStringLiteral("g-new"), QStringLiteral("New"), 7, 2,
                        {{"time", "2024-03-01 09:30:00"}, {"lend_time", ""}}));
    QVERIFY(db.addGroup(QStringLiteral("g-del"), QStringLiteral("Gone"), 1, 1,
                        {{"time", "2024-04-01 09:30:00"}, {"is_del", 1}}));

    QVector<QDiscGroup> groups;
    groups.append(QDiscGroup()); // what the caller had stays
    QVERIFY(QDiscGroupMgr::Instance()->GetDiscGroups(
        QStringLiteral("SELECT * FROM disc_group WHERE is_del=0 ORDER BY TIME DESC LIMIT 20 OFFSET 0"),
        groups));
    // The two live groups are appended after the existing entry, so g-new, with the later time,
    // sits at 1 and g-old at 2.
    QCOMPARE(groups.size(), 3);
    const QDiscGroup& n = groups.at(1);
    QCOMPARE(n.m_strGroupId, QStringLiteral("g-new"));
    QCOMPARE(n.m_strGroupName, QStringLiteral("New"));
    QCOMPARE(n.m_nDiscCount, 7);
    QCOMPARE(n.m_nSlotCount, 2);
    QCOMPARE(n.m_strTime, QStringLiteral("2024-03-01 09:30:00"));
    // An empty lend_time column reads back as an empty string.
    QCOMPARE(n.m_strLendTime, QString());
    const QDiscGroup& o = groups.at(2);
    QCOMPARE(o.m_strGroupId, QStringLiteral("g-old"));
    QCOMPARE(o.m_strGroupSn, QStringLiteral("20240101000000"));
    QCOMPARE(o.m_strUser, QStringLiteral("admin"));
    QCOMPARE(o.m_strPacketType, QStringLiteral("kraft_paper_bag"));
    QCOMPARE(o.m_nLendStatus, 1);
    QCOMPARE(o.m_strLendUser, QStringLiteral("O'Brien"));
    QCOMPARE(o.m_strLendTime, QStringLiteral("2024-02-03 04:05:06"));
    QCOMPARE(o.m_nLendDays, 12);
    // Loading fills only the row's columns; discs and positions stay empty.
    QVERIFY(o.m_mapDiscInfo.isEmpty());
    QVERIFY(o.m_vecDiscPos.isEmpty());
}

void TestDiscGroup::getDiscGroupsBadStatement()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVector<QDiscGroup> groups;
    // A failing statement returns false and adds nothing to the vector.
    QVERIFY(!QDiscGroupMgr::Instance()->GetDiscGroups(QStringLiteral("select * from no_such_table"), groups));
    QVERIFY(groups.isEmpty());
}

void TestDiscGroup::checkIsExistName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    // Matching is exact and case-sensitive: other case, a bare prefix or a trailing blank do not
    // match, and deleted groups do not count. Quote-laden and wildcard texts are taken literally.
    QTest::newRow("live") << QStringLiteral("Archive 2024") << true;
    QTest::newRow("other case") << QStringLiteral("archive 2024") << false;
    QTest::newRow("prefix only") << QStringLiteral("Archive") << false;
    QTest::newRow("trailing blank") << QStringLiteral("Archive 2024 ") << false;
    QTest::newRow("deleted group") << QStringLiteral("Deleted") << false;
    QTest::newRow("quote") << QStringLiteral("O'Brien") << true;
    QTest::newRow("or 1=1") << QStringLiteral("' OR '1'='1") << false;
    QTest::newRow("drop table") << QStringLiteral("'; DROP TABLE disc_group; --") << false;
    QTest::newRow("percent") << QStringLiteral("%") << false;
    QTest::newRow("underscore") << QStringLiteral("_") << false;
    QTest::newRow("chinese") << QStringLiteral("光盘组 '测试'") << true;
    QTest::newRow("empty") << QString() << false;
}

void TestDiscGroup::checkIsExistName()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);

    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.addGroup(QStringLiteral("g1"), QStringLiteral("Archive 2024")));
    QVERIFY(db.addGroup(QStringLiteral("g2"), QStringLiteral("O'Brien")));
    QVERIFY(db.addGroup(QStringLiteral("g3"), QStringLiteral("光盘组 '测试'")));
    QVERIFY(db.addGroup(QStringLiteral("g4"), QStringLiteral("Deleted"), 1, 1, {{"is_del", 1}}));

    QCOMPARE(QDiscGroupMgr::Instance()->CheckIsExistName(name), exists);
    // The table still has four rows after every name, so no text changed it.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from disc_group")).toInt(), 4);
}

// Groups held in the manager's map count too, with the same case rule; the test takes its group
// back out and deletes it itself.
void TestDiscGroup::checkIsExistNameInManagerMap()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QDiscGroupMgr* mgr = QDiscGroupMgr::Instance();
    auto* held = new QDiscGroup;
    held->m_strGroupName = QStringLiteral("Held");
    mgr->m_mapDiscGroup.insert(held->m_strGroupId, held);
    QVERIFY(mgr->CheckIsExistName(QStringLiteral("Held")));
    QVERIFY(!mgr->CheckIsExistName(QStringLiteral("held")));
    delete mgr->m_mapDiscGroup.take(held->m_strGroupId);
}

void TestDiscGroup::checkIsExistNameWithUnsavedNames()
{
    // The rest of a put-in batch counts, without handing those groups to
    // the manager (which would free them).
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.addGroup(QStringLiteral("g1"), QStringLiteral("Stored")));
    const QStringList batch{QStringLiteral("Batch A"), QStringLiteral("O'Brien")};
    QDiscGroupMgr* mgr = QDiscGroupMgr::Instance();
    QVERIFY(mgr->CheckIsExistName(QStringLiteral("Batch A"), batch));
    QVERIFY(mgr->CheckIsExistName(QStringLiteral("O'Brien"), batch));
    QVERIFY(mgr->CheckIsExistName(QStringLiteral("Stored"), batch));
    QVERIFY(!mgr->CheckIsExistName(QStringLiteral("batch a"), batch));
    // Without the batch list the same unsaved name is free.
    QVERIFY(!mgr->CheckIsExistName(QStringLiteral("Batch A")));
    // Checking against a batch must not add those groups to the manager's map.
    QVERIFY(mgr->m_mapDiscGroup.isEmpty());
}

void TestDiscGroup::checkIsExistNameRefusesOnFailedRead()
{
    // The database opens but the statement fails (no disc_group table).
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.exec(QStringLiteral("drop table disc_group")));
    // The failed read reports the name as taken, so a name that could not be checked is never
    // passed as free.
    QVERIFY(QDiscGroupMgr::Instance()->CheckIsExistName(QStringLiteral("free name")));
}

void TestDiscGroup::storedGroupPositions()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    // Only g1's two position rows count; g-other's row must not appear.
    QVERIFY(db.addConnect(QStringLiteral("conn-1"), QStringLiteral("192.168.1.100"), 3));
    QVERIFY(db.addSlot(QStringLiteral("s-a"), QStringLiteral("conn-1"), 2, 5, "kraft_paper_bag", 7, 1, 3));
    QVERIFY(db.addSlot(QStringLiteral("s-b"), QStringLiteral("conn-1"), 2, 6, "kraft_paper_bag", 7, 1, 3));
    QVERIFY(db.addSlot(QStringLiteral("s-c"), QStringLiteral("conn-1"), 4, 1, "kraft_paper_bag", 7, 1, 3));
    QVERIFY(db.addPosition(QStringLiteral("g1"), QStringLiteral("s-a"), 7));
    QVERIFY(db.addPosition(QStringLiteral("g1"), QStringLiteral("s-b"), 3));
    QVERIFY(db.addPosition(QStringLiteral("g-other"), QStringLiteral("s-c"), 3));

    QObject owner;
    QDiscGroup group;
    group.m_strGroupId = QStringLiteral("g1");
    // Each position takes its cabinet, row and column from its slot, and the connection's address
    // becomes the group's connect name.
    QVERIFY(QDiscGroupMgr::UpdateDiscGroupPosition(group, &owner));
    QCOMPARE(CellText(Cells(group)), QStringLiteral("3/2/5 3/2/6"));
    QCOMPARE(group.m_strConnectName, QStringLiteral("192.168.1.100"));
    // Every new position is parented to the owner passed in.
    for (QDiscPos* pos : qAsConst(group.m_vecDiscPos))
        QCOMPARE(pos->parent(), &owner);
}

void TestDiscGroup::storedGroupWithoutPositions()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.addSlot(QStringLiteral("s-a"), QStringLiteral("conn-1"), 1, 1, "disc_box_1", 1, 1));
    QVERIFY(db.addPosition(QStringLiteral("g1"), QStringLiteral("s-a"), 1));

    QDiscGroup group;
    // An id shaped like an SQL condition matches no rows, so the call succeeds with no positions
    // and keeps the connect name.
    group.m_strGroupId = QStringLiteral("' OR '1'='1");
    group.m_strConnectName = QStringLiteral("kept");
    QVERIFY(QDiscGroupMgr::UpdateDiscGroupPosition(group));
    QVERIFY(group.m_vecDiscPos.isEmpty());
    QCOMPARE(group.m_strConnectName, QStringLiteral("kept"));
}

void TestDiscGroup::storedPositionsReplaceOldOnes()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    // A slot of a cabinet whose connection row is gone: positions still show.
    QVERIFY(db.addSlot(QStringLiteral("s-a"), QStringLiteral("conn-gone"), 1, 2, "disc_box_1", 1, 1, 2));
    QVERIFY(db.addPosition(QStringLiteral("g1"), QStringLiteral("s-a"), 1));

    QObject owner;
    QDiscGroup group;
    group.m_strGroupId = QStringLiteral("g1");
    QPointer<QDiscPos> old = new QDiscPos(9, 8, 7, &owner);
    group.m_vecDiscPos.append(old);
    const QDiscGroup copy = group;
    // Refreshing twice must leave one position, not two.
    QVERIFY(QDiscGroupMgr::UpdateDiscGroupPosition(group, &owner));
    QVERIFY(QDiscGroupMgr::UpdateDiscGroupPosition(group, &owner));
    QCOMPARE(CellText(Cells(group)), QStringLiteral("2/1/2"));
    // With no connection row, the connect name ends empty.
    QCOMPARE(group.m_strConnectName, QString());
    // The copy taken before the refresh still reads its own slots.
    QVERIFY(!old.isNull());
    QCOMPARE(CellText(Cells(copy)), QStringLiteral("9/8/7"));
}

void TestDiscGroup::unopenableDatabase()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    // The path lies in a directory that does not exist; releasing idle connections keeps the calls
    // below from reusing an open one.
    ZKBSdk::CPathConfig::SetCabinetDbPath(db.dirPath().toStdString() + "/missing/OrvoCabinet.db");
    CCabinetDb::InitPool();
    CabinetDbFixture::ReleaseIdleConnections(DB_CABINET);

    QVector<QDiscGroup> groups;
    QVERIFY(!QDiscGroupMgr::Instance()->GetDiscGroups(QStringLiteral("select * from disc_group"), groups));
    // A name that cannot be checked is refused rather than passed as free.
    QVERIFY(QDiscGroupMgr::Instance()->CheckIsExistName(QStringLiteral("x")));
    QDiscGroup group;
    // Reading positions also fails when the database cannot be opened.
    QVERIFY(!QDiscGroupMgr::UpdateDiscGroupPosition(group));
}

QTEST_GUILESS_MAIN(TestDiscGroup)
#include "tst_discgroup.moc"
