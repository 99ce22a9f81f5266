// The operator program behind "scripts/run --headless", run as a process
// (offscreen here) against the service stand-in.
#include "ServiceProcess.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// Runs the headless operator program as a child process once per data row, each time in a fresh
// temporary folder, and compares the state lines it prints with the expected ones.
class TestHeadlessLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void run_data();
    void run();

private:
    // The client settings of the working folder: the service at the stand-in's port.
    bool writeClientSettings(const QString& dir);

    // Started once in initTestCase and shared by every row; its port goes into the client settings
    // and its database path onto the command line.
    CServiceProcess m_service;
};

void TestHeadlessLogin::initTestCase()
{
    QVERIFY(m_service.Start());
}

// Writes ZKBDCManager.db into the folder with one sys_config row, ID 0, holding the settings as
// JSON. A named connection leaves the default connection alone, and the inner block ends the
// QSqlDatabase handle before removeDatabase is called.
bool TestHeadlessLogin::writeClientSettings(const QString& dir)
{
    const QString connection = QStringLiteral("tst_HeadlessLogin_settings");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QDir(dir).filePath(QStringLiteral("ZKBDCManager.db")));
        if (db.open()) {
            QSqlQuery query(db);
            const QJsonObject settings{{"service_ip", "127.0.0.1"},
                                       {"service_port", m_service.Port()},
                                       {"user_name", "admin"},
                                       {"user_type", 1},
                                       {"password", ""},
                                       {"SavePwd", false}};
            // When CREATE TABLE fails, prepare is skipped and ok stays false, so the insert at the
            // exec below never runs.
            ok = query.exec(QStringLiteral(
                     "CREATE TABLE sys_config (ID INT PRIMARY KEY NOT NULL, config_json TEXT)")) &&
                 query.prepare(QStringLiteral("INSERT INTO sys_config VALUES (0, ?)"));
            query.addBindValue(QString::fromUtf8(QJsonDocument(settings).toJson()));
            ok = ok && query.exec();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

void TestHeadlessLogin::run_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<int>("exitCode");

    // The states must arrive in exactly this order. "group-history|" carries nothing after its
    // bar, and the log page expects two records.
    QTest::newRow("demo account") << "admin"
                                  << QStringList{"login-dialog",
                                                 "main-window|当前用户：admin|状态：在线",
                                                 "library-all|当前0/0页 共0条记录",
                                                 "library-lend|当前0/0页 共0条记录",
                                                 "library-overdue|当前0/0页 共0条记录",
                                                 "group-history|",
                                                 "log-page|当前1/1页 共2条记录",
                                                 "user-page|admin 管理员, operator 操作员"}
                                  << 0;
    // A wrong password stops right after the login dialog with exit code 1, so no page state
    // follows.
    QTest::newRow("wrong password") << "nope" << QStringList{"login-dialog", "login-failed|登录失败"} << 1;
}

void TestHeadlessLogin::run()
{
    QFETCH(QString, password);
    QFETCH(QStringList, states);
    QFETCH(int, exitCode);

    QTemporaryDir work;
    // The tmp subfolder becomes the client's TMPDIR, so its temporary files are removed with the
    // working folder.
    QVERIFY(QDir(work.path()).mkdir(QStringLiteral("tmp")));
    QVERIFY(writeClientSettings(work.path()));

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), work.filePath(QStringLiteral("tmp")));
    // The offscreen platform lets the client build its windows without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    client.setProcessEnvironment(env);
    client.setWorkingDirectory(work.path());
    client.start(QStringLiteral(ORVO_TEST_BIN_DIR "/orvo_headless_login"),
                 {QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("--password"), password,
                  QStringLiteral("--cabinet-db"), m_service.DbPath()});
    QVERIFY(client.waitForStarted(5000));
    // No one to wait for: every state goes on at once.
    client.closeWriteChannel();
    // On a timeout the client is killed and reaped before the row fails, so it does not outlive
    // the test.
    if (!client.waitForFinished(60000)) {
        client.kill();
        client.waitForFinished(5000);
        QFAIL("the operator program did not end");
    }
    // The client's log records share standard output with the states.
    const QRegularExpression logRecord(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d \\["));
    QStringList seen;
    // Empty lines are dropped, including the one after the final newline, and so are lines
    // starting like "12:03:44 [". Only the state lines remain.
    for (const QString& line : QString::fromUtf8(client.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && !logRecord.match(line).hasMatch())
            seen << line;
    }
    QCOMPARE(seen, states);
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), exitCode);
}

// The test itself shows nothing; only the child process builds widgets.
QTEST_GUILESS_MAIN(TestHeadlessLogin)
#include "tst_HeadlessLogin.moc"
