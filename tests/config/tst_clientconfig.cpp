/*
 * Checks that CClientConfig creates, reads and writes the local settings database inside a
 * temporary working directory that ClientDbFixture gives each test. A typical test lets one
 * CClientConfig save, calls ClientDbFixture::Restart so idle pooled connections are dropped, then
 * builds a second CClientConfig to see what it loads from disk. RawClientDb opens the same file
 * through its own named QSqlDatabase connection, so the stored rows and JSON can be checked
 * without going through the pool.
 */
#include "ClientDbFixture.h"
#include "config/ClientConfig.h"
#include "sdk/PathConfig.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {
// Reads the settings file behind the pool's back.
class RawClientDb
{
public:
    // Adds a SQLite connection under a fixed name and opens the file; a failed open is not
    // reported, and later queries then return invalid values.
    explicit RawClientDb(const QString& path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(path);
        db.open();
    }
    // The inner scope destroys the handle before removeDatabase, so no handle still uses the
    // connection when Qt removes it.
    ~RawClientDb()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name(), false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name());
    }
    // Binds the values in order and returns the first column of the first row, or an invalid
    // QVariant when the query fails or finds nothing, which reads as 0 or empty.
    QVariant scalar(const QString& sql, const QVariantList& values = QVariantList())
    {
        QSqlQuery q(QSqlDatabase::database(name(), false));
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            return QVariant();
        return q.value(0);
    }
    // A missing row or text that is not a JSON object gives an empty object.
    QJsonObject document(int id)
    {
        const QString text =
            scalar(QStringLiteral("select config_json from sys_config where ID=?"), {id}).toString();
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }

private:
    // Each RawClientDb uses this one connection name, and each test here makes at most one.
    static QString name() { return QStringLiteral("tst_clientconfig_raw"); }
};
} // namespace

class TestClientConfig : public QObject
{
    Q_OBJECT
private slots:
    void firstStartInEmptyDirectory();
    void unopenableDatabaseKeepsDefaults();
    void passwordAcrossRestart_data();
    void passwordAcrossRestart();
    void missingKeysReadAsEmpty();
    void unparsableDocumentKeepsDefaults();
    void passwordEndsAtNul();
    void hostileTextsRoundTrip_data();
    void hostileTextsRoundTrip();
};

void TestClientConfig::firstStartInEmptyDirectory()
{
    ClientDbFixture dir;
    QVERIFY(dir.isValid());
    // The file does not exist until CClientConfig is constructed, which creates it with the
    // sys_config table and fills the members with built-in defaults.
    QVERIFY(!QFile::exists(dir.dbPath()));

    CClientConfig cfg;
    QVERIFY(QFile::exists(dir.dbPath()));
    QCOMPARE(cfg.m_strServiceIp, QStringLiteral("127.0.0.1"));
    QCOMPARE(cfg.m_nServicePort, 2411);
    QCOMPARE(cfg.m_strUserName, QStringLiteral("admin"));
    QCOMPARE(cfg.m_strPassword, QString());
    QCOMPARE(cfg.m_nUserType, 1);
    QCOMPARE(cfg.m_bSavePwd, false);

    RawClientDb raw(dir.dbPath());
    QCOMPARE(raw.scalar(QStringLiteral("select count(*) from sqlite_master where type='table' and "
                                       "name='sys_config'"))
                 .toInt(),
             1);
    // Nothing is written before the first save.
    QCOMPARE(raw.scalar(QStringLiteral("select count(*) from sys_config")).toInt(), 0);
    // With no row to load, InitConfig reports false and the defaults stay.
    QVERIFY(!cfg.InitConfig());
}

void TestClientConfig::unopenableDatabaseKeepsDefaults()
{
    ClientDbFixture dir;
    // The file would sit in a folder that does not exist, and Restart drops idle connections so
    // the pool must try that path.
    ZKBSdk::CPathConfig::SetClientDbName(dir.dirPath().toStdString() + "/missing/folder/ZKBDCManager.db");
    ClientDbFixture::Restart();
    {
        CClientConfig cfg;
        QVERIFY(!cfg.InitDB());
        QCOMPARE(cfg.m_nServicePort, 2411);
        QCOMPARE(cfg.GetConfig(0), QString());
        // Reads give empty text and saving fails, while the members keep their defaults.
        QVERIFY(!cfg.SaveConfig());
    }
    // The name is process-wide and outlives this fixture, so it is cleared before the next test.
    ZKBSdk::CPathConfig::SetClientDbName(std::string());
}

void TestClientConfig::passwordAcrossRestart_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("password");

    QTest::newRow("remembered ascii") << true << QStringLiteral("s3cret!");
    QTest::newRow("remembered non-ascii") << true << QStringLiteral("密码Ünïcödé😀 ß");
    QTest::newRow("remembered with quotes") << true << QStringLiteral("O'Brien\"; DROP TABLE sys_config; --");
    QTest::newRow("not remembered") << false << QStringLiteral("s3cret!");
    QTest::newRow("not remembered non-ascii") << false << QStringLiteral("密码");
}

void TestClientConfig::passwordAcrossRestart()
{
    QFETCH(bool, remember);
    QFETCH(QString, password);

    ClientDbFixture dir;
    {
        CClientConfig cfg;
        cfg.m_strUserName = QStringLiteral("operator1");
        cfg.m_strPassword = password;
        cfg.m_bSavePwd = remember;
        cfg.m_nUserType = 0;
        cfg.m_strServiceIp = QStringLiteral("10.0.0.7");
        cfg.m_nServicePort = 8080;
        QVERIFY(cfg.SaveConfig());
    }

    RawClientDb raw(dir.dbPath());
    // SaveConfig() writes the whole document under ID 0; the password is stored as base64 of its
    // UTF-8 bytes only when remembered, otherwise as empty text.
    const QJsonObject stored = raw.document(0);
    QCOMPARE(stored.value(QStringLiteral("SavePwd")).toBool(), remember);
    QCOMPARE(stored.value(QStringLiteral("password")).toString(),
             remember ? QString::fromLatin1(password.toUtf8().toBase64()) : QString());

    // Dropping pooled connections makes the next CClientConfig read from the file, as a new
    // process would.
    ClientDbFixture::Restart();
    CClientConfig reloaded;
    // The password comes back only when remembered; every other field comes back either way.
    QCOMPARE(reloaded.m_strPassword, remember ? password : QString());
    QCOMPARE(reloaded.m_bSavePwd, remember);
    QCOMPARE(reloaded.m_strUserName, QStringLiteral("operator1"));
    QCOMPARE(reloaded.m_nUserType, 0);
    QCOMPARE(reloaded.m_strServiceIp, QStringLiteral("10.0.0.7"));
    QCOMPARE(reloaded.m_nServicePort, 8080);
}

void TestClientConfig::missingKeysReadAsEmpty()
{
    ClientDbFixture dir;
    {
        CClientConfig cfg;
        QVERIFY(cfg.SaveConfig(0, QStringLiteral("{\n    \"service_ip\": \"192.168.1.5\",\n"
                                                 "    \"SavePwd\": true\n}\n")));
    }
    ClientDbFixture::Restart();
    CClientConfig cfg;
    // A document that parses sets every field: keys it lacks read as 0, empty or false rather than
    // as the constructor defaults, so port becomes 0 and user type 0.
    QCOMPARE(cfg.m_strServiceIp, QStringLiteral("192.168.1.5"));
    QCOMPARE(cfg.m_nServicePort, 0);
    QCOMPARE(cfg.m_strUserName, QString());
    QCOMPARE(cfg.m_nUserType, 0);
    QCOMPARE(cfg.m_strPassword, QString());
    QCOMPARE(cfg.m_bSavePwd, true);
}

void TestClientConfig::unparsableDocumentKeepsDefaults()
{
    ClientDbFixture dir;
    {
        CClientConfig cfg;
        QVERIFY(cfg.SaveConfig(0, QStringLiteral("{ \"service_port\": 99, broken")));
    }
    ClientDbFixture::Restart();
    CClientConfig cfg;
    // Text that is not JSON makes InitConfig fail and leaves the constructor defaults in place,
    // unlike the partial document above.
    QVERIFY(!cfg.InitConfig());
    QCOMPARE(cfg.m_nServicePort, 2411);
    QCOMPARE(cfg.m_strUserName, QStringLiteral("admin"));
}

void TestClientConfig::passwordEndsAtNul()
{
    ClientDbFixture dir;
    // Seven bytes with a NUL in the middle; the loaded password stops at that NUL, giving abc.
    const QByteArray bytes("abc\0def", 7);
    {
        CClientConfig cfg;
        QVERIFY(cfg.SaveConfig(0, QStringLiteral("{\"SavePwd\": true, \"password\": \"%1\"}")
                                      .arg(QString::fromLatin1(bytes.toBase64()))));
    }
    ClientDbFixture::Restart();
    CClientConfig cfg;
    QCOMPARE(cfg.m_strPassword, QStringLiteral("abc"));
}

void TestClientConfig::hostileTextsRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quote") << QStringLiteral("O'Brien");
    QTest::newRow("drop table") << QStringLiteral("'; DROP TABLE sys_config; --");
    QTest::newRow("or 1=1") << QStringLiteral("' OR '1'='1");
    QTest::newRow("backslash quote") << QStringLiteral("a\\'b");
    QTest::newRow("placeholders") << QStringLiteral("%1 %2 %n");
    QTest::newRow("chinese quotes") << QStringLiteral("光盘组 '测试' \"双引号\"");
    QTest::newRow("json text") << QStringLiteral("{\"json\": [1, 2]}");
    QTest::newRow("tab and blanks") << QStringLiteral(" tab\there ");
    QTest::newRow("empty") << QString();
}

void TestClientConfig::hostileTextsRoundTrip()
{
    QFETCH(QString, text);

    ClientDbFixture dir;
    {
        CClientConfig cfg;
        // A neighbouring id must come through untouched.
        QVERIFY(cfg.SaveConfig(1, QStringLiteral("{\"other\": \"kept\"}")));
        cfg.m_strUserName = text;
        cfg.m_strServiceIp = text;
        cfg.m_strPassword = text;
        cfg.m_bSavePwd = true;
        // ID 0 now holds the text in user name, service ip and password, the last because SavePwd
        // is true.
        QVERIFY(cfg.SaveConfig());
        // A raw JSON text with quotes is stored verbatim.
        QVERIFY(cfg.SaveConfig(2, text));
        QCOMPARE(cfg.GetConfig(2), text);
    }
    ClientDbFixture::Restart();
    CClientConfig cfg;
    QCOMPARE(cfg.m_strUserName, text);
    QCOMPARE(cfg.m_strServiceIp, text);
    QCOMPARE(cfg.m_strPassword, text);
    // Saving IDs 0 and 2 leaves the row under ID 1 as it was.
    QCOMPARE(cfg.GetConfig(1), QStringLiteral("{\"other\": \"kept\"}"));

    RawClientDb raw(dir.dbPath());
    // IDs 0, 1 and 2 give three rows, even for the empty text, so an empty save still writes a
    // row.
    QCOMPARE(raw.scalar(QStringLiteral("select count(*) from sys_config")).toInt(), 3);
}

QTEST_GUILESS_MAIN(TestClientConfig)
#include "tst_clientconfig.moc"
