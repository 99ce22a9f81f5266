/*
 * Tests CGlobalConfig, which holds the cabinet database's sys_config rows, stored as name and
 * value pairs: package types from the dst_config row, general settings from the JSON object in the
 * sys_config row, and plain values by name. Each test gets its own cabinet database from
 * CabinetDbFixture, writes rows directly with setSysConfig or lets CGlobalConfig save, then reads
 * back through a new CGlobalConfig or a raw query. The cases pin which values survive: a missing
 * or unreadable row leaves the constructor's values, a parsable object overwrites the fields it
 * covers with missing keys read as zero or empty, and a bad backup time is refused without failing
 * the load.
 */
#include "CabinetDbFixture.h"
#include "config/CabinetDb.h"
#include "config/GlobalConfig.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PathConfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
// The per-slot total the tests expect is disc_count times per_slot_count: 1×50 = 50, 2×25 = 50,
// 1×100 = 100, 7×10 = 70 and 7×8 = 56.
const char kFullDst[] = R"({
    "disc_box_1": {"disc_count": 1, "per_slot_count": 50},
    "disc_box_2": {"disc_count": 2, "per_slot_count": 25},
    "disc_box_thin": {"disc_count": 1, "per_slot_count": 100},
    "kraft_paper_bag": {"disc_count": 7, "per_slot_count": 10},
    "portfolio_bag": {"disc_count": 7, "per_slot_count": 8}
})";

// Parses the sys_config row's value as stored; no row or unparsable text gives an empty object,
// whose keys then read as empty in the checks.
QJsonObject StoredSysConfig(CabinetDbFixture& db)
{
    const QString text =
        db.scalar(QStringLiteral("select value from sys_config where name='sys_config'")).toString();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}
} // namespace

class TestGlobalConfig : public QObject
{
    Q_OBJECT
private slots:
    void defaultsWithoutRows();
    void freshInstallation();
    void packageTypes_data();
    void packageTypes();
    void packageTypesKeepEarlierEntries();
    void sysConfigPartialObject();
    void badBackupTimeKeepsTime_data();
    void badBackupTimeKeepsTime();
    void invalidTimeNeverStoredEmpty();
    void sysConfigSaveAndReload_data();
    void sysConfigSaveAndReload();
    void hostileNamesAndValues_data();
    void hostileNamesAndValues();
    void unopenableDatabase();
    void formatDiscBox_data();
    void formatDiscBox();
};

// With no rows InitConfig still succeeds while both loaders report false; every package type has
// no entry and a total of 0, and the settings keep the constructor's values.
void TestGlobalConfig::defaultsWithoutRows()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));

    CGlobalConfig cfg;
    QVERIFY(cfg.InitConfig());
    QVERIFY(!cfg.InitDiscBoxConfig());
    QVERIFY(!cfg.InitSysConfig());
    const QStringList keys = CGlobalConfig::PacketTypeKeys();
    for (const QString& key : keys) {
        QCOMPARE(cfg.GetDiscTotalByPacketType(key), 0);
        QVERIFY(!cfg.GetDiscBoxInfoByType(key));
    }
    QCOMPARE(cfg.m_nPort, 80);
    QCOMPARE(cfg.m_nLendDays, 30);
    QCOMPARE(cfg.m_strBackupDir, QString());
    QCOMPARE(cfg.m_tmBackupTime, QTime(0, 30));
    QCOMPARE(cfg.m_nBackupMaxDay, 15);
    QCOMPARE(cfg.m_bMergePosition, false);
    QCOMPARE(cfg.m_bFirstMergeDisc, true);
    QCOMPARE(cfg.m_strPackageType, QStringLiteral("disc_box_1"));
}

void TestGlobalConfig::freshInstallation()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    // The seeded rows are what a new installation holds; loading them replaces the port set to 1
    // beforehand with 80.
    QVERIFY2(db.applySeed(), qPrintable(db.errorString()));

    CGlobalConfig cfg;
    cfg.m_nPort = 1;
    QVERIFY(cfg.InitDiscBoxConfig());
    QVERIFY(cfg.InitSysConfig());
    QCOMPARE(cfg.GetDiscTotalByPacketType(QStringLiteral("disc_box_2")), 6);
    QCOMPARE(cfg.GetDiscTotalByPacketType(QStringLiteral("kraft_paper_bag")), 7);
    QCOMPARE(cfg.m_nPort, 80);
    QCOMPARE(cfg.m_tmBackupTime, QTime(0, 30));
    QCOMPARE(cfg.m_bFirstMergeDisc, true);
    QCOMPARE(cfg.m_strPackageType, QStringLiteral("disc_box_1"));
}

void TestGlobalConfig::packageTypes_data()
{
    QTest::addColumn<QString>("dstConfig");
    QTest::addColumn<bool>("loaded");
    // Discs per slot of the five keys in their fixed order; -1: no entry.
    QTest::addColumn<QList<int>>("perSlot");

    QTest::newRow("all five") << QString::fromUtf8(kFullDst) << true << QList<int>{50, 50, 100, 70, 56};
    // A member missing one count still yields an entry, with a total of 0 as kraft_paper_bag
    // shows; a member that is not an object gets no entry.
    QTest::newRow("kraft bag without per_slot_count")
        << QStringLiteral(R"({"disc_box_1": {"disc_count": 1, "per_slot_count": 50},
                              "kraft_paper_bag": {"disc_count": 7},
                              "portfolio_bag": {"disc_count": 7, "per_slot_count": 8}})")
        << true << QList<int>{50, -1, -1, 0, 56};
    QTest::newRow("member without disc_count") << QStringLiteral(R"({"disc_box_2": {"per_slot_count": 25}})")
                                               << true << QList<int>{-1, 0, -1, -1, -1};
    QTest::newRow("member not an object")
        << QStringLiteral(R"({"disc_box_1": 5, "disc_box_thin": {"disc_count": 1, "per_slot_count": 9}})")
        << true << QList<int>{-1, -1, 9, -1, -1};
    // InitDiscBoxConfig returns true for any non-empty JSON object, even one with no known key,
    // and false for an empty object, non-JSON text or an array.
    QTest::newRow("unknown keys only")
        << QStringLiteral(R"({"cd_spindle": {"disc_count": 50}})") << true << QList<int>{-1, -1, -1, -1, -1};
    QTest::newRow("empty object") << QStringLiteral("{}") << false << QList<int>{-1, -1, -1, -1, -1};
    QTest::newRow("not json") << QStringLiteral("disc_box_1=50") << false << QList<int>{-1, -1, -1, -1, -1};
    QTest::newRow("array") << QStringLiteral("[1, 2]") << false << QList<int>{-1, -1, -1, -1, -1};
}

void TestGlobalConfig::packageTypes()
{
    QFETCH(QString, dstConfig);
    QFETCH(bool, loaded);
    QFETCH(QList<int>, perSlot);

    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(db.setSysConfig(QStringLiteral("dst_config"), dstConfig), qPrintable(db.errorString()));

    CGlobalConfig cfg;
    QCOMPARE(cfg.InitDiscBoxConfig(), loaded);
    const QStringList keys = CGlobalConfig::PacketTypeKeys();
    QCOMPARE(keys.size(), perSlot.size());
    for (int i = 0; i < keys.size(); ++i) {
        const _DiscPacketInfo* info = cfg.GetDiscBoxInfoByType(keys.at(i));
        // perSlot -1 means no entry and a total of 0; otherwise the entry exists, carries its key
        // as strType and totals perSlot.
        QCOMPARE(info != nullptr, perSlot.at(i) >= 0);
        QCOMPARE(cfg.GetDiscTotalByPacketType(keys.at(i)), qMax(perSlot.at(i), 0));
        if (info)
            QCOMPARE(info->strType, keys.at(i));
    }
}

// Loading a second time merges into the entries already held instead of starting over.
void TestGlobalConfig::packageTypesKeepEarlierEntries()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.setSysConfig(QStringLiteral("dst_config"), QString::fromUtf8(kFullDst)));

    CGlobalConfig cfg;
    QVERIFY(cfg.InitDiscBoxConfig());
    const _DiscPacketInfo* info = cfg.GetDiscBoxInfoByType(QStringLiteral("kraft_paper_bag"));
    QVERIFY(info);
    QCOMPARE(info->nDiscCount, 7);
    QCOMPARE(info->nPerSlotCount, 10);

    // A member that no longer reads leaves the loaded entry; one that reads replaces it.
    QVERIFY(db.setSysConfig(QStringLiteral("dst_config"),
                            QStringLiteral(R"({"kraft_paper_bag": {}, "disc_box_1": {"disc_count": 1,
                                              "per_slot_count": 40}})")));
    QVERIFY(cfg.InitDiscBoxConfig());
    // The empty kraft_paper_bag member does not read, so 7×10 = 70 stays; disc_box_1 now gives
    // 1×40 = 40.
    QCOMPARE(cfg.GetDiscTotalByPacketType(QStringLiteral("kraft_paper_bag")), 70);
    QCOMPARE(cfg.GetDiscTotalByPacketType(QStringLiteral("disc_box_1")), 40);
    // Parsing an empty member object on its own also fails.
    QVERIFY(!cfg.FarseDiscBoxConfig(QJsonObject(), QStringLiteral("disc_box_1")));
}

void TestGlobalConfig::sysConfigPartialObject()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.setSysConfig(QStringLiteral("sys_config"),
                            QStringLiteral(R"({"backup_time": "", "backup_dir": "/mnt/usb",
                                              "merge_position": 1})")));

    CGlobalConfig cfg;
    // Absent keys read as 0, false or empty, and merge_position 1 reads as true; the empty
    // backup_time is refused so 00:30 stays, and m_nLendDays is left at 30.
    QVERIFY(cfg.InitSysConfig());
    QCOMPARE(cfg.m_tmBackupTime, QTime(0, 30));
    QCOMPARE(cfg.m_nPort, 0);
    QCOMPARE(cfg.m_nBackupMaxDay, 0);
    QCOMPARE(cfg.m_strBackupDir, QStringLiteral("/mnt/usb"));
    QCOMPARE(cfg.m_bMergePosition, true);
    QCOMPARE(cfg.m_bFirstMergeDisc, false);
    QCOMPARE(cfg.m_strPackageType, QString());
    QCOMPARE(cfg.m_nLendDays, 30);
}

void TestGlobalConfig::badBackupTimeKeepsTime_data()
{
    // Each value here is refused: an hour past 23, empty text, a number, text with seconds, and
    // null.
    QTest::addColumn<QString>("stored"); // backup_time as JSON
    QTest::newRow("hour 25") << QStringLiteral("\"25:00\"");
    QTest::newRow("empty") << QStringLiteral("\"\"");
    QTest::newRow("number") << QStringLiteral("30");
    QTest::newRow("seconds") << QStringLiteral("\"01:02:03\"");
    QTest::newRow("null") << QStringLiteral("null");
}

void TestGlobalConfig::badBackupTimeKeepsTime()
{
    QFETCH(QString, stored);
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.setSysConfig(QStringLiteral("sys_config"),
                            QStringLiteral(R"({"backup_time": %1, "backup_max_day": 3})").arg(stored)));

    CGlobalConfig fresh;
    QVERIFY(fresh.InitSysConfig());
    QCOMPARE(fresh.m_tmBackupTime, QTime(0, 30));

    // A value read before stays, and the bad text is not written back.
    CGlobalConfig cfg;
    cfg.m_tmBackupTime = QTime(4, 15);
    // The bad time is skipped without failing the load: backup_max_day is still read, and the
    // earlier 04:15 stays and is what saving writes back.
    QVERIFY(cfg.InitSysConfig());
    QCOMPARE(cfg.m_tmBackupTime, QTime(4, 15));
    QCOMPARE(cfg.m_nBackupMaxDay, 3);
    QVERIFY(cfg.SaveSysConfig());
    QCOMPARE(StoredSysConfig(db).value(QStringLiteral("backup_time")).toString(), QStringLiteral("04:15"));
}

void TestGlobalConfig::invalidTimeNeverStoredEmpty()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    CGlobalConfig cfg;
    // An invalid QTime is written as 00:30 rather than as empty text.
    cfg.m_tmBackupTime = QTime();
    QVERIFY(cfg.SaveSysConfig());
    QCOMPARE(StoredSysConfig(db).value(QStringLiteral("backup_time")).toString(), QStringLiteral("00:30"));
}

void TestGlobalConfig::sysConfigSaveAndReload_data()
{
    QTest::addColumn<QString>("backupDir");
    QTest::addColumn<QString>("packageType");
    QTest::addColumn<bool>("merge");
    QTest::addColumn<bool>("firstMerge");

    QTest::newRow("plain") << QStringLiteral("/media/backup") << QStringLiteral("kraft_paper_bag") << true
                           << false;
    QTest::newRow("non-ascii folder")
        << QStringLiteral("/media/备份 Ünïcödé 😀") << QStringLiteral("disc_box_2") << false << true;
    QTest::newRow("quotes in folder") << QStringLiteral("/media/O'Brien/'; DROP TABLE sys_config; --")
                                      << QStringLiteral("portfolio_bag") << true << true;
    QTest::newRow("empty folder") << QString() << QStringLiteral("disc_box_thin") << false << false;
}

void TestGlobalConfig::sysConfigSaveAndReload()
{
    QFETCH(QString, backupDir);
    QFETCH(QString, packageType);
    QFETCH(bool, merge);
    QFETCH(bool, firstMerge);

    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    // A second row whose text is not valid JSON shows that saving the settings touches only the
    // sys_config row.
    QVERIFY(db.setSysConfig(QStringLiteral("dc_config"), QStringLiteral("{\"layout\": 'x'}")));

    {
        CGlobalConfig cfg;
        cfg.m_nPort = 8081;
        cfg.m_strBackupDir = backupDir;
        cfg.m_tmBackupTime = QTime(23, 45, 59);
        cfg.m_nBackupMaxDay = 7;
        cfg.m_bMergePosition = merge;
        cfg.m_bFirstMergeDisc = firstMerge;
        cfg.m_strPackageType = packageType;
        QVERIFY(cfg.SaveSysConfig());
    }

    const QJsonObject stored =
        QJsonDocument::fromJson(
            db.scalar(QStringLiteral("select value from sys_config where name='sys_config'"))
                .toString()
                .toUtf8())
            .object();
    // backup_time is stored as hh:mm, so 23:45:59 loses its seconds and reloads as 23:45; the
    // flags are stored as 1 or 0, and toInt(-1) fails the check when a key is missing or not a
    // number.
    QCOMPARE(stored.value(QStringLiteral("backup_time")).toString(), QStringLiteral("23:45"));
    QCOMPARE(stored.value(QStringLiteral("merge_position")).toInt(-1), merge ? 1 : 0);
    QCOMPARE(stored.value(QStringLiteral("first_merge_disc")).toInt(-1), firstMerge ? 1 : 0);

    CGlobalConfig cfg;
    QVERIFY(cfg.InitSysConfig());
    QCOMPARE(cfg.m_nPort, 8081);
    QCOMPARE(cfg.m_strBackupDir, backupDir);
    QCOMPARE(cfg.m_tmBackupTime, QTime(23, 45));
    QCOMPARE(cfg.m_nBackupMaxDay, 7);
    QCOMPARE(cfg.m_bMergePosition, merge);
    QCOMPARE(cfg.m_bFirstMergeDisc, firstMerge);
    QCOMPARE(cfg.m_strPackageType, packageType);

    // Only the sys_config and dc_config rows exist, and dc_config's text is unchanged.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from sys_config")).toInt(), 2);
    QCOMPARE(db.scalar(QStringLiteral("select value from sys_config where name='dc_config'")).toString(),
             QStringLiteral("{\"layout\": 'x'}"));
}

void TestGlobalConfig::hostileNamesAndValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quote") << QStringLiteral("O'Brien");
    QTest::newRow("drop table") << QStringLiteral("'; DROP TABLE sys_config; --");
    QTest::newRow("or 1=1") << QStringLiteral("' OR '1'='1");
    QTest::newRow("double quotes") << QStringLiteral("\" OR \"1\"=\"1");
    QTest::newRow("placeholders") << QStringLiteral("%1 %2 %n");
    QTest::newRow("wildcards") << QStringLiteral("100%_done");
    QTest::newRow("chinese") << QStringLiteral("光盘组 '测试' \"双引号\"");
}

void TestGlobalConfig::hostileNamesAndValues()
{
    QFETCH(QString, text);

    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY(db.setSysConfig(QStringLiteral("dc_config"), QStringLiteral("kept")));

    CGlobalConfig cfg;
    // The text serves both as a row name and inside a value, and each must be stored and found as
    // given.
    QVERIFY(cfg.SaveConfig(text, text + QStringLiteral(" value")));
    QCOMPARE(cfg.GetConfig(text), text + QStringLiteral(" value"));
    QVERIFY(cfg.SaveConfig(QStringLiteral("package_note"), text));
    QCOMPARE(cfg.GetConfig(QStringLiteral("package_note")), text);

    // Three rows: dc_config, the row named by the text, and package_note; dc_config still reads
    // kept.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from sys_config")).toInt(), 3);
    QCOMPARE(cfg.GetConfig(QStringLiteral("dc_config")), QStringLiteral("kept"));
}

void TestGlobalConfig::unopenableDatabase()
{
    CabinetDbFixture db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    ZKBSdk::CPathConfig::SetCabinetDbPath(db.dirPath().toStdString() + "/missing/OrvoCabinet.db");
    CCabinetDb::InitPool();
    CabinetDbFixture::ReleaseIdleConnections(DB_CABINET);

    CGlobalConfig cfg;
    // With no database that can open, InitConfig still returns true while reads give empty text,
    // saving fails and the constructor defaults stay.
    QVERIFY(cfg.InitConfig());
    QCOMPARE(cfg.GetConfig(QStringLiteral("sys_config")), QString());
    QVERIFY(!cfg.SaveSysConfig());
    QCOMPARE(cfg.m_nPort, 80);
    QCOMPARE(cfg.m_strPackageType, QStringLiteral("disc_box_1"));
}

void TestGlobalConfig::formatDiscBox_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::newRow("disc_box_1") << QStringLiteral("disc_box_1") << QStringLiteral("标准光盘盒(1片装)");
    QTest::newRow("disc_box_2") << QStringLiteral("disc_box_2") << QStringLiteral("标准光盘盒(2片装)");
    QTest::newRow("disc_box_thin") << QStringLiteral("disc_box_thin") << QStringLiteral("超薄光盘盒(1片装)");
    QTest::newRow("kraft_paper_bag") << QStringLiteral("kraft_paper_bag")
                                     << QStringLiteral("普通牛皮纸袋(7片装)");
    QTest::newRow("portfolio_bag") << QStringLiteral("portfolio_bag") << QStringLiteral("普通档案袋(7片装)");
    // An empty key, and a key that differs from a known one only in case, both fall back to
    // disc_box_1's name.
    QTest::newRow("empty") << QString() << QStringLiteral("标准光盘盒(1片装)");
    QTest::newRow("unknown") << QStringLiteral("Portfolio_Bag") << QStringLiteral("标准光盘盒(1片装)");
}

void TestGlobalConfig::formatDiscBox()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QCOMPARE(CGlobalConfig::FormatDiscBox(key), name);
}

QTEST_GUILESS_MAIN(TestGlobalConfig)
#include "tst_globalconfig.moc"
