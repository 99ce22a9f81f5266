/*
 * Runs a helper program as separate processes and checks single-instance message passing between
 * them. A "primary" holds an identifier and prints READY, a refused second primary prints RUNNING,
 * and each message received prints a GOT line. A "send" process hands over a percent-encoded
 * message and exits with a code. start() runs every process with the case's temporary directory as
 * TMPDIR and the offscreen platform, and keeps it so that cleanup can kill it. readLines keeps
 * only the protocol lines, and send() returns the sender's exit code or -1.
 */
#include "app/QtSingleApplication.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Each case runs the helper processes with a temporary directory of their
// own, so that their identifiers meet nobody else's.
class TestSingleApplication : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Kills any helper still running before the directory is removed, so no process outlives its
    // case.
    void cleanup();

    void secondCopyHandsOverItsMessage_data();
    void secondCopyHandsOverItsMessage();
    void nothingToSendWithoutARunningCopy();
    void identifiersAreSeparate();
    void crashedCopyDoesNotBlock();
    void silentCopyTimesOut();
    void manySendersAtOnce();

private:
    QProcess* start(const QStringList& arguments);
    QProcess* startPrimary(const QString& id);
    int send(const QString& id, const QString& message, int timeoutMs, qint64* elapsedMs = nullptr);
    QStringList readLines(QProcess* process, int count);

    std::unique_ptr<QTemporaryDir> m_pDir;
    // Owns every started process. The raw pointers that start() returns stay valid until cleanup.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

namespace {
// The helper's executable path, supplied by the build.
const char kHelper[] = ORVO_TEST_HELPER;
}

void TestSingleApplication::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
}

void TestSingleApplication::cleanup()
{
    for (auto& p : m_processes) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    m_processes.clear();
    m_pDir.reset();
}

QProcess* TestSingleApplication::start(const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The helper's socket and lock files end up in this directory, where crashedCopyDoesNotBlock
    // looks for them.
    env.insert(QStringLiteral("TMPDIR"), m_pDir->path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    // Standard error goes straight to the test output, so only standard output is left for
    // readLines.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QString::fromLatin1(kHelper), arguments);
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QStringList TestSingleApplication::readLines(QProcess* process, int count)
{
    QStringList lines;
    QElapsedTimer clock;
    clock.start();
    // Gives up after 10 s in total and returns fewer lines. Callers compare the list, so a short
    // list fails the case.
    while (lines.size() < count && clock.elapsed() < 10000) {
        if (!process->canReadLine() && !process->waitForReadyRead(200))
            continue;
        while (process->canReadLine() && lines.size() < count) {
            // The helper's log records go to standard output as well.
            const QString line = QString::fromUtf8(process->readLine()).trimmed();
            if (line == QLatin1String("READY") || line == QLatin1String("RUNNING") ||
                line.startsWith(QLatin1String("GOT:")))
                lines << line;
        }
    }
    return lines;
}

// Returns null unless the first protocol line is READY, for example when the helper prints
// RUNNING.
QProcess* TestSingleApplication::startPrimary(const QString& id)
{
    QProcess* primary = start({QStringLiteral("primary"), id});
    const QStringList lines = readLines(primary, 1);
    if (lines != QStringList(QStringLiteral("READY")))
        qWarning() << "primary said" << lines;
    return lines == QStringList(QStringLiteral("READY")) ? primary : nullptr;
}

int TestSingleApplication::send(const QString& id, const QString& message, int timeoutMs, qint64* elapsedMs)
{
    QElapsedTimer clock;
    clock.start();
    // Long messages go through a file: command-line arguments are limited.
    QString argument = QString::fromLatin1(message.toUtf8().toPercentEncoding());
    // The 200000-character row exceeds this: each character is 3 bytes in UTF-8 and 9 characters
    // once encoded. An '@' followed by a file path is passed instead.
    if (argument.size() > 10000) {
        QFile file(m_pDir->filePath(QStringLiteral("message.txt")));
        if (!file.open(QIODevice::WriteOnly) || file.write(message.toUtf8()) < 0)
            return -1;
        argument = QLatin1Char('@') + file.fileName();
    }
    QProcess* sender = start({QStringLiteral("send"), id, argument, QString::number(timeoutMs)});
    // The sender gets its own timeout plus 10 s before it counts as stuck.
    if (!sender->waitForFinished(timeoutMs + 10000))
        return -1;
    if (elapsedMs)
        *elapsedMs = clock.elapsed();
    // A crash gives -1 rather than whatever exit code QProcess reports.
    return sender->exitStatus() == QProcess::NormalExit ? sender->exitCode() : -1;
}

void TestSingleApplication::secondCopyHandsOverItsMessage_data()
{
    QTest::addColumn<QString>("message");

    QTest::newRow("wake-up") << QStringLiteral("Wake up!");
    QTest::newRow("empty") << QString();
    QTest::newRow("chinese and emoji") << QStringLiteral("光盘组 '测试' \"双引号\" 😀");
    QTest::newRow("line breaks and tabs") << QStringLiteral("line1\nline2\ttab\r\n");
    // Too long for a command-line argument, so send() passes it through a file.
    QTest::newRow("larger than one socket read") << QString(200000, QChar(0x957F));
}

void TestSingleApplication::secondCopyHandsOverItsMessage()
{
    QFETCH(QString, message);
    QProcess* primary = startPrimary(QStringLiteral("OrvoTestApp"));
    QVERIFY(primary);

    QCOMPARE(send(QStringLiteral("OrvoTestApp"), message, 5000), 0);
    const QStringList lines = readLines(primary, 1);
    QCOMPARE(lines.size(), 1);
    // The primary reports the message percent-encoded, and VISIBLE:1.
    QCOMPARE(
        lines.first(),
        QStringLiteral("GOT:%1 VISIBLE:1").arg(QString::fromLatin1(message.toUtf8().toPercentEncoding())));

    // The first copy stays the one copy and keeps answering.
    QCOMPARE(send(QStringLiteral("OrvoTestApp"), QStringLiteral("quit"), 5000), 0);
    // The primary must still be running to take the quit message and exit with 0.
    QVERIFY(primary->waitForFinished(5000));
    QCOMPARE(primary->exitCode(), 0);
}

void TestSingleApplication::nothingToSendWithoutARunningCopy()
{
    qint64 elapsed = 0;
    // Exit code 2 with no primary. Well under the 5000 ms timeout shows the sender does not wait
    // it out.
    QCOMPARE(send(QStringLiteral("OrvoTestApp"), QStringLiteral("Wake up!"), 5000, &elapsed), 2);
    QVERIFY2(elapsed < 4000, qPrintable(QString::number(elapsed)));
}

void TestSingleApplication::identifiersAreSeparate()
{
    QProcess* primary = startPrimary(QStringLiteral("OrvoTestApp"));
    QVERIFY(primary);
    // A running primary under another identifier does not receive the message.
    QCOMPARE(send(QStringLiteral("OtherApp"), QStringLiteral("Wake up!"), 1000), 2);
    // A second primary of the same identifier is refused.
    QProcess* second = start({QStringLiteral("primary"), QStringLiteral("OrvoTestApp")});
    QCOMPARE(readLines(second, 1), QStringList(QStringLiteral("RUNNING")));
    QVERIFY(second->waitForFinished(5000));
    QCOMPARE(second->exitCode(), 3);
}

void TestSingleApplication::crashedCopyDoesNotBlock()
{
    QProcess* crashed = startPrimary(QStringLiteral("OrvoTestApp"));
    QVERIFY(crashed);
    crashed->kill(); // SIGKILL: lock file and socket stay behind
    QVERIFY(crashed->waitForFinished(5000));
    // Both stale files are still present, so the next start has to cope with them.
    QVERIFY(QFile::exists(m_pDir->filePath(QtSingleApplication::SocketName(QStringLiteral("OrvoTestApp")))));
    QVERIFY(QFile::exists(m_pDir->filePath(QtSingleApplication::SocketName(QStringLiteral("OrvoTestApp")) +
                                           QStringLiteral(".lock"))));

    QProcess* primary = startPrimary(QStringLiteral("OrvoTestApp"));
    QVERIFY(primary);
    QCOMPARE(send(QStringLiteral("OrvoTestApp"), QStringLiteral("Wake up!"), 5000), 0);
    QCOMPARE(readLines(primary, 1), QStringList(QStringLiteral("GOT:Wake%20up%21 VISIBLE:1")));
}

void TestSingleApplication::silentCopyTimesOut()
{
    // A hang helper takes the identifier and prints READY but never answers.
    QProcess* silent = start({QStringLiteral("hang"), QStringLiteral("OrvoTestApp")});
    QCOMPARE(readLines(silent, 1), QStringList(QStringLiteral("READY")));
    qint64 elapsed = 0;
    QCOMPARE(send(QStringLiteral("OrvoTestApp"), QStringLiteral("Wake up!"), 400, &elapsed), 1);
    // Exit code 1 after at least the full 400 ms shows the sender waited out its timeout.
    QVERIFY2(elapsed >= 400, qPrintable(QString::number(elapsed)));
}

void TestSingleApplication::manySendersAtOnce()
{
    QProcess* primary = startPrimary(QStringLiteral("OrvoTestApp"));
    QVERIFY(primary);
    QList<QProcess*> senders;
    // All five senders are started before any is awaited, so they connect at about the same time.
    for (int i = 0; i < 5; ++i)
        senders << start({QStringLiteral("send"), QStringLiteral("OrvoTestApp"), QStringLiteral("m%1").arg(i),
                          QStringLiteral("5000")});
    for (QProcess* s : senders) {
        QVERIFY(s->waitForFinished(15000));
        QCOMPARE(s->exitCode(), 0);
    }
    QStringList got = readLines(primary, 5);
    // Sorted because the order of arrival is not fixed.
    got.sort();
    QStringList expected;
    for (int i = 0; i < 5; ++i)
        expected << QStringLiteral("GOT:m%1 VISIBLE:1").arg(i);
    QCOMPARE(got, expected);
}

// No QApplication is needed here. Only the helper processes handle messages.
QTEST_GUILESS_MAIN(TestSingleApplication)
#include "tst_QtSingleApplication.moc"
