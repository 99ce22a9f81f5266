/*
 * Exercises the real CProcessRunner on small shell scripts written to a temporary folder. The
 * tests check that arguments pass through unexpanded and the exit code and output come back, that
 * Run stops a program that outlasts its limit but keeps its output so far, that RunUntilEnd waits
 * past its start limit while timers keep firing, and that a missing program is reported as never
 * started.
 */
#include "restore/CProcessRunner.h"
#include "sdk/Logger.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

// The real runner, on small scripts of the test's own.
class TestProcessRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void collectsOutputAndExitCode();
    void slowProgramIsStoppedWithItsOutputSoFar();
    void runUntilEndOutlastsTheWait();
    void missingProgram_data();
    void missingProgram();

private:
    QString script(const QString& name, const QByteArray& body);

    QTemporaryDir m_dir;
};

void TestProcessRunner::initTestCase()
{
    LOG_INFO << "process runner tests";
    QVERIFY(m_dir.isValid());
}

// Writes the body after a /bin/sh line and gives the owner read, write and execute. An empty path
// means the file could not be opened, and every test checks for that.
QString TestProcessRunner::script(const QString& name, const QByteArray& body)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

void TestProcessRunner::collectsOutputAndExitCode()
{
    // Arguments arrive as they are; standard input is closed, not left open.
    const QString path =
        script(QStringLiteral("echo.sh"), "printf '%s|' \"$@\"; cat; echo; echo 'exit: 4'; exit 4\n");
    QVERIFY(!path.isEmpty());
    const CProcessRunner::Result result = CProcessRunner().Run(
        path, {QStringLiteral("/restore"), QStringLiteral("a b'c"), QStringLiteral("$(id)")}, 10000);
    QVERIFY(result.bStarted);
    QVERIFY(result.bFinished);
    QCOMPARE(result.nExitCode, 4);
    // Traced: printf writes each argument followed by "|", cat adds nothing because input is
    // closed, echo ends the line, and then "exit: 4" follows.
    QCOMPARE(result.output, QByteArray("/restore|a b'c|$(id)|\nexit: 4\n"));
}

void TestProcessRunner::slowProgramIsStoppedWithItsOutputSoFar()
{
    const QString pidFile = m_dir.filePath(QStringLiteral("slow.pid"));
    const QString path = script(QStringLiteral("slow.sh"),
                                "echo $$ > '" + pidFile.toUtf8() + "'\necho started\nexec sleep 60\n");
    QVERIFY(!path.isEmpty());
    QElapsedTimer clock;
    clock.start();
    const CProcessRunner::Result result = CProcessRunner().Run(path, {}, 500);
    // A loose bound of 10 s, far below the 60 s sleep, proves that the 500 ms limit cut the run
    // short.
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(result.bStarted);
    QVERIFY(!result.bFinished);
    QCOMPARE(result.output, QByteArray("started\n"));

    // The runner ended the process it started.
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t pid = static_cast<pid_t>(file.readAll().trimmed().toLongLong());
    QVERIFY(pid > 0);
    // Signal 0 only tests that the process exists, so the call fails once the process is gone.
    QVERIFY(::kill(pid, 0) != 0);
}

void TestProcessRunner::runUntilEndOutlastsTheWait()
{
    // Ends well after the wait given: waited for, not stopped, and the
    // event loop keeps serving timers meanwhile instead of blocking.
    const QString path = script(QStringLiteral("long.sh"), "echo copying\nsleep 1\necho 'exit: 0'\n");
    QVERIFY(!path.isEmpty());
    int nTicks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&]() { ++nTicks; });
    ticker.start(50);
    // The 200 ms limit bounds only the start. The script's one-second sleep must still be waited
    // out.
    const CProcessRunner::Result result = CProcessRunner().RunUntilEnd(path, {}, 200);
    ticker.stop();
    QVERIFY(result.bStarted);
    QVERIFY(result.bFinished);
    QCOMPARE(result.nExitCode, 0);
    QCOMPARE(result.output, QByteArray("copying\nexit: 0\n"));
    // At 50 ms per tick, 5 ticks need 250 ms of the wait to be spent serving the event loop.
    QVERIFY2(nTicks >= 5, qPrintable(QString::number(nTicks)));
}

void TestProcessRunner::missingProgram_data()
{
    QTest::addColumn<bool>("untilEnd");
    QTest::newRow("run") << false;
    QTest::newRow("run until end") << true;
}

void TestProcessRunner::missingProgram()
{
    QFETCH(bool, untilEnd);
    const QString program = m_dir.filePath(QStringLiteral("no-such-program"));
    const CProcessRunner::Result result = untilEnd ? CProcessRunner().RunUntilEnd(program, {}, 10000)
                                                   : CProcessRunner().Run(program, {}, 10000);
    QVERIFY(!result.bStarted);
    QVERIFY(!result.bFinished);
    QVERIFY(result.output.isEmpty());
}

QTEST_MAIN(TestProcessRunner)
#include "tst_restore_runner.moc"
