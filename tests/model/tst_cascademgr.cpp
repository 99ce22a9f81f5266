/*
 * Tests QCascadeMgr's parsing of "disccabinet" JSON into m_mapConfig, and its Init, which loads
 * the "dc_config" system setting from the cabinet database. The parse table seeds a member at
 * index 9 before each call. Each row then shows both what the text adds and whether existing
 * entries survive or are overwritten by the same index. Describe flattens the map into one
 * comparable string. Init cases build a temporary cabinet database with CabinetDbFixture. The last
 * case repoints the database path and rebuilds the pool, so Init fails and must leave the map as
 * it was.
 */
#include "CabinetDbFixture.h"
#include "config/CabinetDb.h"
#include "model/CascadeMgr.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PathConfig.h"

#include <QtTest>

namespace {

// "index:type/layers/columns/sub_columns" for every member, in index order.
QString Describe(const QCascadeMgr& mgr)
{
    QStringList parts;
    // Members come out in key order, so the expected strings list indexes ascending whatever order
    // the text gave them in.
    for (auto it = mgr.m_mapConfig.constBegin(); it != mgr.m_mapConfig.constEnd(); ++it) {
        const _DiscCabinetConfig& c = it.value();
        // A member filed under another key than its index shows as "key!index".
        const QString key = it.key() == c.nIndex ? QString::number(c.nIndex)
                                                 : QStringLiteral("%1!%2").arg(it.key()).arg(c.nIndex);
        // Example: index 0, type 1, 6 layers, 10 columns and 2 sub-columns give "0:1/6/10/2".
        parts.append(QStringLiteral("%1:%2/%3/%4/%5")
                         .arg(key)
                         .arg(c.nType)
                         .arg(c.nLayers)
                         .arg(c.nColumns)
                         .arg(c.nSubColumns));
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestCascadeMgr : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void laterTextsOverwriteByIndex();
    void initFreshInstallation();
    void initWithoutRow();
    void initWithMalformedValue();
    void unopenableDatabase();
};

// Each expected string ends with the seeded "9:1/1/1/1" unless the text itself uses index 9 or
// parsing fails.
void TestCascadeMgr::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("members"); // after parsing into a map holding "9:1/1/1/1"

    const QString kept = QStringLiteral("9:1/1/1/1");
    QTest::newRow("two members")
        << R"({"disccabinet":[{"index":0,"type":1,"layers":6,"columns":10,"sub_columns":2},)"
           R"({"index":1,"type":2,"layers":8,"columns":4,"sub_columns":1}]})"
        << true << ("0:1/6/10/2 1:2/8/4/1 " + kept);
    // Both entries carry index 1, so the second overwrites the first and only type 3 with 5/5/5
    // remains.
    QTest::newRow("repeated index: later wins")
        << R"({"disccabinet":[{"index":1,"type":1,"layers":6,"columns":10,"sub_columns":2},)"
           R"({"index":1,"type":3,"layers":5,"columns":5,"sub_columns":5}]})"
        << true << ("1:3/5/5/5 " + kept);
    // Index 9 replaces the seeded member wholesale: keys absent from the text read as 0 instead of
    // keeping the seeded 1s.
    QTest::newRow("same index as held member")
        << R"({"disccabinet":[{"index":9,"layers":2}]})" << true << "9:0/2/0/0";
    QTest::newRow("missing keys read as 0")
        << R"({"disccabinet":[{"index":2,"layers":3,"columns":4}]})" << true << ("2:0/3/4/0 " + kept);
    // Array elements that are not objects are skipped without failing the parse.
    QTest::newRow("elements that are no object")
        << R"({"disccabinet":[7,"x",null,[1],true,{"index":3,"type":1}]})" << true << ("3:1/0/0/0 " + kept);
    // A string index and a fractional type both read as 0, so this member lands at key 0 with type
    // 0, while the negative layer count passes through unchanged.
    QTest::newRow("wrong value types")
        << R"({"disccabinet":[{"index":"4","type":1.5,"layers":-2}]})" << true << ("0:0/-2/0/0 " + kept);
    // A valid object without a usable disccabinet array still counts as success and adds nothing.
    QTest::newRow("no disccabinet") << R"({"other":1})" << true << kept;
    QTest::newRow("disccabinet not an array") << R"({"disccabinet":{"index":1}})" << true << kept;
    // Text that does not parse to a JSON object returns false, including empty text, a truncated
    // object, a top-level array and null.
    QTest::newRow("empty text") << "" << false << kept;
    QTest::newRow("not json") << "disccabinet" << false << kept;
    QTest::newRow("cut short") << R"({"disccabinet":[{"index":1,)" << false << kept;
    QTest::newRow("array document") << R"([{"index":1}])" << false << kept;
    QTest::newRow("null document") << "null" << false << kept;
    // Keys the parser does not know, such as name, are ignored.
    QTest::newRow("non-latin text") << R"({"disccabinet":[{"index":5,"name":"光盘柜"}]})" << true
                                    << ("5:0/0/0/0 " + kept);
}

void TestCascadeMgr::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, members);

    // The seeded member at index 9 lets every row check whether parsing keeps or overwrites
    // earlier entries.
    QCascadeMgr mgr;
    _DiscCabinetConfig held;
    held.nIndex = 9;
    held.nType = held.nLayers = held.nColumns = held.nSubColumns = 1;
    mgr.m_mapConfig.insert(9, held);

    QCOMPARE(mgr.ParseConfig(text), ok);
    QCOMPARE(Describe(mgr), members);
}

// Successive parses merge into the same map: index 0 from the first text survives, and index 1
// takes the second text's type.
void TestCascadeMgr::laterTextsOverwriteByIndex()
{
    QCascadeMgr mgr;
    QVERIFY(mgr.ParseConfig(R"({"disccabinet":[{"index":0,"type":1},{"index":1,"type":1}]})"));
    QVERIFY(mgr.ParseConfig(R"({"disccabinet":[{"index":1,"type":2}]})"));
    QCOMPARE(Describe(mgr), QStringLiteral("0:1/0/0/0 1:2/0/0/0"));
}

// The seeded database yields one cabinet; Destroy releases the singleton so it does not carry
// state into other tests.
void TestCascadeMgr::initFreshInstallation()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(db.applySeed(), qPrintable(db.errorString()));
    QCascadeMgr* mgr = QCascadeMgr::Instance();
    QVERIFY(mgr->Init());
    QCOMPARE(Describe(*mgr), QStringLiteral("0:1/6/10/2"));
    QCascadeMgr::Destroy();
}

// A missing dc_config row and an empty stored value both count as success and leave the map empty.
void TestCascadeMgr::initWithoutRow()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QCascadeMgr mgr;
    QVERIFY(mgr.Init());
    QVERIFY(mgr.m_mapConfig.isEmpty());
    QVERIFY(db.setSysConfig(QStringLiteral("dc_config"), QString()));
    QVERIFY(mgr.Init());
    QVERIFY(mgr.m_mapConfig.isEmpty());
}

// A malformed value on the second Init still returns true and keeps what the first Init loaded
// instead of clearing the map.
void TestCascadeMgr::initWithMalformedValue()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.setSysConfig(QStringLiteral("dc_config"),
                            QStringLiteral(R"({"disccabinet":[{"index":2,"type":1}]})")));
    QCascadeMgr mgr;
    QVERIFY(mgr.Init());
    QVERIFY(db.setSysConfig(QStringLiteral("dc_config"), QStringLiteral("{\"disccabinet\": [")));
    QVERIFY(mgr.Init());
    QCOMPARE(Describe(mgr), QStringLiteral("2:1/0/0/0"));
}

void TestCascadeMgr::unopenableDatabase()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    // A path inside a directory that does not exist cannot be opened; releasing idle connections
    // keeps Init from reusing one the fixture already opened.
    ZKBSdk::CPathConfig::SetCabinetDbPath(db.dirPath().toStdString() + "/missing/OrvoCabinet.db");
    CCabinetDb::InitPool();
    CabinetDbFixture::ReleaseIdleConnections(DB_CABINET);

    QCascadeMgr mgr;
    mgr.m_mapConfig.insert(4, _DiscCabinetConfig());
    // Init returns false and leaves the pre-seeded entry in place.
    QVERIFY(!mgr.Init());
    QCOMPARE(mgr.m_mapConfig.size(), 1);
}

QTEST_GUILESS_MAIN(TestCascadeMgr)
#include "tst_cascademgr.moc"
