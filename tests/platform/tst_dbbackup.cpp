// OrvoDBBackup: backups while the database is written, restores of good and
// damaged files, and the output the settings dialog and the restore tool read.

#include "CabinetStore.h"
#include "DbRows.h"
#include "ServiceProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// The result of one OrvoDBBackup run: its exit code, its standard output and the exit digit read
// from that output.
struct _RUN
{
    // Stays -1 when the run did not end within RunBackup's 30 seconds.
    int nExitCode = -1;
    QString strOutput;
    // The digit as the client reads it: six characters after the start of
    // "exit" in the first line that contains it; -1 without such a line.
    int nExitDigit = -1;
};

// Runs OrvoDBBackup with the given arguments and waits up to 30 seconds. On timeout it returns the
// defaults, with empty output and both codes at -1.
_RUN RunBackup(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(ORVO_BIN_DIR "/OrvoDBBackup"), args);
    _RUN run;
    if (!process.waitForFinished(30000))
        return run;
    run.nExitCode = process.exitCode();
    run.strOutput = QString::fromUtf8(process.readAllStandardOutput());
    const QStringList lines = run.strOutput.split('\n');
    for (const QString& line : lines) {
        const int at = line.indexOf(QLatin1String("exit"));
        if (at >= 0) {
            // For the line "exit: 3", at is 0 and the character at 6 is "3". Only the first line
            // containing "exit" counts.
            run.nExitDigit = line.mid(at + 6, 1).toInt();
            break;
        }
    }
    return run;
}

// Creates a cabinet database through CCabinetStore. CloseAll then releases it, so other
// connections and the backup tool can open the file.
bool MakeCabinetDb(const QString& path)
{
    CCabinetStore store(path);
    QString error;
    const bool ok = store.Prepare(&error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    store.CloseAll();
    return ok;
}

// Runs statements on a file in order through a temporary connection named after the path. After
// the first failure the rest are skipped, and if the file does not open none run.
bool Exec(const QString& path, const QStringList& statements)
{
    const QString name = QStringLiteral("exec-") + path;
    bool ok = true;
    {
        // The database and query live in this block, so they are gone before removeDatabase drops
        // the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery query(db);
        for (const QString& statement : statements) {
            if (ok && !query.exec(statement)) {
                qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

int LogRows(const QString& path)
{
    return DbValue(path, "SELECT COUNT(*) FROM sys_log").toInt();
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opens and every byte is written.
bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

class TestDbBackup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_strGood; // a checked backup with 2000 log rows

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // Files beside a database that a failed run must not leave behind.
    QStringList Leftovers() const
    {
        QStringList list = QDir(m_dir.path()).entryList(QDir::Files);
        QStringList left;
        for (const QString& name : qAsConst(list)) {
            if (name.contains(QLatin1String(".part-")) || name.contains(QLatin1String(".restore-")))
                left << name;
        }
        return left;
    }

private slots:
    // Builds good.backup once for every restore test: a fresh cabinet database grows with 2000 log
    // rows, and the tool then backs it up.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString source = Path("source.db");
        QVERIFY(MakeCabinetDb(source));
        // The recursive CTE counts i from 1 to 2000. printf pads each i to 200 digits, so the rows
        // fill many pages and the backup passes the size check in restoreRefusesDamagedBackups.
        QVERIFY(
            Exec(source, {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                          "INSERT INTO sys_log (type, level, time, user_name, des_txt) "
                          "SELECT 99, 0, '2024-01-01 00:00:00', 'u' || i, printf('%0200d', i) FROM n"}));
        m_strGood = Path("good.backup");
        const _RUN run = RunBackup({"/backup", source, m_strGood});
        QCOMPARE(run.nExitDigit, 0);
        // The 2000 inserted rows plus the one the new database already holds.
        QCOMPARE(LogRows(m_strGood), 2001);
    }

    void backupIsAStandaloneCheckedCopy()
    {
        const QString live = Path("live.db");
        QVERIFY(MakeCabinetDb(live));
        QVERIFY(Exec(live, {"INSERT INTO sys_log (type, des_txt) VALUES (5, '备份前')"}));
        // The target name contains Chinese characters, a space and single quotes, so the path must
        // reach the tool and SQLite unchanged.
        const QString target = Path("手动备份 'copy'.db");
        const _RUN run = RunBackup({"/backup", live, target});
        QCOMPARE(run.nExitCode, 0);
        QCOMPARE(run.nExitDigit, 0);
        QVERIFY(run.strOutput.trimmed().endsWith(QLatin1String("exit: 0")));
        QCOMPARE(DbValue(target, "SELECT des_txt FROM sys_log WHERE type=5").toString(),
                 QStringLiteral("备份前"));
        QCOMPARE(DbValue(target, "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
        // Rollback journal, not WAL: the copy needs no file beside it.
        const QByteArray header = ReadAll(target).left(20);
        // Bytes 18 and 19 of an SQLite header are the write and read format versions: 1 is the
        // rollback journal, 2 would be WAL.
        QCOMPARE(int(header.at(18)), 1);
        QCOMPARE(int(header.at(19)), 1);
        QVERIFY(!QFile::exists(target + "-wal"));
        QVERIFY(Leftovers().isEmpty());
    }

    // Makes five backups while another thread keeps writing. Each backup must show one moment
    // between transactions, never a log row without its counter increment.
    void backupWhileWriting()
    {
        const QString live = Path("busy.db");
        QVERIFY(MakeCabinetDb(live));
        QVERIFY(Exec(live, {"INSERT INTO sys_config (name, value) VALUES ('counter', '0')"}));
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        // Each transaction adds a log row and counts it: a consistent copy
        // holds exactly as many rows as its counter says.
        std::thread writer([&] {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "writer");
                db.setDatabaseName(live);
                // The busy timeout makes the writer wait up to 10 s for locks held during a backup
                // instead of failing its statements.
                db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
                db.open();
                QSqlQuery query(db);
                while (!stop && db.isOpen()) {
                    // BEGIN IMMEDIATE takes the write lock at once, so the insert and the counter
                    // update commit together or not at all.
                    query.exec("BEGIN IMMEDIATE");
                    query.exec("INSERT INTO sys_log (type, des_txt) VALUES (77, printf('%0500d', 1))");
                    query.exec(
                        "UPDATE sys_config SET value = CAST(value AS INTEGER) + 1 WHERE name='counter'");
                    if (query.exec("COMMIT"))
                        ++written;
                }
                db.close();
            }
            QSqlDatabase::removeDatabase("writer");
        });
        for (int i = 0; i < 5; ++i) {
            const QString target = Path(QStringLiteral("busy-%1.backup").arg(i));
            const _RUN run = RunBackup({"/backup", live, target});
            QCOMPARE(run.nExitDigit, 0);
            const int rows = DbValue(target, "SELECT COUNT(*) FROM sys_log WHERE type=77").toInt();
            QCOMPARE(DbValue(target, "SELECT value FROM sys_config WHERE name='counter'").toInt(), rows);
        }
        stop = true;
        writer.join();
        QVERIFY(written > 0);
    }

    // Restores over a live database smaller or larger than the backup. The result must equal the
    // backup page for page.
    void restoreGoodBackup_data()
    {
        QTest::addColumn<int>("liveRows");
        QTest::addColumn<bool>("wal");
        QTest::newRow("smaller database") << 1 << false;
        // Pages past the backup's end must go, not linger as free pages.
        QTest::newRow("larger database") << 6000 << false;
        QTest::newRow("larger database in WAL mode") << 6000 << true;
    }
    void restoreGoodBackup()
    {
        QFETCH(int, liveRows);
        QFETCH(bool, wal);
        const QString live = Path(QStringLiteral("restore-live-%1-%2.db").arg(liveRows).arg(wal));
        QVERIFY(MakeCabinetDb(live));
        QVERIFY(Exec(live, {QStringLiteral("PRAGMA journal_mode=%1").arg(wal ? "WAL" : "DELETE"),
                            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                           "WHERE i < %1) INSERT INTO sys_log (type, des_txt) "
                                           "SELECT 5, printf('%0300d', i) FROM n")
                                .arg(liveRows)}));
        const qint64 backupSize = QFileInfo(m_strGood).size();
        QCOMPARE(QFileInfo(live).size() > backupSize, liveRows > 1);
        const _RUN run = RunBackup({"/restore", m_strGood, live});
        QCOMPARE(run.nExitCode, 0);
        QCOMPARE(run.nExitDigit, 0);
        QCOMPARE(LogRows(live), 2001);
        QCOMPARE(DbValue(live, "SELECT COUNT(*) FROM sys_log WHERE type=5").toInt(), 0);
        QCOMPARE(DbValue(live, "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
        // No free pages and the backup's exact file size show that the restore removed the pages
        // beyond the backup's end rather than keeping them free.
        QCOMPARE(DbValue(live, "PRAGMA freelist_count").toInt(), 0);
        QCOMPARE(QFileInfo(live).size(), backupSize);
        QVERIFY(Leftovers().isEmpty());
    }

    // Restoring to a path whose folders do not exist must create them.
    void restoreCreatesAMissingDatabase()
    {
        const QString live = Path("new/folder/OrvoCabinet.db");
        const _RUN run = RunBackup({"/restore", m_strGood, live});
        QCOMPARE(run.nExitDigit, 0);
        QCOMPARE(LogRows(live), 2001);
    }

    // The unreadable file is moved to "<database>.damaged" and not overwritten; its first 24 bytes
    // are checked there.
    void restoreReplacesADamagedDatabase()
    {
        const QString live = Path("damaged.db");
        QVERIFY(WriteAll(live, QByteArray("this was a database once\n").repeated(100)));
        const _RUN run = RunBackup({"/restore", m_strGood, live});
        QCOMPARE(run.nExitDigit, 0);
        QCOMPARE(LogRows(live), 2001);
        QCOMPARE(ReadAll(live + ".damaged").left(24), QByteArray("this was a database once"));
    }

    void restoreRefusesDamagedBackups_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("text file") << "text";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("cut in half") << "truncated";
        QTest::newRow("overwritten table page") << "page";
        QTest::newRow("other database") << "foreign";
        QTest::newRow("column missing") << "column";
    }
    // Each row damages a copy of the backup differently. The restore must exit with 3 and start
    // its output with "error: ". The live file must stay byte for byte unchanged and no temporary
    // file may remain.
    void restoreRefusesDamagedBackups()
    {
        QFETCH(QString, damage);
        const QString backup = Path("bad-" + damage + ".backup");
        QByteArray good = ReadAll(m_strGood);
        // More than 8 pages of 4096 bytes, so the page picked below lies within the file.
        QVERIFY(good.size() > 8 * 4096);
        if (damage == "text") {
            QVERIFY(WriteAll(backup, "SQLite format 3? no.\n"));
        } else if (damage == "empty") {
            QVERIFY(WriteAll(backup, QByteArray()));
        } else if (damage == "truncated") {
            QVERIFY(WriteAll(backup, good.left(good.size() / 2)));
        } else if (damage == "page") {
            // The log rows fill the last pages; scribble over the cells of one.
            const int page = good.size() / 4096 - 2;
            for (int i = 200; i < 4000; ++i)
                good[page * 4096 + i] = char(0x5a);
            QVERIFY(WriteAll(backup, good));
        } else if (damage == "foreign") {
            // Exec creates a new SQLite file whose only table is notes, a valid database but not a
            // cabinet one.
            QVERIFY(Exec(backup, {"CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"}));
        } else {
            QVERIFY(WriteAll(backup, good));
            // A valid cabinet backup that lacks one column of disc_group.
            QVERIFY(Exec(backup, {"ALTER TABLE disc_group DROP COLUMN lend_days"}));
        }

        const QString live = Path("kept-" + damage + ".db");
        QVERIFY(MakeCabinetDb(live));
        QVERIFY(Exec(live, {"INSERT INTO sys_log (type, des_txt) VALUES (5, 'keep me')"}));
        const QByteArray before = ReadAll(live);
        const _RUN run = RunBackup({"/restore", backup, live});
        QCOMPARE(run.nExitCode, 3);
        QCOMPARE(run.nExitDigit, 3);
        QVERIFY2(run.strOutput.startsWith(QLatin1String("error: ")), qPrintable(run.strOutput));
        QCOMPARE(ReadAll(live), before);
        QCOMPARE(DbValue(live, "SELECT des_txt FROM sys_log WHERE type=5").toString(),
                 QStringLiteral("keep me"));
        QVERIFY(Leftovers().isEmpty());
    }

    void commandLineErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("no arguments") << QStringList{} << 1;
        QTest::newRow("mode only") << QStringList{"/backup"} << 1;
        QTest::newRow("unknown mode") << QStringList{"/copy", "a", "b"} << 1;
        QTest::newRow("one argument too many") << QStringList{"/backup", "a", "b", "c"} << 1;
        QTest::newRow("backup of a missing file") << QStringList{"/backup", "/nonexistent/exit.db", "x"} << 2;
        QTest::newRow("restore of a missing file")
            << QStringList{"/restore", "/nonexistent/exit.db", "x"} << 2;
        QTest::newRow("backup into a missing folder")
            << QStringList{"/backup", "$GOOD", "/nonexistent/dir/exit.db"} << 4;
        QTest::newRow("backup onto a folder") << QStringList{"/backup", "$GOOD", "$DIR"} << 4;
    }
    // Replaces $GOOD and $DIR with real paths. It expects code 1 for usage errors, 2 for a missing
    // source and 4 for a target that cannot be written.
    void commandLineErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        args.replaceInStrings("$GOOD", m_strGood);
        args.replaceInStrings("$DIR", m_dir.path());
        const _RUN run = RunBackup(args);
        QCOMPARE(run.nExitCode, code);
        // Paths that contain "exit" do not confuse a reader of the output.
        QCOMPARE(run.nExitDigit, code);
        // Some paths contain "exit", yet the output holds the word only once, so the first-match
        // scan in RunBackup finds the real status line.
        QCOMPARE(run.strOutput.count(QLatin1String("exit")), 1);
    }

    // --help exits with 0 and prints both usage lines.
    void help()
    {
        QProcess process;
        process.start(QStringLiteral(ORVO_BIN_DIR "/OrvoDBBackup"), {"--help"});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        const QString text = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY(text.contains("OrvoDBBackup /backup <database> <target file>"));
        QVERIFY(text.contains("OrvoDBBackup /restore <backup file> <database>"));
    }

    // The backup is taken before user "after" exists. After the restore, the running service must
    // no longer know that user, while the earlier token still reads the 120 slots.
    void restoreUnderARunningService()
    {
        CServiceProcess svc;
        QVERIFY(svc.Start({"--complete-after", "0"}));
        const QString backup = Path("service.backup");
        QCOMPARE(RunBackup({"/backup", svc.DbPath(), backup}).nExitDigit, 0);
        const QString token = svc.Login();
        QCOMPARE(svc.Call("/dc-api/modify-user", {{"token", token},
                                                  {"operator_type", 1},
                                                  {"user_name", "after"},
                                                  {"password", "cHc="},
                                                  {"type", 0}})
                     .value("error_code")
                     .toInt(-1),
                 0);
        QVERIFY(!svc.Login("after", "pw").isEmpty());
        // The service keeps its connections open; it reads the restored content next.
        QCOMPARE(RunBackup({"/restore", backup, svc.DbPath()}).nExitDigit, 0);
        QVERIFY(svc.Login("after", "pw").isEmpty());
        QCOMPARE(svc.Call("/dc-api/get-slots", {{"token", token}}).value("total").toInt(), 120);
    }
};

QTEST_GUILESS_MAIN(TestDbBackup)
#include "tst_dbbackup.moc"
