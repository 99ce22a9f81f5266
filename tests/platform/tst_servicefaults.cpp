// Fault switches of the service stand-in and readers of the database while
// the service writes.

#include "DbRows.h"
#include "ServiceProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include <signal.h>

class TestServiceFaults : public QObject
{
    Q_OBJECT

private:
    // Shared by every test function; started once in initTestCase and left running, so state such
    // as the fault setting persists between functions unless cleanup resets it.
    CServiceProcess m_svc;

    // Posts the setting to the fault control and returns its JSON reply; an accepted setting
    // answers error_code 0.
    QJsonObject SetFault(const QJsonObject& setting) { return m_svc.Call("/sim/fault", setting); }
    QByteArray LoginBody() const { return R"({"user_name": "admin", "password": "admin"})"; }

private slots:
    void initTestCase() { QVERIFY(m_svc.Start({"--complete-after", "0"})); }
    void cleanup() { SetFault({{"mode", "none"}}); }

    void chosenErrorCode()
    {
        // toInt(-1) makes a missing error_code fail the comparison instead of passing as 0.
        QCOMPARE(SetFault({{"mode", "error"}, {"error_code", 42}}).value("error_code").toInt(-1), 0);
        const CServiceProcess::_REPLY reply = m_svc.Post("/dc-api/login", LoginBody());
        // The injected failure keeps HTTP 200; only the JSON body carries the error.
        QCOMPARE(reply.nHttpStatus, 200);
        QCOMPARE(reply.obj.value("error_code").toInt(), 42);
        QVERIFY(!reply.obj.value("error_msg").toString().isEmpty());
        QVERIFY(!reply.obj.contains("token"));
        // Only the commands misbehave, the controls keep working.
        QCOMPARE(m_svc.Get("/sim/fault").obj.value("fault").toObject().value("mode").toString(),
                 QStringLiteral("error"));
    }

    void exitsWithItsParent()
    {
        // A shell starts the service in the background and ends once it
        // listens; the service must follow it instead of living on as an
        // orphan.
        QTemporaryDir dir;
        QProcess shell;
        // Inside the script, $0, $1 and $2 are the program, the database path and the log path
        // given after the script. echo $! prints the id of the backgrounded service, and the loop
        // polls the log for "listening" up to 100 times, 0.1 s apart, exiting 1 if it never
        // appears.
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("\"$0\" --exit-with-parent --port 0 --db \"$1\" >\"$2\" 2>&1 & "
                                    "echo $!; for i in $(seq 100); do "
                                    "grep -q listening \"$2\" && exit 0; sleep 0.1; done; exit 1"),
                     CServiceProcess::Program(), dir.filePath(QStringLiteral("orphan.db")),
                     dir.filePath(QStringLiteral("orphan.log"))});
        // 20 s is well above the script's own limit of about 10 s of polling.
        QVERIFY(shell.waitForFinished(20000));
        const QByteArray pid = shell.readAllStandardOutput().trimmed();
        // An empty or non-numeric first line gives 0 and fails here.
        QVERIFY(pid.toInt() > 0);
        const QString procDir = QStringLiteral("/proc/%1/").arg(QString::fromLatin1(pid));
        const QByteArray dbPath = dir.filePath(QStringLiteral("orphan.db")).toUtf8();
        // Still running (a zombie waiting for its new parent to reap it has
        // ended too) and still that service, not a later process of that id.
        auto alive = [&] {
            QFile stat(procDir + QStringLiteral("stat"));
            QFile cmdline(procDir + QStringLiteral("cmdline"));
            if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
                return false;
            // The stat line has the form "id (name) state …"; the name can itself contain ')', so
            // the last ')' is used and the state letter sits two characters after it.
            const QByteArray text = stat.readAll();
            const int close = text.lastIndexOf(')');
            // Matching the database path in the command line tells this service apart from a later
            // process that reuses the same id.
            return close > 0 && text.mid(close + 2, 1) != "Z" && cmdline.readAll().contains(dbPath);
        };
        // Should it live on after all, it is ended here by its id.
        struct _ORPHAN_GUARD
        {
            std::function<bool()> alive;
            pid_t pid;
            ~_ORPHAN_GUARD()
            {
                if (alive())
                    ::kill(pid, SIGKILL);
            }
        } guard{alive, static_cast<pid_t>(pid.toInt())};
        // Exit code 0 means the service logged "listening" before the shell ended, so the wait
        // below starts from a service that was truly up.
        QCOMPARE(shell.exitCode(), 0);
        // Polls until the process is gone or a zombie, for at most 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(!alive(), 10000);
    }

    void malformedReply()
    {
        SetFault({{"mode", "malformed"}});
        const CServiceProcess::_REPLY reply = m_svc.Post("/dc-api/login", LoginBody());
        // The connection itself succeeds; only the body is broken.
        QVERIFY(reply.bTransportOk);
        QCOMPARE(reply.nHttpStatus, 200);
        QVERIFY(!reply.body.isEmpty());
        QJsonParseError error;
        QJsonDocument::fromJson(reply.body, &error);
        // A non-empty body that still fails to parse shows the fault produced bad JSON rather than
        // no answer.
        QVERIFY(error.error != QJsonParseError::NoError);
    }

    void droppedConnection()
    {
        SetFault({{"mode", "drop"}});
        QVERIFY(!m_svc.Post("/dc-api/login", LoginBody()).bTransportOk);
        SetFault({{"mode", "none"}});
        // A successful login right after switching off shows the dropped connection did not end
        // the service.
        QCOMPARE(m_svc.Post("/dc-api/login", LoginBody()).obj.value("error_code").toInt(-1), 0);
    }

    void lateAnswer()
    {
        // The path limits the delay to login requests.
        SetFault({{"mode", "delay"}, {"delay_ms", 400}, {"path", "/dc-api/login"}});
        QElapsedTimer timer;
        timer.start();
        const CServiceProcess::_REPLY reply = m_svc.Post("/dc-api/login", LoginBody());
        // 380 rather than 400 leaves 20 ms of slack for timer granularity.
        QVERIFY(timer.elapsed() >= 380);
        QCOMPARE(reply.obj.value("error_code").toInt(-1), 0);
        // A client that gives up earlier sees no answer.
        QVERIFY(!m_svc.Post("/dc-api/login", LoginBody(), 150).bTransportOk);
    }

    void neverAnswersUntilSwitchedOff()
    {
        SetFault({{"mode", "hang"}, {"path", "/dc-api/login"}});
        QVERIFY(!m_svc.Post("/dc-api/login", LoginBody(), 300).bTransportOk);
        // Other paths are not affected meanwhile.
        QCOMPARE(
            m_svc.Post("/dc-api/query-connect-status-v2", QByteArray()).obj.value("error_code").toInt(-1), 0);

        // The request runs on its own thread so this thread can switch the fault off while that
        // request is still held.
        auto waiting = std::async(std::launch::async,
                                  [this] { return m_svc.Post("/dc-api/login", LoginBody(), 10000); });
        // Still pending after 300 ms shows the hang also catches this request.
        QVERIFY(waiting.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout);
        SetFault({{"mode", "none"}});
        // Switching the fault off releases a request already held, not only later ones.
        QVERIFY(waiting.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
        QCOMPARE(waiting.get().obj.value("error_code").toInt(-1), 0);
    }

    void limitedCountAndPath()
    {
        SetFault({{"mode", "error"}, {"error_code", 5}, {"count", 2}, {"path", "/dc-api/login"}});
        // A request on another path is not failed and does not use up the count of 2.
        QCOMPARE(
            m_svc.Post("/dc-api/query-connect-status-v2", QByteArray()).obj.value("error_code").toInt(-1), 0);
        QCOMPARE(m_svc.Post("/dc-api/login", LoginBody()).obj.value("error_code").toInt(), 5);
        QCOMPARE(m_svc.Post("/dc-api/login", LoginBody()).obj.value("error_code").toInt(), 5);
        // After two failed logins the count is spent and the third succeeds.
        QCOMPARE(m_svc.Post("/dc-api/login", LoginBody()).obj.value("error_code").toInt(-1), 0);
        // A spent count also puts the mode back to none.
        QCOMPARE(m_svc.Get("/sim/fault").obj.value("fault").toObject().value("mode").toString(),
                 QStringLiteral("none"));
    }

    void badFaultSettings_data()
    {
        QTest::addColumn<QJsonObject>("setting");
        QTest::newRow("unknown mode") << QJsonObject{{"mode", "explode"}};
        QTest::newRow("no mode") << QJsonObject{{"delay_ms", 5}};
        QTest::newRow("negative delay") << QJsonObject{{"mode", "delay"}, {"delay_ms", -5}};
        QTest::newRow("error code 0") << QJsonObject{{"mode", "error"}, {"error_code", 0}};
    }
    // Each row is refused with 11, and a login afterwards still succeeds, showing a refused
    // setting installs no fault.
    void badFaultSettings()
    {
        QFETCH(QJsonObject, setting);
        QCOMPARE(SetFault(setting).value("error_code").toInt(), 11);
        QCOMPARE(m_svc.Post("/dc-api/login", LoginBody()).obj.value("error_code").toInt(-1), 0);
    }

    void faultFromTheCommandLine()
    {
        // A private service, so the flags given at start take effect from its first request
        // without touching the shared one.
        CServiceProcess svc;
        QVERIFY(svc.Start({"--fault", "error", "--fault-code", "77", "--fault-path", "/dc-api/login"}));
        QCOMPARE(svc.Post("/dc-api/login", LoginBody()).obj.value("error_code").toInt(), 77);
        QCOMPARE(svc.Post("/dc-api/query-connect-status-v2", QByteArray()).obj.value("error_code").toInt(-1),
                 0);
    }

    void stopsWhileARequestHangs()
    {
        CServiceProcess svc;
        QVERIFY(svc.Start({"--fault", "hang"}));
        auto waiting =
            std::async(std::launch::async, [&svc] { return svc.Post("/dc-api/login", R"({})", 10000); });
        // After 200 ms the request is still held by the hang.
        QVERIFY(waiting.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout);
        QElapsedTimer timer;
        timer.start();
        svc.Stop();
        // Stop must come back within 5 s even though a request is held.
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(waiting.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
        // The held request ends as a transport failure once the service is gone.
        QVERIFY(!waiting.get().bTransportOk);
    }

    void readersWhileTheServiceWrites()
    {
        CServiceProcess svc;
        QVERIFY(svc.Start({"--complete-after", "0"}));
        const QString token = svc.Login();
        const QString dbPath = svc.DbPath();
        // Shared between this thread and the three readers, hence atomic.
        std::atomic<bool> done{false};
        std::atomic<int> problems{0};
        std::atomic<int> reads{0};
        // Each reader has its own connection, as the client pages do.
        auto reader = [&](int n) {
            // Qt connections are keyed by name and used from the thread that made them, so each
            // reader needs its own name.
            const QString name = QStringLiteral("reader-%1").arg(n);
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
                db.setDatabaseName(dbPath);
                if (!db.open()) {
                    ++problems;
                    return;
                }
                // The braces end db and query before removeDatabase, which would otherwise find
                // the connection still in use.
                QSqlQuery query(db);
                while (!done) {
                    // One statement is one snapshot: a group is visible with all its rows or not at all.
                    if (!query.exec(
                            "SELECT (SELECT COALESCE(SUM(disc_count), 0) FROM disc_group WHERE is_del=0), "
                            "(SELECT COALESCE(SUM(disc_total), 0) FROM cabinet_position WHERE is_del=0), "
                            "(SELECT COALESCE(SUM(putin_disc), 0) FROM cabinet), "
                            "(SELECT COUNT(*) FROM disc), (SELECT COUNT(*) FROM disc_group)") ||
                        !query.next()) {
                        qWarning("read failed: %s", qPrintable(query.lastError().text()));
                        ++problems;
                        // A failed read is counted and reading goes on until done is set.
                        continue;
                    }
                    const int discs = query.value(0).toInt();
                    // Invariant: the disc totals of groups, positions and slots agree, and every
                    // put below adds two disc rows per group.
                    if (discs != query.value(1).toInt() || discs != query.value(2).toInt() ||
                        query.value(3).toInt() != query.value(4).toInt() * 2)
                        ++problems;
                    // Ends the statement so the next pass starts a fresh read.
                    query.finish();
                    ++reads;
                }
            }
            QSqlDatabase::removeDatabase(name);
        };
        std::thread r1(reader, 1), r2(reader, 2), r3(reader, 3);
        for (int i = 0; i < 40; ++i) {
            const QString groupId = QStringLiteral("concurrent-%1").arg(i);
            // Disc counts 1 + i % 3 and 1, e.g. i = 4 gives 2 + 1 = 3 discs.
            const QJsonArray discs{QJsonObject{{"disc_count", 1 + i % 3}, {"keywords", QJsonArray()}},
                                   QJsonObject{{"disc_count", 1}, {"keywords", QJsonArray()}}};
            const QJsonObject put{{"token", token},  {"group_id", groupId},         {"group_name", groupId},
                                  {"group_sn", "1"}, {"packet_type", "disc_box_1"}, {"user", "admin"},
                                  {"slot_count", 1}, {"merge_position", i % 2},     {"discs", discs}};
            QCOMPARE(svc.Call("/dc-api/add-disc", put).value("error_code").toInt(-1), 0);
            // Status 2 ends the operation, which is when the rows are written.
            QCOMPARE(svc.Call("/sim/press", {{"group_id", groupId}, {"status", 2}}).value("status").toInt(),
                     2);
        }
        // Set only after all 40 writes, and readers are joined before the counters are checked.
        done = true;
        r1.join();
        r2.join();
        r3.join();
        QVERIFY(reads > 0);
        QCOMPARE(problems.load(), 0);
        // Every one of the 40 groups was written exactly once.
        QCOMPARE(DbValue(dbPath, "SELECT COUNT(*) FROM disc_group").toInt(), 40);
    }
};

QTEST_GUILESS_MAIN(TestServiceFaults)
#include "tst_servicefaults.moc"
