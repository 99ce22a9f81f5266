/*
 * Tests the process control helpers against a RecordingRunner. CheckProcessRun gets scripted "ps
 * -ef | grep" output and must count only a process whose program name equals the one asked for.
 * The search's own shell and grep, longer names, names inside paths or arguments, and the user
 * column must not count. Other tests check the exact stop, kill and start commands with their
 * timeouts, the quoting of odd names, a shell that fails to start, and that an empty name runs
 * nothing. Each test installs the fakes for its own scope, and cleanup clears the executable path.
 */
#include "RestoreFakes.h"
#include "restore/ProcessControl.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// The first seven columns of a "ps -ef" line.
QByteArray psLine(const char* pid, const char* command)
{
    // Builds the user, PID, PPID, C, STIME, TTY and TIME columns, so the command text begins after
    // the seventh field.
    return QByteArray("root      ") + pid + "     1  0 09:12 ?        00:00:03 " + command + "\n";
}
} // namespace

class TestProcessControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void checkProcessRun_data();
    void checkProcessRun();
    void checkProcessRunQuotesOddNames();
    void checkProcessRunWhenShellFails();
    void controlCommands_data();
    void controlCommands();
    void emptyNameRunsNothing();

private:
    QTemporaryDir m_dir;
};

void TestProcessControl::initTestCase()
{
    // The logger settles beside the test program before any path is faked.
    LOG_INFO << "process control tests";
    QVERIFY(m_dir.isValid());
}

void TestProcessControl::cleanup()
{
    ZKBSdk::CPathConfig::SetExecutablePath(std::string());
}

void TestProcessControl::checkProcessRun_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("psOutput");
    QTest::addColumn<bool>("running");

    // Real ps output lists the pipeline's own bash and grep lines, and these must not count as the
    // service.
    const QByteArray ownShell = psLine("4100", "bash -c ps -ef | grep OrvoDCSvc");
    const QByteArray ownGrep = psLine("4102", "grep OrvoDCSvc");

    QTest::newRow("nothing listed") << "OrvoDCSvc" << QByteArray() << false;
    QTest::newRow("only the search itself") << "OrvoDCSvc" << ownShell + ownGrep << false;
    QTest::newRow("service by full path")
        << "OrvoDCSvc" << psLine("812", "/opt/orvo/OrvoDCSvc") + ownShell + ownGrep << true;
    QTest::newRow("service with arguments")
        << "OrvoDCSvc" << ownShell + psLine("812", "OrvoDCSvc --config /etc/orvo.cfg") + ownGrep << true;
    // A program name that only starts with the name asked for does not match, because the whole
    // name is compared.
    QTest::newRow("longer program name")
        << "OrvoDCSvc" << psLine("813", "/opt/orvo/OrvoDCSvcX") + ownShell + ownGrep << false;
    QTest::newRow("name only inside a path")
        << "OrvoDCSvc" << psLine("814", "/opt/OrvoDCSvc/bin/helper") + ownGrep << false;
    QTest::newRow("name only as an argument")
        << "OrvoDCSvc" << psLine("815", "vim /etc/OrvoDCSvc.conf") + psLine("816", "tail -f OrvoDCSvc")
        << false;
    QTest::newRow("another grep for it")
        << "OrvoDCSvc" << psLine("817", "grep --color=auto OrvoDCSvc") + ownShell << false;
    // The name appears only in the user column, and the command there is sleep.
    QTest::newRow("user of that name")
        << "OrvoDCSvc" << QByteArray("OrvoDCSvc  900     1  0 09:12 ?        00:00:00 sleep 100\n") << false;
    QTest::newRow("header line only")
        << "OrvoDCSvc" << QByteArray("UID        PID  PPID  C STIME TTY          TIME CMD\n") << false;
    // The client runs with its own path as argument and still counts, because the program path's
    // last part equals the name.
    QTest::newRow("client started with its path as argument")
        << "OrvoDCManager"
        << psLine("920", "/usr/local/orvo/OrvoDCManager /usr/local/orvo/OrvoDCManager") +
               psLine("4100", "bash -c ps -ef | grep OrvoDCManager") + psLine("4102", "grep OrvoDCManager")
        << true;
    QTest::newRow("search for the client sees only the service")
        << "OrvoDCManager" << psLine("812", "/opt/orvo/OrvoDCSvc") + psLine("4102", "grep OrvoDCManager")
        << false;
}

void TestProcessControl::checkProcessRun()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, psOutput);
    QFETCH(bool, running);

    InstalledFakes fakes;
    const QString pipeline = QStringLiteral("ps -ef | grep ") + name;
    // The fake returns this output only for this exact joined command line. Any other command line
    // gets empty output, which shows up as a mismatch in the checks.
    fakes.runner.m_outputs.insert(RecordingRunner::commandLine(QStringLiteral("bash"), {"-c", pipeline}),
                                  psOutput);

    QCOMPARE(CheckProcessRun(name), running);
    QCOMPARE(fakes.runner.m_calls.size(), 1);
    const RecordingRunner::Call call = fakes.runner.m_calls.first();
    QVERIFY(!call.bDetached);
    QVERIFY(!call.bUntilEnd);
    QCOMPARE(call.program, QStringLiteral("bash"));
    QCOMPARE(call.args, QStringList({QStringLiteral("-c"), pipeline}));
    // The search is a plain Run, not RunUntilEnd, with a 30000 ms limit.
    QCOMPARE(call.nTimeoutMs, 30000);
}

void TestProcessControl::checkProcessRunQuotesOddNames()
{
    // A name the shell would read as more than one literal word is quoted,
    // and still matched literally against the program names.
    InstalledFakes fakes;
    const QString name = QStringLiteral("x'; touch pwned #");
    // The name is wrapped in single quotes, and its own quote is written as '\'' so that the shell
    // reads one literal word. The -e in front makes grep take it as a pattern, never as an option.
    const QString pipeline = QStringLiteral("ps -ef | grep -e 'x'\\''; touch pwned #'");
    fakes.runner.m_outputs.insert(RecordingRunner::commandLine(QStringLiteral("bash"), {"-c", pipeline}),
                                  psLine("4102", "grep -e x'; touch pwned #"));

    QVERIFY(!CheckProcessRun(name));
    QCOMPARE(fakes.runner.log(), QStringList{QStringLiteral("run: bash -c ") + pipeline});

    fakes.runner.m_calls.clear();
    QVERIFY(!CheckProcessRun(QStringLiteral("-v")));
    // Even a plain name like "-v" is quoted and preceded by -e, so grep does not read it as its
    // invert option.
    QCOMPARE(fakes.runner.log(), QStringList{QStringLiteral("run: bash -c ps -ef | grep -e '-v'")});
}

void TestProcessControl::checkProcessRunWhenShellFails()
{
    InstalledFakes fakes;
    // m_notStarting makes the fake report a run that never started, with no output. The check then
    // answers false after exactly one attempt.
    fakes.runner.m_notStarting << QStringLiteral("bash -c ps -ef | grep OrvoDCSvc");
    QVERIFY(!CheckProcessRun(QStringLiteral("OrvoDCSvc")));
    QCOMPARE(fakes.runner.m_calls.size(), 1);
}

void TestProcessControl::controlCommands_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("timeoutMs");

    // which selects the helper: 0 stops the service, 1 kills the client, 2 starts the service, and
    // any other value starts the client. Detached starts are recorded with a timeout of 0, and the
    // pkill run waits up to 30000 ms.
    QTest::newRow("stop service") << 0 << "start: systemctl stop OrvoDCSvc" << 0;
    QTest::newRow("kill client") << 1 << "run: pkill OrvoDCManager" << 30000;
    QTest::newRow("start service") << 2 << "start: systemctl start OrvoDCSvc" << 0;
    QTest::newRow("start client beside the tool") << 3 << "start: %bin/OrvoDCManager %bin/OrvoDCManager" << 0;
}

void TestProcessControl::controlCommands()
{
    QFETCH(int, which);
    QFETCH(QString, expected);
    QFETCH(int, timeoutMs);

    InstalledFakes fakes;
    // The executable sits in a bin subfolder, so %bin in the expected line becomes that folder,
    // where the client must be started from.
    ZKBSdk::CPathConfig::SetExecutablePath(m_dir.filePath(QStringLiteral("bin/dbrestore")).toStdString());
    expected.replace(QStringLiteral("%bin"), m_dir.filePath(QStringLiteral("bin")));
    switch (which) {
    case 0:
        KillSvcProcess(QStringLiteral("OrvoDCSvc"));
        break;
    case 1:
        KillProcess(QStringLiteral("OrvoDCManager"));
        break;
    case 2:
        StartSvcProcess(QStringLiteral("OrvoDCSvc"));
        break;
    default:
        StartProcess(QStringLiteral("OrvoDCManager"));
        break;
    }
    QCOMPARE(fakes.runner.log(), QStringList{expected});
    QCOMPARE(fakes.runner.m_calls.first().nTimeoutMs, timeoutMs);
}

void TestProcessControl::emptyNameRunsNothing()
{
    // "pkill ''" would match every process of the user.
    InstalledFakes fakes;
    // Every helper must return before reaching the runner when the name is empty.
    QVERIFY(!CheckProcessRun(QString()));
    KillSvcProcess(QString());
    KillProcess(QString());
    StartSvcProcess(QString());
    StartProcess(QString());
    QVERIFY(fakes.runner.m_calls.isEmpty());
}

QTEST_MAIN(TestProcessControl)
#include "tst_restore_processcontrol.moc"
