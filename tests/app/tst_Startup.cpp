/*
 * Runs real copies of the client as child processes and checks its single-instance behaviour from
 * outside: a second start either hands a message to the running copy and exits, or, when the first
 * copy cannot answer, keeps running. init copies the program and its runtime files into a fresh
 * temporary folder, startClient launches one copy there, and cleanup kills any copy still running
 * before the folder goes. logText and listening observe the copies only through their log files
 * and the socket file under the private tmp folder. startClient and both helpers use m_pDir, so
 * they only work between init and cleanup.
 */
#include "app/QtSingleApplication.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <signal.h>

// Runs copies of the built client from a folder of their own (their log
// lands beside them) with a temporary directory of their own (their
// single-instance identifier meets nobody else's).
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void secondStartWakesTheFirstAndExits();
    void unansweredSecondStartGoesOn();

private:
    QProcess* startClient();
    QString logText() const;
    bool listening() const;

    // Created by init and reset by cleanup only after every process is gone, so each test function
    // starts with an empty folder and no log.
    std::unique_ptr<QTemporaryDir> m_pDir;
    // Owns every started copy; the raw pointers startClient returns stay valid until cleanup
    // clears this vector.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestStartup::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    const QDir bin(QStringLiteral(ORVO_BIN_DIR));
    // The two data files are copied beside the program, which reads them from its own folder, as
    // tst_VersionData checks for Version.dat.
    for (const char* name : {"OrvoDCManager", "Version.dat", "zkblogger.cfg"})
        QVERIFY2(QFile::copy(bin.filePath(QLatin1String(name)), m_pDir->filePath(QLatin1String(name))), name);
    // This folder becomes TMPDIR for every copy, so the socket file appears here.
    QVERIFY(QDir(m_pDir->path()).mkdir(QStringLiteral("tmp")));
}

void TestStartup::cleanup()
{
    for (auto& p : m_processes) {
        if (p->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(p->processId()), SIGCONT);
            p->kill();
            p->waitForFinished(5000);
        }
    }
    m_processes.clear();
    m_pDir.reset();
}

QProcess* TestStartup::startClient()
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), m_pDir->filePath(QStringLiteral("tmp")));
    // The offscreen platform lets the windowed client run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(m_pDir->path());
    // Output is discarded; the tests read only the log files.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(m_pDir->filePath(QStringLiteral("OrvoDCManager")), QStringList());
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QString TestStartup::logText() const
{
    const QDir logDir(m_pDir->filePath(QStringLiteral("Log")));
    QString text;
    // The log may be split over several files matching the pattern; their texts are joined in the
    // order entryList returns them.
    for (const QString& name : logDir.entryList({QStringLiteral("OrvoDCManager *.log")}, QDir::Files)) {
        QFile file(logDir.filePath(name));
        // A file that cannot be opened is skipped, so the returned text may lack part of the log.
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

bool TestStartup::listening() const
{
    // Uses the library's own socket name for the program, placed under the folder given as TMPDIR;
    // the file exists once the first copy listens.
    const QString socket = QDir(m_pDir->filePath(QStringLiteral("tmp")))
                               .filePath(QtSingleApplication::SocketName(QStringLiteral("OrvoDCManager")));
    return QFile::exists(socket);
}

void TestStartup::secondStartWakesTheFirstAndExits()
{
    QProcess* first = startClient();
    QVERIFY(first->waitForStarted(5000));
    const qint64 firstPid = first->processId();
    // Only once the first copy listens is the next start a second one rather than another first.
    QTRY_VERIFY_WITH_TIMEOUT(listening(), 10000);
    QCOMPARE(first->state(), QProcess::Running);

    QProcess* second = startClient();
    QVERIFY(second->waitForStarted(5000));
    const qint64 secondPid = second->processId();
    // Up to 10 s for the second copy to deliver its message and exit by itself with code 0.
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("message from a second copy: Wake up!")),
                             10000);
    QCOMPARE(first->state(), QProcess::Running);

    // Each start opens with its record, in the logger's line format.
    const QRegularExpression start(
        QString::fromUtf8(
            R"(^\d\d:\d\d:\d\d \[(\d+) (\d+)\] \[INFO\] \[int main\(int, char\*\*\) \(\d+\)\] START >>>>>>\r$)"),
        QRegularExpression::MultilineOption);
    // Collects the first bracketed number of each start record; e.g. records from pids 100 and
    // then 101 must give [100, 101], so both copies logged, in start order.
    QList<qint64> pids;
    auto it = start.globalMatch(logText());
    while (it.hasNext())
        pids << it.next().captured(1).toLongLong();
    QCOMPARE(pids, QList<qint64>({firstPid, secondPid}));
    // The first record is the first line of the log.
    QVERIFY(start.match(logText()).capturedStart() == 0);
}

void TestStartup::unansweredSecondStartGoesOn()
{
    QProcess* first = startClient();
    QVERIFY(first->waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(listening(), 10000);
    // Stopped, the first copy still holds the identifier but cannot answer.
    QCOMPARE(::kill(static_cast<pid_t>(first->processId()), SIGSTOP), 0);

    QProcess* second = startClient();
    QVERIFY(second->waitForStarted(5000));
    // Gives up waiting after 5000 ms and starts instead of exiting.
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("did not confirm the message within 5000 ms")),
                             15000);
    // Gives the second copy a moment in which it would exit if it were going to, before its state
    // is checked.
    QTest::qWait(300);
    QCOMPARE(second->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_Startup.moc"
