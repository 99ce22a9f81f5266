// The one wait for a program, under both runners: the limits after the start.
#include "sdk/ProcessWait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using ZKBSdk::CProcessWait;

// Each test writes a shell script into m_dir and runs it through CProcessWait::Run, then checks
// the returned Result; initTestCase fails the run at once if the temporary directory could not be
// made.
class TestProcessWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void slowProgramIsStopped_data();
    void slowProgramIsStopped();
    void programEndingInTimeIsAwaited_data();
    void programEndingInTimeIsAwaited();

private:
    // Writes "#!/bin/sh" and the body into m_dir and makes the file owner-executable. Returns an
    // empty string when the file cannot be opened, which slowProgramIsStopped checks before
    // running it.
    QString script(const QString& name, const QByteArray& body)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write("#!/bin/sh\n" + body);
        file.close();
        // Without the owner-execute bit the path could not be started as a program.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    QTemporaryDir m_dir;
};

void TestProcessWait::slowProgramIsStopped_data()
{
    // finishLimit is the fourth argument of Run. One row gives the time after the start its own
    // 400 ms; the other passes kSameLimit, so, as the row name says, the start's limit keeps
    // running.
    QTest::addColumn<int>("finishLimit");
    QTest::newRow("own limit after the start") << 400;
    QTest::newRow("the start's limit runs on") << int(CProcessWait::kSameLimit);
}

void TestProcessWait::slowProgramIsStopped()
{
    QFETCH(int, finishLimit);
    // The names carry finishLimit, for example slow-400.pid and slow-400.sh, so the two rows never
    // share a script or a pid file.
    const QString pidFile = m_dir.filePath(QStringLiteral("slow-%1.pid").arg(finishLimit));
    // The script writes its own pid ($$) before printing. exec then replaces the shell with sleep,
    // so the pid in the file is the sleeping process itself.
    const QString path = script(QStringLiteral("slow-%1.sh").arg(finishLimit),
                                "echo $$ > '" + pidFile.toUtf8() + "'\necho started\nexec sleep 60\n");
    QVERIFY(!path.isEmpty());
    QElapsedTimer clock;
    clock.start();
    const CProcessWait::Result result =
        CProcessWait::Run(path, {}, 400, finishLimit, QEventLoop::ExcludeUserInputEvents);
    // A bound far below the 60 s sleep shows the wait was cut short, with slack for a slow
    // machine.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(result.bStarted);
    QVERIFY(!result.bFinished);
    QCOMPARE(result.output, QByteArray("started\n"));

    // The process the wait started is gone.
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // toInt gives 0 for an empty or unreadable file, which the next check rejects.
    const pid_t pid = pid_t(file.readAll().trimmed().toInt());
    QVERIFY(pid > 0);
    // Signal 0 only probes. -1 means no process with that pid can be signalled, so the sleep was
    // ended and not left running.
    QCOMPARE(::kill(pid, 0), -1);
}

void TestProcessWait::programEndingInTimeIsAwaited_data()
{
    QTest::addColumn<int>("finishLimit");
    QTest::newRow("own limit") << 10000;
    QTest::newRow("same limit") << int(CProcessWait::kSameLimit);
    QTest::newRow("no limit") << int(CProcessWait::kNoLimit);
}

void TestProcessWait::programEndingInTimeIsAwaited()
{
    QFETCH(int, finishLimit);
    const QString path = script(QStringLiteral("short.sh"), "sleep 0.3\necho done\nexit 3\n");
    // The start limit of 10 s leaves the 0.3 s script well inside every row's limit, and exit code
    // 3 cannot be mistaken for a default 0 or 1.
    const CProcessWait::Result result = CProcessWait::Run(path, {}, 10000, finishLimit, QEventLoop::AllEvents);
    QVERIFY(result.bStarted);
    QVERIFY(result.bFinished);
    QCOMPARE(result.nExitCode, 3);
    QCOMPARE(result.output, QByteArray("done\n"));
}

QTEST_GUILESS_MAIN(TestProcessWait)
#include "tst_processwait.moc"
