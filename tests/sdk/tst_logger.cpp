/*
 * Tests CLogger and the LOG_ macros with a fixed clock and a new temporary directory that stands
 * for the executable's folder. initTestCase pins CClock to kNow. init points CPathConfig at a fake
 * "ZKBDCManager.bin" in a fresh directory, so the logger's name, its Log folder and the daily file
 * from logFile() are all known in advance. Slots capture standard output with StdCapture, read the
 * log file back, and compare whole "time [pid tid] [LEVEL] text" lines ending in CRLF. Settings
 * come from zkblogger.cfg beside the executable. Its modification time is set by hand so that each
 * change is picked up on the next write.
 */
#include "StdCapture.h"
#include "sdk/Clock.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"
#include "sdk/SqlHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utime.h>
#include <vector>

using namespace ZKBSdk;

namespace {
// 2026-12-07 09:05:03 UTC (the tests run with TZ=UTC).
const time_t kNow = 1796634303;

// A file that cannot be opened reads as empty, so checks on a missing log fail as ordinary
// comparisons.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// QVERIFY here only returns from this helper and does not stop the calling slot. resize sets the
// exact size, so very large fixtures need no real content.
void writeFile(const QString& path, const QByteArray& content, qint64 size = -1)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    if (size >= 0)
        QVERIFY(f.resize(size));
}

// Sets the file's modification time so reloads do not depend on the clock.
void setMTime(const QString& path, time_t t)
{
    // Sets both access and modification times to t.
    struct utimbuf times = {t, t};
    QCOMPARE(utime(QFile::encodeName(path).constData(), &times), 0);
}
} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void lineFormat();
    void macroHeader();
    void sqlFailureLoggedAtCaller();
    void defaultsWithoutConfig();
    void levelLabels_data();
    void levelLabels();
    void configReload();
    void brokenConfigKeepsSettings();
    void missingSaveDirDropsFileOutput();
    void plainFileNamedLog();
    void cleanLog();
    void unwritableDirKeepsStdout();
    void concurrentWritersNeverInterleave();

private:
    // Built from the executable's base name and the day of kNow.
    QString logFile() const { return m_dir->filePath(QStringLiteral("Log/ZKBDCManager 2026-12-07.log")); }
    QString cfgPath() const { return m_dir->filePath(QStringLiteral("zkblogger.cfg")); }
    void writeCfg(const QByteArray& content, time_t mtime)
    {
        writeFile(cfgPath(), content);
        setMTime(cfgPath(), mtime);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLogger::initTestCase()
{
    // Every timestamp and daily file name uses this fixed time instead of the real clock.
    CClock::SetNowFunction([] { return kNow; });
}

void TestLogger::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // The logger takes its name from this path without ".bin", and its folder from the path's
    // directory.
    CPathConfig::SetExecutablePath(m_dir->filePath(QStringLiteral("ZKBDCManager.bin")).toStdString());
}

void TestLogger::cleanup()
{
    // Clears the path so that no later slot inherits this slot's directory.
    CPathConfig::SetExecutablePath(std::string());
}

void TestLogger::lineFormat()
{
    CLogger logger;
    QCOMPARE(QString::fromStdString(logger.Name()), QStringLiteral("ZKBDCManager"));
    QCOMPARE(QString::fromStdString(logger.Directory()), m_dir->filePath(QStringLiteral("Log")));
    StdCapture out(stdout);
    logger.WriteLog(LL_WARN, "hello 中文");
    const QByteArray printed = out.take();

    // The brackets hold the process id and the kernel thread id from gettid, which is not the
    // pthread id.
    const QByteArray expected = QStringLiteral("09:05:03 [%1 %2] [WARN] hello 中文\r\n")
                                    .arg(getpid())
                                    .arg(static_cast<int>(syscall(SYS_gettid)))
                                    .toUtf8();
    QCOMPARE(readAll(logFile()), expected);
    QCOMPARE(printed, expected);

    // An empty message still writes a full line, with a trailing space after the label.
    logger.WriteLog(LL_ERROR, "");
    QVERIFY(readAll(logFile()).endsWith("] [ERROR] \r\n"));
}

void TestLogger::macroHeader()
{
    // The process-wide logger is made by the first record.
    const int line = __LINE__ + 1;
    LOG_INFO << "value " << 5 << ' ' << QStringLiteral("ü");
    const QByteArray text = readAll(logFile());
    const QByteArray header =
        QStringLiteral("[void TestLogger::macroHeader() (%1)] value 5 ü\r\n").arg(line).toUtf8();
    QVERIFY2(text.endsWith(header), text.constData());
    // Drops the process-wide logger so it does not stay tied to this slot's temporary directory.
    CLogger::Destroy();
}

void TestLogger::sqlFailureLoggedAtCaller()
{
    // A failed statement is logged under the operation that ran it, not
    // under the helper's own signature.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("logger-sql"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        const _SQL_CALLER caller = SQL_CALLER;
        // SQL_CALLER is taken on the line above, so its line is this one minus 1.
        const int line = __LINE__ - 1;
        QVERIFY(!QSqlHelper::Exec(caller, query, QStringLiteral("select * from missing where a = ?"), {1}));
        const QByteArray text = readAll(logFile());
        const QByteArray header =
            QStringLiteral(
                "[ERROR] [void TestLogger::sqlFailureLoggedAtCaller() (%1)] sql exec failed; info:")
                .arg(line)
                .toUtf8();
        QVERIFY2(text.contains(header), text.constData());
        QVERIFY(!text.contains("QSqlHelper"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("logger-sql"));
    CLogger::Destroy();
}

void TestLogger::defaultsWithoutConfig()
{
    CLogger logger;
    StdCapture out(stdout);
    // Levels LL_TRACE to LL_FATAL give six writes. The default threshold drops TRACE and DEBUG,
    // which leaves four lines.
    for (int level = LL_TRACE; level <= LL_FATAL; ++level)
        logger.WriteLog(static_cast<LoggerLevel>(level), "r");
    const QByteArray printed = out.take();
    const QByteArray text = readAll(logFile());
    QCOMPARE(text.count("\r\n"), 4);
    QVERIFY(!text.contains("[TRACE]") && !text.contains("[DEBUG]"));
    for (const char* label : {"[INFO]", "[WARN]", "[ERROR]", "[FATAL]"})
        QVERIFY(text.contains(label));
    // Standard output and the file receive the same bytes.
    QCOMPARE(printed, text);
}

void TestLogger::levelLabels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("label");
    // Values 0 and 7 lie outside the named levels and print as INFO.
    QTest::newRow("0") << 0 << "INFO";
    QTest::newRow("1") << 1 << "TRACE";
    QTest::newRow("2") << 2 << "DEBUG";
    QTest::newRow("4") << 4 << "WARN";
    QTest::newRow("5") << 5 << "ERROR";
    QTest::newRow("6") << 6 << "FATAL";
    QTest::newRow("7") << 7 << "INFO";
}

void TestLogger::levelLabels()
{
    QFETCH(int, level);
    QFETCH(QString, label);
    QCOMPARE(QString::fromLatin1(LoggerLevelName(level)), label);

    // Level 0 is below the threshold; to see how it is written, let everything through.
    CLogger logger;
    // Empty name and directory keep the defaults, and threshold 0 lets every level through to the
    // file only.
    logger.Init(std::string(), std::string(), static_cast<LoggerLevel>(0), LOG_PRINT_FILE);
    logger.WriteLog(static_cast<LoggerLevel>(level), "x");
    QVERIFY(readAll(logFile()).endsWith(QStringLiteral("[%1] x\r\n").arg(label).toUtf8()));
}

void TestLogger::configReload()
{
    CLogger logger;
    // Each rewrite below gets a new modification time (1000, 2000, …), and the next write rereads
    // the file.
    writeCfg("[config]\nlog_level=1\nprint_flag=1\n", 1000);
    StdCapture out(stdout);
    logger.WriteLog(LL_TRACE, "trace passes");
    QVERIFY(readAll(logFile()).contains("[TRACE] trace passes"));

    // print_flag 2: standard output only.
    writeCfg("[config]\nlog_level=1\nprint_flag=2\n", 2000);
    logger.WriteLog(LL_INFO, "stdout only");
    QVERIFY(!readAll(logFile()).contains("stdout only"));

    // print_flag 0 silences the logger.
    writeCfg("[config]\nprint_flag=0\n", 3000);
    logger.WriteLog(LL_FATAL, "silent");
    // A file that sets only print_flag leaves the threshold at its default of 3.
    QCOMPARE(logger.Threshold(), 3);

    // A non-numeric level reads as 0 and lets everything through.
    writeCfg("[config]\nlog_level=abc ; not a number\n", 4000);
    logger.WriteLog(LL_TRACE, "after abc");
    QCOMPARE(logger.Threshold(), 0);
    QCOMPARE(logger.PrintFlags(), 7);

    // Removing the file restores the initial settings.
    QVERIFY(QFile::remove(cfgPath()));
    logger.WriteLog(LL_TRACE, "dropped trace");
    logger.WriteLog(LL_INFO, "back to defaults");
    QCOMPARE(logger.Threshold(), 3);

    // A file put back with the time it had before is read again.
    writeCfg("[config]\nlog_level=abc\n", 4000);
    logger.WriteLog(LL_TRACE, "restored file");
    QCOMPARE(logger.Threshold(), 0);

    const QByteArray printed = out.take();
    QVERIFY(printed.contains("stdout only"));
    QVERIFY(!printed.contains("trace passes"));
    QVERIFY(!printed.contains("silent"));
    QVERIFY(printed.contains("after abc"));
    QVERIFY(printed.contains("back to defaults"));
    QVERIFY(!printed.contains("dropped trace"));
    QVERIFY(printed.contains("restored file"));
    const QByteArray text = readAll(logFile());
    QVERIFY(!text.contains("silent"));
    QVERIFY(text.contains("back to defaults"));
    QVERIFY(!text.contains("dropped trace"));
}

void TestLogger::brokenConfigKeepsSettings()
{
    CLogger logger;
    writeCfg("[config]\nlog_level=1\nprint_flag=1\n", 1000);
    logger.WriteLog(LL_TRACE, "one");
    QCOMPARE(logger.Threshold(), 1);
    // The unclosed header makes the parse fail. The earlier threshold 1 and flags 1 stay, so TRACE
    // still reaches the file.
    writeCfg("[config\nlog_level=5\n", 2000);
    logger.WriteLog(LL_TRACE, "two");
    QCOMPARE(logger.Threshold(), 1);
    QCOMPARE(logger.PrintFlags(), 1);
    QVERIFY(readAll(logFile()).contains("[TRACE] two"));
}

void TestLogger::missingSaveDirDropsFileOutput()
{
    CLogger logger;
    const QString missing = m_dir->filePath(QStringLiteral("nowhere/logs"));
    // The logger does not create a missing save_dir. File output is dropped while standard output
    // keeps working.
    writeCfg(QStringLiteral("[config]\nsave_dir=%1\nprint_flag=3\n").arg(missing).toUtf8(), 1000);
    StdCapture out(stdout);
    logger.WriteLog(LL_INFO, "kept on stdout");
    QVERIFY(out.take().contains("kept on stdout"));
    QVERIFY(!QFileInfo::exists(missing));
    QVERIFY(!QFileInfo::exists(logFile()));

    // An empty save_dir counts as absent.
    writeCfg("[config]\nsave_dir=\n", 2000);
    logger.WriteLog(LL_INFO, "default dir");
    QVERIFY(readAll(logFile()).contains("default dir"));
}

void TestLogger::plainFileNamedLog()
{
    // A plain file named Log blocks that folder, so the logger falls back to Log_.
    writeFile(m_dir->filePath(QStringLiteral("Log")), "not a directory");
    CLogger logger;
    QCOMPARE(QString::fromStdString(logger.Directory()), m_dir->filePath(QStringLiteral("Log_")));
    logger.WriteLog(LL_INFO, "into Log_");
    QVERIFY(
        readAll(m_dir->filePath(QStringLiteral("Log_/ZKBDCManager 2026-12-07.log"))).contains("into Log_"));
}

void TestLogger::cleanLog()
{
    QDir logDir(m_dir->filePath(QStringLiteral("Log")));
    QVERIFY(logDir.mkpath(QStringLiteral(".")));
    struct Fixture
    {
        const char* name;
        qint64 size;
        bool survives;
    };
    // Deleted on the first write are daily logs 30 or more days old and files over 104857600 bytes
    // (100 MiB); one byte over is enough.
    const Fixture files[] = {
        {"ZKBDCManager 2026-12-06.log", 10, true},         // yesterday
        {"ZKBDCManager 2026-11-08.log", 10, true},         // 29 days ago: last kept day
        {"ZKBDCManager 2026-11-07.log", 10, false},        // 30 days ago
        {"ZKBDCManager 2025-12-07.log", 10, false},        // a year ago
        {"ZKBDCManager 2026-12-05.log", 104857601, false}, // over 100 MiB
        {"ZKBDCManager 2026-12-04.log", 104857600, true},  // exactly 100 MiB
        {"ZKBDCManager-old.log", 10, false},               // matches the pattern, not a daily name
        {"Other 2020-01-01.log", 10, true},                // another program's log
        {"ZKBDCManager 2020-01-01.txt", 10, true},         // not a .log
    };
    for (const Fixture& f : files)
        writeFile(logDir.filePath(QString::fromUtf8(f.name)), "x", f.size);
    // A directory whose name matches a daily log must be left alone.
    QVERIFY(logDir.mkdir(QStringLiteral("ZKBDCManager 2000-01-01.log"))); // directories stay

    CLogger logger;
    logger.WriteLog(LL_INFO, "first line of the day");
    for (const Fixture& f : files)
        QVERIFY2(QFileInfo::exists(logDir.filePath(QString::fromUtf8(f.name))) == f.survives, f.name);
    QVERIFY(QFileInfo(logDir.filePath(QStringLiteral("ZKBDCManager 2000-01-01.log"))).isDir());
    QVERIFY(QFileInfo::exists(logFile()));

    // Only the first line of the day cleans up.
    writeFile(logDir.filePath(QStringLiteral("ZKBDCManager 1999-01-01.log")), "x");
    logger.WriteLog(LL_INFO, "second line");
    QVERIFY(QFileInfo::exists(logDir.filePath(QStringLiteral("ZKBDCManager 1999-01-01.log"))));
}

void TestLogger::unwritableDirKeepsStdout()
{
    CLogger logger;
    // No directory can be made under /proc. With flags 3, the file side fails and standard output
    // still prints.
    logger.Init("x", "/proc/no-such-dir/logs", LL_INFO, 3);
    StdCapture out(stdout);
    logger.WriteLog(LL_ERROR, "still printed");
    QVERIFY(out.take().contains("[ERROR] still printed\r\n"));
}

void TestLogger::concurrentWritersNeverInterleave()
{
    // Long records (past any stdio buffer) from several threads while the
    // configuration is reparsed: every line must arrive whole, once, in its
    // thread's order, with that thread's kernel id, in the file and on
    // standard output alike.
    const int kThreads = 6;
    // 6 threads × 150 records give 900 lines of over 6000 bytes each.
    const int kRecords = 150;
    const std::string payload(6000, 'p');
    writeCfg("[config]\nprint_flag=3\n", 1000);
    CLogger logger;

    std::vector<int> tids(kThreads, 0);
    // ready and go form a start barrier, so all threads begin writing at about the same moment.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    StdCapture out(stdout);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            tids[t] = static_cast<int>(syscall(SYS_gettid));
            ++ready;
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < kRecords; ++i)
                logger.WriteLog(LL_INFO,
                                "T" + std::to_string(t) + "-" + std::to_string(i) + " " + payload + " end");
        });
    }
    while (ready < kThreads)
        std::this_thread::yield();
    go = true;
    // Forty time changes 1 ms apart make the logger reparse its settings while writes are in
    // flight.
    for (int k = 0; k < 40; ++k) {
        setMTime(cfgPath(), 2000 + k);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& th : threads)
        th.join();
    const QByteArray printed = out.take();

    const QRegularExpression re(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d \\[%1 (\\d+)\\] \\[INFO\\] T(\\d+)-(\\d+) p{%2} end$")
            .arg(getpid())
            .arg(payload.size()));
    for (const QByteArray& text : {readAll(logFile()), printed}) {
        QVERIFY(text.endsWith("\r\n"));
        // The final '\n' is dropped before splitting, which gives exactly 900 entries, each ending
        // in '\r'.
        const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
        QCOMPARE(lines.size(), kThreads * kRecords);
        std::vector<int> next(kThreads, 0);
        for (const QByteArray& raw : lines) {
            QVERIFY2(raw.endsWith('\r'), raw.left(80).constData());
            const QRegularExpressionMatch m = re.match(QString::fromLatin1(raw.left(raw.size() - 1)));
            QVERIFY2(m.hasMatch(), raw.left(80).constData());
            const int t = m.captured(2).toInt();
            QVERIFY(t >= 0 && t < kThreads);
            // The tid in each line must be the one its thread recorded.
            QCOMPARE(m.captured(1).toInt(), tids[t]);
            // next[t] must step 0, 1, …, 149 for each thread, which proves order and that no
            // record is lost or repeated.
            QCOMPARE(m.captured(3).toInt(), next[t]++);
        }
    }
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
