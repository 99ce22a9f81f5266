// The cabinet database layout (schema.sql, seed.sql) against the statements
// the client issues, and the generated data of the populate mode.

#include "CabinetStore.h"
#include "DbRows.h"
#include "Populator.h"
#include "ServiceOptions.h"
#include "ServiceProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs the private slots in declaration order, with initTestCase first and cleanupTestCase
// last. Each data-driven slot runs once per row of its matching _data slot. The data-driven slots
// share one SQLite fixture, built from the shipped scripts. The populate tests drive the OrvoDCSvc
// binary or CPopulator directly, each against its own file in m_dir.
class TestCabinetSchema : public QObject
{
    Q_OBJECT

private:
    // Holds every database file this class creates and removes them when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    // Path of the fixture that initTestCase builds from schema.sql and seed.sql; later tests query
    // it through DbValue and m_db.
    QString m_strDb;
    // The Qt connection named "schema" on m_strDb, opened in initTestCase and released in
    // cleanupTestCase.
    QSqlDatabase m_db;

    // Reads a script from the service's source folder as the fixture sees it; any file that cannot
    // be opened yields an empty string, which initTestCase rejects.
    static QString ReadSource(const char* name)
    {
        // ORVO_SOURCE_DIR must expand to a string literal, so the compiler joins it with the
        // folder literal into one path.
        QFile file(QStringLiteral(ORVO_SOURCE_DIR "/platform/cabinet-service/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Returns SQLite's plan for a statement as one line, so a test can look for an index name in
    // it; a statement that does not prepare returns "error: ..." and therefore contains no index
    // name.
    QString Plan(const QString& sql)
    {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
            return QStringLiteral("error: ") + query.lastError().text();
        QStringList lines;
        while (query.next())
            lines << query.value(3).toString();
        return lines.join(QLatin1String("; "));
    }

    // Runs the service binary on a given database with populate arguments and returns its exit
    // code, or -1 if it has not ended within 60 seconds.
    static int Populate(const QString& db, const QStringList& args)
    {
        QProcess process;
        process.start(QStringLiteral(ORVO_BIN_DIR "/OrvoDCSvc"), QStringList{"--db", db} + args);
        // A timeout returns -1, which differs from every code the tests expect, so a hung run
        // fails the comparison instead of passing.
        if (!process.waitForFinished(60000))
            return -1;
        return process.exitCode();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_strDb = m_dir.filePath("fixture.db");
        m_db = QSqlDatabase::addDatabase("QSQLITE", "schema");
        m_db.setDatabaseName(m_strDb);
        QVERIFY(m_db.open());
        // The text files as a fixture reads them, applied twice: the second run changes nothing.
        const QString schema = ReadSource("schema.sql");
        const QString seed = ReadSource("seed.sql");
        QVERIFY(!schema.isEmpty() && !seed.isEmpty());
        QString error;
        // Both scripts run twice in order. The counts checked below match a single application, so
        // the second run must add no duplicate rows and must not fail on objects that already
        // exist.
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(CCabinetStore::ExecScript(m_db, schema, &error), qPrintable(error));
            QVERIFY2(CCabinetStore::ExecScript(m_db, seed, &error), qPrintable(error));
        }
        QCOMPARE(DbValue(m_strDb, "SELECT COUNT(*) FROM user").toInt(), 2);
        QCOMPARE(DbValue(m_strDb, "SELECT COUNT(*) FROM cabinet").toInt(), 120);
        QCOMPARE(DbValue(m_strDb, "SELECT COUNT(*) FROM sys_log").toInt(), 1);
    }

    void cleanupTestCase()
    {
        m_db.close();
        // The handle is reset before removeDatabase because Qt's removeDatabase expects no
        // QSqlDatabase to still refer to the connection.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase("schema");
    }

    // Each row gives a script and the number of statements SplitScript must return. Semicolons
    // inside quotes and comments must not split, and a last statement without a semicolon still
    // counts.
    void scriptSplitting_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("statements");
        QTest::newRow("plain") << "SELECT 1; SELECT 2;" << 2;
        QTest::newRow("semicolon in quotes") << "INSERT INTO t VALUES ('a;b'); SELECT \";\";" << 2;
        // The semicolons in the line comment and the block comment do not split, and the trailing
        // "SELECT 2" has none, so 2 statements result.
        QTest::newRow("comments") << "-- one; two\nSELECT 1; /* ; */ SELECT 2" << 2;
        // The doubled quote keeps the string open, so its semicolon stays inside the one
        // statement.
        QTest::newRow("doubled quote") << "SELECT 'it''s; fine';" << 1;
        // Comments alone produce no statement at all, not an empty one.
        QTest::newRow("only comments") << "-- nothing;\n/* at all; */" << 0;
    }
    void scriptSplitting()
    {
        QFETCH(QString, script);
        QFETCH(int, statements);
        QCOMPARE(CCabinetStore::SplitScript(script).size(), statements);
    }

    // Statements written as the client sends them, spacing and backquotes included; each must run
    // on the fixture schema, whether or not it matches any row.
    void clientStatementsRun_data()
    {
        QTest::addColumn<QString>("sql");
        const QString g = QStringLiteral("g'1");
        // Doubles single quotes the way an SQL literal needs them: "g'1" becomes "g''1" and
        // "O'Brien" becomes "O''Brien".
        auto q = [](QString s) { return s.replace(QLatin1Char('\''), QLatin1String("''")); };
        QTest::newRow("home put-in list")
            << "SELECT * FROM disc_group WHERE is_del=0 ORDER BY TIME DESC LIMIT 20 OFFSET 0";
        QTest::newRow("home lent list") << "SELECT * FROM disc_group WHERE lend_status = 1 AND  is_del=0 "
                                           "ORDER BY TIME DESC LIMIT 20 OFFSET 0";
        QTest::newRow("statistics totals")
            << "SELECT SUM(disc_count), COUNT(*) FROM  disc_group WHERE  is_del=0";
        QTest::newRow("statistics overdue")
            << "SELECT SUM(disc_count) FROM  disc_group WHERE lend_status=1 and   "
               "is_del=0 and lend_time < '2024-01-01 00:00:00'";
        QTest::newRow("library count") << "select count(*) from disc_group where is_del=0 and lend_status=0";
        QTest::newRow("keyword search")
            << "SELECT distinct group_id FROM disc WHERE disc_id IN (select disc_id from "
               "keyword where text LIKE '%100%_done%')";
        QTest::newRow("keyword edit")
            << QStringLiteral("update keyword set text='%1'where identifier='task_name' and "
                              "disc_id='%2'")
                   .arg(q("O'Brien"), q(g));
        QTest::newRow("template replace")
            << "Replace into keyword_template (`identifier`, `name`, `type`, `child_key`, `disc_group_name`) "
               "values('k1','名称','2','k1','1')";
        QTest::newRow("template update") << "update keyword_template set name='n', type='1', child_key='c', "
                                            "disc_group_name='0' where identifier='k1'";
        QTest::newRow("log page by user") << "select * from sys_log where user_name like '%adm%' order by "
                                             "time desc,id desc limit 100 offset 0";
        QTest::newRow("log page by date")
            << "select count(*) from sys_log where time>='2024-01-01 00:00' and "
               "time<='2024-01-02 23:59'";
        QTest::newRow("slot correction")
            << "update cabinet set  putin_disc='5', is_full='2', packet_type='disc_box_1' "
               "where cabinet_guid='7c2f4e10-0d1a-4b6e-9c3a-5e8f1a2b3c01' and row='1' "
               "and col = '2'";
        QTest::newRow("position retire") << "update cabinet_position set  is_del='1' where id='7' ";
        QTest::newRow("repair slots") << "select * from cabinet where cabinet_guid in "
                                         "('7c2f4e10-0d1a-4b6e-9c3a-5e8f1a2b3c01') and putin_disc > 0";
        QTest::newRow("connection check")
            << "select * from cabinet_connect where (connect_name='1.2.3.4'  or "
               "cabinet_id='2') and is_del=0";
        QTest::newRow("settings write")
            << "Replace into sys_config (`name`, `value`) values('sys_config','{}')";
        QTest::newRow("group delete")
            << QStringLiteral("update disc_group set is_del=1 where group_id = '%1'").arg(q(g));
    }
    // The rows run in data order on the shared fixture, so updates from earlier rows, such as the
    // slot correction, stay in place for later rows.
    void clientStatementsRun()
    {
        QFETCH(QString, sql);
        QSqlQuery query(m_db);
        QVERIFY2(query.exec(sql), qPrintable(query.lastError().text()));
    }

    // Pairs each lookup the client makes with the index name that must appear in its plan. The
    // names come from schema.sql, apart from the automatic ones SQLite makes for a table's UNIQUE
    // or primary key constraint.
    void lookupsUseIndexes_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("index");
        QTest::newRow("discs of a group") << "select * from disc where group_id='g'"
                                          << "disc_group_id";
        QTest::newRow("keywords of a disc") << "select * from keyword where disc_id='d'"
                                            << "keyword_disc_id";
        QTest::newRow("keyword edit") << "update keyword set text='t'where identifier='i' and disc_id='d'"
                                      << "keyword_disc_id";
        QTest::newRow("positions of a group") << "select * from cabinet_position where disc_group_id='g'"
                                              << "cabinet_position_group";
        QTest::newRow("positions in a slot")
            << "select * from cabinet_position where is_del=0 and slot_guid='s'"
            << "cabinet_position_slot";
        // sqlite_autoindex_cabinet_1 is the index SQLite creates for the first such constraint on
        // cabinet, so the slot_guid lookup must go through it.
        QTest::newRow("slots by id") << "select * from cabinet where slot_guid in ('a','b')"
                                     << "sqlite_autoindex_cabinet_1";
        QTest::newRow("slot by place")
            << "update cabinet set putin_disc='1' where cabinet_guid='c' and row='1' and col = '2'"
            << "cabinet_guid_row_col";
        QTest::newRow("group by id") << "select * from disc_group where group_id = 'g'"
                                     << "sqlite_autoindex_disc_group_1";
        // Both filter and order must be covered by one index for the plan to avoid sorting, so
        // this row and the next name different composite indexes.
        QTest::newRow("newest groups")
            << "SELECT * FROM disc_group WHERE is_del=0 ORDER BY TIME DESC LIMIT 20 OFFSET 0"
            << "disc_group_del_time";
        QTest::newRow("newest lent groups") << "SELECT * FROM disc_group WHERE lend_status = 1 AND  is_del=0 "
                                               "ORDER BY TIME DESC LIMIT 20 OFFSET 0"
                                            << "disc_group_lend_del_time";
        QTest::newRow("log page") << "select * from sys_log order by time desc,id desc limit 100 offset 0"
                                  << "sys_log_time_id";
        QTest::newRow("log page by level")
            << "select * from sys_log where level='1' order by time desc,id desc limit 100 offset 200"
            << "sys_log_level_time_id";
    }
    void lookupsUseIndexes()
    {
        QFETCH(QString, sql);
        QFETCH(QString, index);
        const QString plan = Plan(sql);
        // A plain substring test: the index only has to be named somewhere in the plan, in a
        // SEARCH or a SCAN step.
        QVERIFY2(plan.contains(index), qPrintable(plan));
        // Pages come in index order, not after sorting the whole table.
        QVERIFY2(!plan.contains("TEMP B-TREE"), qPrintable(plan));
    }

    // Runs the populate mode three times. a and b use the same seed and log count, and c uses a
    // different seed and no extra log rows. It then checks that the generated rows agree with one
    // another in database a.
    void populateIsDeterministicAndConsistent()
    {
        const QString a = m_dir.filePath("a.db");
        const QString b = m_dir.filePath("b.db");
        const QString c = m_dir.filePath("c.db");
        QCOMPARE(Populate(a, {"--populate", "300", "--log-rows", "2000", "--seed", "7"}), 0);
        QCOMPARE(Populate(b, {"--populate", "300", "--log-rows", "2000", "--seed", "7"}), 0);
        QCOMPARE(Populate(c, {"--populate", "300", "--seed", "8"}), 0);
        // Times follow the clock; everything else follows the seed.
        const QString groups =
            "SELECT group_concat(group_id || name || disc_count || lend_status || is_del, ',') FROM "
            "(SELECT * FROM disc_group ORDER BY group_id)";
        // group_concat over a sorted subquery turns all groups into one string, so one comparison
        // covers every row and every column taken.
        QCOMPARE(DbValue(a, groups).toString(), DbValue(b, groups).toString());
        const QString keywords =
            "SELECT group_concat(text, ',') FROM (SELECT text FROM keyword ORDER BY disc_id, identifier)";
        QCOMPARE(DbValue(a, keywords).toString(), DbValue(b, keywords).toString());
        const QString log = "SELECT group_concat(type || level || des_txt, ',') FROM (SELECT * FROM sys_log "
                            "WHERE type <> 0 ORDER BY id)";
        QCOMPARE(DbValue(a, log).toString(), DbValue(b, log).toString());
        // A different seed must change the groups, so the equal strings above cannot come from
        // constant data.
        QVERIFY(DbValue(a, groups).toString() != DbValue(c, groups).toString());

        QCOMPARE(DbValue(a, "SELECT COUNT(*) FROM disc_group").toInt(), 300);
        // 2000 generated log rows plus the one row the new database already holds, as the
        // fixture's count of 1 shows.
        QCOMPARE(DbValue(a, "SELECT COUNT(*) FROM sys_log").toInt(), 2001);
        QCOMPARE(DbValue(c, "SELECT COUNT(*) FROM sys_log").toInt(), 1);
        // Rows in the order of their time, as the service writes them.
        QCOMPARE(DbValue(a, "SELECT COUNT(*) FROM sys_log x JOIN sys_log y ON y.id = x.id + 1 "
                            "WHERE y.time < x.time AND x.type <> 0 AND y.type <> 0")
                     .toInt(),
                 0);
        // Live groups lie in slots that hold exactly their discs.
        QCOMPARE(DbValue(a, "SELECT COUNT(*) FROM disc_group g WHERE is_del=0 AND disc_count <> (SELECT "
                            "SUM(disc_total) FROM cabinet_position p WHERE p.disc_group_id = g.group_id AND "
                            "p.is_del=0)")
                     .toInt(),
                 0);
        // This check has no is_del filter on g, so deleted groups must also match the discs that
        // share their deleted state.
        QCOMPARE(
            DbValue(
                a,
                "SELECT COUNT(*) FROM disc_group g WHERE disc_count <> (SELECT SUM(disc_count) FROM disc d "
                "WHERE d.group_id = g.group_id AND d.is_del = g.is_del)")
                .toInt(),
            0);
        // COALESCE turns the missing sum of an empty slot into 0, so a slot with no live positions
        // must have putin_disc 0 rather than be skipped.
        QCOMPARE(
            DbValue(a,
                    "SELECT COUNT(*) FROM cabinet c WHERE putin_disc <> (SELECT COALESCE(SUM(disc_total), 0) "
                    "FROM cabinet_position p WHERE p.slot_guid = c.slot_guid AND p.is_del=0)")
                .toInt(),
            0);
        // A slot's fill state follows its count and its package's capacity.
        QCOMPARE(DbValue(a,
                         "SELECT COUNT(*) FROM cabinet c WHERE is_full <> CASE WHEN putin_disc = 0 THEN 0 "
                         "WHEN putin_disc >= (SELECT json_extract(value, '$.' || c.packet_type || "
                         "'.disc_count') * json_extract(value, '$.' || c.packet_type || '.per_slot_count') "
                         "FROM sys_config WHERE name='dst_config') THEN 2 ELSE 1 END")
                     .toInt(),
                 0);
        // Keywords of deleted discs are deleted with them.
        QCOMPARE(DbValue(a, "SELECT COUNT(*) FROM keyword k JOIN disc d ON d.disc_id = k.disc_id "
                            "WHERE k.is_del <> d.is_del")
                     .toInt(),
                 0);
        // Counts cabinet ids held by more than one live connection; any such id makes the count
        // non-zero.
        QCOMPARE(DbValue(a, "SELECT COUNT(*) FROM (SELECT cabinet_id FROM cabinet_connect WHERE is_del=0 "
                            "GROUP BY cabinet_id HAVING COUNT(*) > 1)")
                     .toInt(),
                 0);
        // integrity_check returns the single row "ok" only when it finds no problem.
        QCOMPARE(DbValue(a, "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
    }

    // A second populate run on a database that already has groups must exit with code 4 and leave
    // the 20 groups of the first run unchanged.
    void populateRefusesADatabaseWithGroups()
    {
        const QString db = m_dir.filePath("twice.db");
        QCOMPARE(Populate(db, {"--populate", "20"}), 0);
        QCOMPARE(Populate(db, {"--populate", "20"}), 4);
        QCOMPARE(DbValue(db, "SELECT COUNT(*) FROM disc_group").toInt(), 20);
    }

    void populateStaysWithinTheCabinetNumbersConnectAccepts()
    {
        // More slots than 99 cabinets of the first cabinet's size hold.
        CServiceProcess svc;
        {
            // The store and populator live in this block, so their destructors run before the
            // service is started on the same file.
            CCabinetStore store(svc.DbPath());
            QString error;
            QVERIFY2(store.Prepare(&error), qPrintable(error));
            CPopulator populator(store, 9000, 0, 3);
            QVERIFY2(populator.Run(&error), qPrintable(error));
            // Cabinets() reports how many cabinets were generated; 99 is the cap even though more
            // slots are asked for.
            QCOMPARE(populator.Cabinets(), 99);
        }
        const QString db = svc.DbPath();
        // Live connections take cabinet ids 1 to 99 with no gap: 99 rows whose minimum is 1 and
        // maximum is 99.
        QCOMPARE(DbValue(db, "SELECT COUNT(*) FROM cabinet_connect WHERE is_del=0").toInt(), 99);
        QCOMPARE(DbValue(db, "SELECT MIN(cabinet_id) FROM cabinet_connect").toInt(), 1);
        QCOMPARE(DbValue(db, "SELECT MAX(cabinet_id) FROM cabinet_connect").toInt(), 99);
        // The slots of each cabinet are those of its cascade entry.
        const QJsonArray cascade =
            QJsonDocument::fromJson(
                DbValue(db, "SELECT value FROM sys_config WHERE name='dc_config'").toByteArray())
                .object()
                .value("disccabinet")
                .toArray();
        // The cascade entries are numbered from 0, so entry 98 is the 99th cabinet and belongs to
        // cabinet_id 99.
        QCOMPARE(cascade.size(), 99);
        const QJsonObject last = cascade.last().toObject();
        QCOMPARE(last.value("index").toInt(), 98);
        const int rows = last.value("layers").toInt();
        // The slot columns are the cabinet's columns times its sub-columns; for example, 4 columns
        // of 3 sub-columns would give 12 columns per row.
        const int cols = last.value("columns").toInt() * last.value("sub_columns").toInt();
        QCOMPARE(DbValue(db, "SELECT COUNT(*) FROM cabinet WHERE cabinet_id=99").toInt(), rows * cols);
        // These maxima are taken over the whole cabinet table, so no cabinet may have a row or
        // column beyond the last entry's numbers.
        QCOMPARE(DbValue(db, "SELECT MAX(row) FROM cabinet").toInt(), rows);
        QCOMPARE(DbValue(db, "SELECT MAX(col) FROM cabinet").toInt(), cols);
        // At least one slot stays empty after populating.
        QVERIFY(DbValue(db, "SELECT COUNT(*) FROM cabinet WHERE putin_disc = 0").toInt() > 0);

        // The service itself accepts every populated connection when it is edited.
        QVERIFY(svc.Start());
        const QString guid = DbValue(db, "SELECT connect_guid FROM cabinet_connect WHERE cabinet_id=99 AND "
                                         "is_del=0")
                                 .toString();
        // Edits the connection of cabinet 99 as the client does, with connect_modify set and the
        // stored guid.
        const QJsonObject reply = svc.Call("/dc-api/connect", {{"connect_name", "10.9.9.99"},
                                                               {"connect_type", 1},
                                                               {"connect_operator", 0},
                                                               {"cabinet_id", 99},
                                                               {"connect_guid", guid},
                                                               {"user_name", "admin"},
                                                               {"connect_modify", true}});
        // The default of -1 makes a reply without error_code fail, since an empty object would
        // otherwise read as 0.
        QCOMPARE(reply.value("error_code").toInt(-1), 0);
        QCOMPARE(reply.value("status").toInt(), 1);
    }

    void populateLeavesNoReadOpenBetweenBatches()
    {
        // A statement left reading pins the write-ahead log: no checkpoint can
        // empty it and it grows with every batch. After each batch it is empty.
        const QString db = m_dir.filePath("wal.db");
        CCabinetStore store(db);
        QString error;
        QVERIFY2(store.Prepare(&error), qPrintable(error));
        CPopulator populator(store, 600, 3000, 5);
        populator.SetBatchSize(50);
        int batches = 0;
        // Starts at -1, so the final comparison also fails if the observer never runs.
        qint64 largestWal = -1;
        // The observer is called after each batch; a missing -wal file has size 0, which counts
        // the same as an empty log.
        populator.SetBatchObserver([&] {
            ++batches;
            largestWal = qMax(largestWal, QFileInfo(db + "-wal").size());
        });
        QVERIFY2(populator.Run(&error), qPrintable(error));
        // Requires more than 12 batches, so the size check has sampled the log many times.
        QVERIFY2(batches > 12, qPrintable(QString::number(batches)));
        QCOMPARE(largestWal, qint64(0));
    }

    // Bad --populate values must exit with code 2 before any database file is created.
    void populateRefusesBadArguments()
    {
        QCOMPARE(Populate(m_dir.filePath("x.db"), {"--populate", "-1"}), 2);
        QCOMPARE(Populate(m_dir.filePath("x.db"), {"--populate", "many"}), 2);
        QCOMPARE(Populate(m_dir.filePath("x.db"), {"--populate"}), 2);
        // The rejected runs must not even create x.db.
        QVERIFY(!QFile::exists(m_dir.filePath("x.db")));

        // Without a database named, generated rows would go into the
        // installation's own file.
        QString error;
        QVERIFY(!CServiceOptions().Parse({"--populate", "10"}, &error));
        QVERIFY2(error.contains("--db"), qPrintable(error));
        QVERIFY(CServiceOptions().Parse({"--populate", "10", "--db", m_dir.filePath("y.db")}, &error));
        // Without --populate, no --db is demanded.
        QVERIFY(CServiceOptions().Parse({"--port", "0"}, &error));
    }

    // Each row gives the arguments, whether Parse accepts them and, for accepted ones, the
    // expected port, offline cabinet ids and demo flag; the values in refused rows are never read.
    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("port");
        QTest::addColumn<QList<int>>("offline");
        QTest::addColumn<bool>("demo");
        // With no arguments the port is 2411 and a new database gets the demo data.
        QTest::newRow("defaults") << QStringList() << true << 2411 << QList<int>() << true;
        QTest::newRow("value after =") << QStringList{"--port=0"} << true << 0 << QList<int>() << true;
        QTest::newRow("repeated offline") << QStringList{"--offline-cabinet", "1", "--offline-cabinet=4"}
                                          << true << 2411 << QList<int>{1, 4} << true;
        QTest::newRow("minimal new database")
            << QStringList{"--new-db", "minimal"} << true << 2411 << QList<int>() << false;
        // When an option repeats, the last value wins: "minimal" then "demo" ends in demo.
        QTest::newRow("last of a repeated option")
            << QStringList{"--new-db", "minimal", "--new-db", "demo"} << true << 2411 << QList<int>() << true;
        // Cabinet 100 is refused, in line with the 99 cabinets populate stops at.
        QTest::newRow("cabinet connect refuses")
            << QStringList{"--offline-cabinet", "100"} << false << 0 << QList<int>() << true;
        QTest::newRow("unknown new database")
            << QStringList{"--new-db", "full"} << false << 0 << QList<int>() << true;
        QTest::newRow("port out of range")
            << QStringList{"--port", "65536"} << false << 0 << QList<int>() << true;
        QTest::newRow("unknown option") << QStringList{"--colour"} << false << 0 << QList<int>() << true;
        QTest::newRow("stray argument") << QStringList{"2411"} << false << 0 << QList<int>() << true;
        QTest::newRow("missing value") << QStringList{"--listen"} << false << 0 << QList<int>() << true;
    }
    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        CServiceOptions options;
        QString error;
        QCOMPARE(options.Parse(args, &error), ok);
        // A refused parse only has to explain itself, so the expected values are not compared.
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QFETCH(int, port);
        QFETCH(QList<int>, offline);
        QFETCH(bool, demo);
        QCOMPARE(options.nPort, port);
        QCOMPARE(options.listOfflineCabinets, offline);
        QCOMPARE(options.bDemoForNewDb, demo);
    }

    void populateStopsOnSignal()
    {
        // A long run ends at once on SIGTERM (Ctrl-C, --exit-with-parent).
        QProcess process;
        process.start(QStringLiteral(ORVO_BIN_DIR "/OrvoDCSvc"),
                      {"--populate", "10000000", "--db", m_dir.filePath("long.db")});
        QVERIFY(process.waitForStarted(5000));
        // The run must still be going after 300 ms, or the signal below would not test an
        // interrupted run.
        QVERIFY(!process.waitForFinished(300));
        // On Unix, terminate sends SIGTERM.
        process.terminate();
        const bool bEnded = process.waitForFinished(5000);
        // Kills a child that ignored the signal, so it cannot outlive the test; the test still
        // fails through bEnded.
        if (!bEnded) {
            process.kill();
            process.waitForFinished(5000);
        }
        QVERIFY(bEnded);
        // QProcess reports a process ended by a signal as CrashExit, so the service must die of
        // SIGTERM and not exit normally.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    }
};

QTEST_GUILESS_MAIN(TestCabinetSchema)
#include "tst_cabinetschema.moc"
