/*
 * Drives the restore window end to end against a real SQLite cabinet database and the built backup
 * command. Before each test, init installs a runner that runs only that command and records any
 * other program, a scripted asker and fake volumes, and prepare then fills the database, snapshots
 * its rows and writes a real backup into the backup folder of a fake USB volume. Each test changes
 * or damages the live database, clicks restore through the window, and then checks the backup
 * command calls in order, the single message box shown and the final table contents. cleanup drops
 * the database and the temporary volumes and puts back the real instances and the executable path.
 */
#include "CabinetDbFixture.h"
#include "RestoreFakes.h"
#include "restore/CDBBackupRestore.h"
#include "sdk/Clock.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The path is built from the ORVO_BIN_DIR macro joined to a literal, so the tool must sit in that
// folder under exactly this name.
const QString kTool = QStringLiteral(ORVO_BIN_DIR "/OrvoDBBackup");

// Runs the backup command for real and nothing else: any other program the
// tool would touch is only recorded.
class BackupOnlyRunner : public CProcessRunner
{
public:
    Result Run(const QString& program, const QStringList& args, int nTimeoutMs) override
    {
        // Programs are matched on the exact path string. A path spelled any other way counts as
        // foreign and gets a default-constructed Result without running.
        if (program == m_tool)
            return CProcessRunner::Run(program, args, nTimeoutMs);
        m_foreign << program;
        return Result();
    }
    Result RunUntilEnd(const QString& program, const QStringList& args, int nStartTimeoutMs) override
    {
        if (program == m_tool) {
            // Only RunUntilEnd calls to the tool are logged here. Run calls pass through unlogged,
            // so the call counts in the tests count only until-end runs.
            m_calls << args.join(QLatin1Char(' '));
            return CProcessRunner::RunUntilEnd(program, args, nStartTimeoutMs);
        }
        m_foreign << program;
        return Result();
    }
    bool StartDetached(const QString& program, const QStringList&) override
    {
        m_foreign << program;
        // Detached starts are refused and only noted, so nothing outside the test is launched.
        return false;
    }
    QStringList m_foreign;
    QStringList m_calls; // arguments of each backup command run
    // Defaults to the built tool. restoreFailingHalfwayIsUndone points it at its own script, and
    // init sets it back for the next test.
    QString m_tool = kTool;
};

using Content = QList<QList<QVariantMap>>;

// The rows of the tables the test fills, table by table.
Content cabinetContent(CabinetDbFixture& db)
{
    // The ORDER BY clauses fix the row order, so two snapshots compare equal only when they hold
    // the same rows with the same values. The tables come in the order groups, discs, users, and
    // the index checks in prepare rely on that order.
    Content content;
    content << db.rows(QStringLiteral("SELECT * FROM disc_group ORDER BY group_id"));
    content << db.rows(QStringLiteral("SELECT * FROM disc ORDER BY disc_id"));
    content << db.rows(QStringLiteral("SELECT * FROM user ORDER BY name"));
    return content;
}

} // namespace

class TestRestoreEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void restoreBringsDataBack_data();
    void restoreBringsDataBack();
    void damagedBackupLeavesDatabase();
    void restoreFailingHalfwayIsUndone();
    void safetyBackupFailingStopsRestore();

private:
    // Fills a fresh cabinet database and backs it up with the real command
    // into the backup folder of a fake USB volume.
    void prepare();
    // Opens the window over the fake volume, selects the backup and restores.
    void restoreThroughWindow(const QString& backup);

    // These are held by pointer so that each test gets a fresh database and volume folder, built
    // in init and destroyed in cleanup. The runner, asker and volumes live as long as the object
    // and are only reset.
    std::unique_ptr<CabinetDbFixture> m_pDb;
    std::unique_ptr<QTemporaryDir> m_pVolumes;
    BackupOnlyRunner m_runner;
    ScriptedAsker m_asker;
    FakeVolumes m_volumes;
    QString m_folder;
    QString m_backup;
    Content m_original;
};

void TestRestoreEndToEnd::initTestCase()
{
    // The logger settles beside the test program before any path is faked.
    LOG_INFO << "restore end-to-end tests";
    // Stops the run early when the tool is missing, since every test runs it.
    QVERIFY2(QFileInfo(kTool).isExecutable(), qPrintable(kTool + QStringLiteral(" has not been built")));
}

void TestRestoreEndToEnd::init()
{
    // The asker's answers are never scripted in these tests, so every box shown is answered Ok.
    m_runner.m_foreign.clear();
    m_runner.m_calls.clear();
    m_runner.m_tool = kTool;
    m_asker.m_shown.clear();
    // These are installed before prepare. The window and the restore code get the runner, asker
    // and volumes through these instances.
    CProcessRunner::SetInstance(&m_runner);
    CDialogAsker::SetInstance(&m_asker);
    CVolumeSource::SetInstance(&m_volumes);
    // The backup command is looked for beside the program.
    ZKBSdk::CPathConfig::SetExecutablePath(ORVO_BIN_DIR "/dbrestore");
    prepare();
}

void TestRestoreEndToEnd::cleanup()
{
    // QtTest calls cleanup after each test function even when a check failed, so the instances and
    // path are always put back.
    m_pDb.reset();
    m_pVolumes.reset();
    CProcessRunner::SetInstance(nullptr);
    CDialogAsker::SetInstance(nullptr);
    CVolumeSource::SetInstance(nullptr);
    // Clears the path set by init, or by restoreFailingHalfwayIsUndone.
    ZKBSdk::CPathConfig::SetExecutablePath(std::string());
}

void TestRestoreEndToEnd::prepare()
{
    m_pDb = std::make_unique<CabinetDbFixture>();
    QVERIFY2(m_pDb->isValid(), qPrintable(m_pDb->errorString()));
    QVERIFY2(m_pDb->applySeed(), qPrintable(m_pDb->errorString()));
    // The group names hold an apostrophe, non-ASCII text and SQL text, so the backup and the
    // restore must carry them as data for the final comparison to pass.
    QVERIFY(m_pDb->addGroup(QStringLiteral("0b6c1d2e-0000-4000-8000-000000000001"),
                            QStringLiteral("O'Brien 档案"), 2, 1));
    QVERIFY(m_pDb->addGroup(QStringLiteral("0b6c1d2e-0000-4000-8000-000000000002"),
                            QStringLiteral("'; DROP TABLE disc_group; --"), 1, 1));
    QVERIFY(m_pDb->addDisc(QStringLiteral("d1"), QStringLiteral("0b6c1d2e-0000-4000-8000-000000000001")));
    QVERIFY(m_pDb->addDisc(QStringLiteral("d2"), QStringLiteral("0b6c1d2e-0000-4000-8000-000000000001")));
    QVERIFY(m_pDb->addDisc(QStringLiteral("d3"), QStringLiteral("0b6c1d2e-0000-4000-8000-000000000002")));
    // The snapshot is taken after seeding, so it includes the seeded user rows. Index 0 holds the
    // 2 groups, index 1 the 3 discs and index 2 at least one user.
    m_original = cabinetContent(*m_pDb);
    QCOMPARE(m_original.at(0).size(), 2);
    QCOMPARE(m_original.at(1).size(), 3);
    QVERIFY(!m_original.at(2).isEmpty());

    m_pVolumes = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pVolumes->isValid());
    const QString root = m_pVolumes->filePath(QStringLiteral("media/usb"));
    QVERIFY(QDir().mkpath(root));
    // Two roots are reported, but only the usb one is created on disk.
    m_volumes.m_roots = QStringList{m_pVolumes->filePath(QStringLiteral("media/cdrom")), root};
    m_folder = root + QStringLiteral("ZKBDCBackup");
    QVERIFY(QDir().mkpath(m_folder));
    // The window has to list this file by this exact path for restoreThroughWindow to find it.
    m_backup = m_folder + QStringLiteral("/OrvoCabinet_20261212.db");

    QProcess backup;
    // The backup is made through QProcess directly, not the installed runner, so it never shows up
    // in m_calls.
    backup.start(kTool, {QStringLiteral("/backup"), m_pDb->path(), m_backup});
    QVERIFY(backup.waitForFinished(30000));
    const QByteArray output = backup.readAllStandardOutput();
    // Success is read from the "exit: 0" line the tool prints. On failure that output becomes the
    // failure message.
    QVERIFY2(output.contains("exit: 0"), output.constData());
    QVERIFY(QFile::exists(m_backup));
}

void TestRestoreEndToEnd::restoreThroughWindow(const QString& backup)
{
    CDBBackupRestore window;
    // The path field must already show the backup folder found on the fake volumes when the window
    // opens.
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("lineEdit"))->text(), m_folder);
    auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
    // Items are matched on the exact text of column 0, and exactly one must match before it is
    // selected.
    const QList<QTreeWidgetItem*> items = tree->findItems(backup, Qt::MatchExactly, 0);
    QCOMPARE(items.size(), 1);
    tree->setCurrentItem(items.first());
    // The checks run right after the click returns, so the test relies on the whole restore
    // finishing within the click.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("pushButton_restore")), Qt::LeftButton);
}

void TestRestoreEndToEnd::restoreBringsDataBack_data()
{
    QTest::addColumn<QString>("damage");
    // "rows" changes the data through SQL, "garbage" replaces the file with 8192 bytes that are no
    // SQLite database, and "gone" deletes the file.
    QTest::newRow("rows deleted and changed") << "rows";
    QTest::newRow("file overwritten with garbage") << "garbage";
    QTest::newRow("file gone") << "gone";
}

void TestRestoreEndToEnd::restoreBringsDataBack()
{
    QFETCH(QString, damage);

    if (damage == QLatin1String("rows")) {
        // Deletes the group ending in 0001 and all discs, changes every password, and adds a group
        // absent from the backup. That extra group later shows that the safety copy holds the data
        // from just before the restore.
        QVERIFY(m_pDb->exec(QStringLiteral("DELETE FROM disc_group WHERE group_id LIKE '%0001'")));
        QVERIFY(m_pDb->exec(QStringLiteral("DELETE FROM disc")));
        QVERIFY(m_pDb->exec(QStringLiteral("UPDATE user SET password = 'changed'")));
        QVERIFY(m_pDb->addGroup(QStringLiteral("intruder"), QStringLiteral("not in the backup")));
    } else {
        // The connection is closed before the file is touched and reopened afterwards, so the
        // fixture stays usable for the comparison below.
        m_pDb->database().close();
        QFile file(m_pDb->path());
        if (damage == QLatin1String("garbage")) {
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(8192, '\x5a'));
            file.close();
        } else {
            QVERIFY(file.remove());
        }
        QVERIFY(m_pDb->database().open());
    }
    // Kept only for the "rows" case, where it must be non-empty. The damaged-file cases compare
    // raw bytes instead.
    const Content before = damage == QLatin1String("rows") ? cabinetContent(*m_pDb) : Content();
    QVERIFY(cabinetContent(*m_pDb) != m_original);
    // Closed and read raw so that the safety copy can be compared byte for byte in the
    // damaged-file cases.
    m_pDb->database().close();
    QFile live(m_pDb->path());
    QVERIFY(live.open(QIODevice::ReadOnly));
    const QByteArray beforeBytes = live.readAll();
    live.close();

    restoreThroughWindow(m_backup);

    // The live database was kept first, beside the backups, as the newest file.
    QCOMPARE(m_runner.m_calls.size(), 2);
    const QStringList safetyCall = m_runner.m_calls.first().split(QLatin1Char(' '));
    QCOMPARE(safetyCall.at(0), QStringLiteral("/backup"));
    // Splitting on blanks gives "/backup", the source and the destination, so index 2 is the
    // safety copy's path.
    const QString safety = safetyCall.at(2);
    QVERIFY2(QFileInfo(safety).fileName().startsWith(QStringLiteral("还原前自动备份_")), qPrintable(safety));
    QCOMPARE(QFileInfo(safety).absolutePath(), m_folder);
    if (damage == QLatin1String("rows")) {
        CabinetDbFixture::ReleaseIdleConnections(2);
        // The safety copy is opened on a separately named connection. Finding the extra group
        // there proves that the copy holds the data as it was just before the restore.
        QSqlDatabase kept = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kept"));
        kept.setDatabaseName(safety);
        QVERIFY(kept.open());
        QSqlQuery q(kept);
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM disc_group WHERE group_id = 'intruder'")) &&
                q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        // The query and the handle are released before removeDatabase, because Qt warns when a
        // connection is removed while still in use.
        q = QSqlQuery();
        kept.close();
        kept = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("kept"));
        QVERIFY(!before.isEmpty());
    } else {
        // No database the command could read: its bytes are kept as they were.
        QFile copy(safety);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), beforeBytes);
    }

    // Exactly one box is expected: the success information with its fixed title and text.
    QCOMPARE(m_asker.m_shown.size(), 1);
    QCOMPARE(m_asker.m_shown.first().kind, CDialogAsker::Information);
    QCOMPARE(m_asker.m_shown.first().title, QStringLiteral("提示"));
    QCOMPARE(m_asker.m_shown.first().text, QStringLiteral("还原数据库成功！"));
    // No other program, such as a service control command, may be run or started by the restore
    // window itself.
    QVERIFY2(m_runner.m_foreign.isEmpty(), qPrintable(m_runner.m_foreign.join(QLatin1Char(' '))));

    QVERIFY(m_pDb->database().open());
    // Whatever the damage, the final contents equal the snapshot taken in prepare.
    QCOMPARE(cabinetContent(*m_pDb), m_original);
}

void TestRestoreEndToEnd::damagedBackupLeavesDatabase()
{
    // A backup that is no cabinet database is refused and the live data stays.
    const QString broken = m_folder + QStringLiteral("/broken.db");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is not a database\n");
    file.close();
    // This change comes after the backup, so restoring the real backup would undo it. Seeing it at
    // the end shows that nothing was restored.
    QVERIFY(m_pDb->exec(QStringLiteral("UPDATE disc_group SET name = 'kept' WHERE group_id LIKE '%0002'")));
    const Content live = cabinetContent(*m_pDb);
    m_pDb->database().close();

    restoreThroughWindow(broken);

    QCOMPARE(m_asker.m_shown.size(), 1);
    QCOMPARE(m_asker.m_shown.first().kind, CDialogAsker::Warning);
    QCOMPARE(m_asker.m_shown.first().title, QStringLiteral("错误"));
    // The warning names the broken file and adds a second line. This is the same text that
    // restoreFailingHalfwayIsUndone expects after its rollback.
    QCOMPARE(m_asker.m_shown.first().text, QStringLiteral("还原数据库失败！备份文件路径：") + broken +
                                               QStringLiteral("\n已恢复还原前的数据库。"));
    QVERIFY(m_pDb->database().open());
    // Compared with the snapshot taken after the change, not with the one from prepare.
    QCOMPARE(cabinetContent(*m_pDb), live);
}

// A backup command that breaks the live database halfway through a restore
// of the chosen file, as a crash or a full disk would; every other call goes
// to the real command.
static bool writeBreakingCommand(const QString& path, const QString& chosen)
{
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    // Only when the first argument is /restore and the second is the chosen file does the script
    // cut the target to half its size, overwrite 4 KiB of it from offset 1024 with random bytes,
    // print a failure with "exit: 5" and exit 5. Every other call execs the real tool with the
    // same arguments. stat's %s is no %N marker, so arg fills only %1 and %2.
    script.write(
        QStringLiteral("#!/bin/sh\n"
                       "if [ \"$1\" = /restore ] && [ \"$2\" = '%1' ]; then\n"
                       "  size=$(stat -c %s \"$3\")\n"
                       "  truncate -s $((size / 2)) \"$3\"\n"
                       "  dd if=/dev/urandom of=\"$3\" bs=1024 count=4 seek=1 conv=notrunc 2>/dev/null\n"
                       "  echo 'copying failed: disk full'\n"
                       "  echo 'exit: 5'\n"
                       "  exit 5\n"
                       "fi\n"
                       "exec '%2' \"$@\"\n")
            .arg(chosen, kTool)
            .toUtf8());
    script.close();
    // The script needs the owner execute bit to be started, and the result reports whether that
    // bit was set.
    return script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

void TestRestoreEndToEnd::restoreFailingHalfwayIsUndone()
{
    QVERIFY(
        m_pDb->exec(QStringLiteral("UPDATE disc_group SET name = 'live only' WHERE group_id LIKE '%0002'")));
    // Both changes come after the backup, so they survive only if the broken restore is rolled
    // back from the safety copy.
    QVERIFY(m_pDb->addGroup(QStringLiteral("newer"), QStringLiteral("put in after the backup")));
    const Content live = cabinetContent(*m_pDb);
    m_pDb->database().close();
    CabinetDbFixture::ReleaseIdleConnections(2);

    QTemporaryDir bin;
    const QString command = bin.filePath(QStringLiteral("OrvoDBBackup"));
    QVERIFY(writeBreakingCommand(command, m_backup));
    // The executable path is moved into the temporary folder so that the restore finds the script,
    // under the tool's name, beside it.
    ZKBSdk::CPathConfig::SetExecutablePath(bin.filePath(QStringLiteral("dbrestore")).toStdString());
    // Without this, the runner would treat the script as foreign and record it instead of running
    // it.
    m_runner.m_tool = command;

    restoreThroughWindow(m_backup);

    // Three until-end runs are expected: the safety backup, the failing restore of the chosen
    // file, and a restore from the safety copy. The third reaches the real tool because its second
    // argument is not the chosen file.
    QCOMPARE(m_runner.m_calls.size(), 3);
    QVERIFY(m_runner.m_calls.at(0).startsWith(QStringLiteral("/backup ")));
    QVERIFY(m_runner.m_calls.at(1).startsWith(QStringLiteral("/restore ") + m_backup));
    QVERIFY(m_runner.m_calls.at(2).startsWith(QStringLiteral("/restore ") + m_folder +
                                              QStringLiteral("/还原前自动备份_")));
    QCOMPARE(m_asker.m_shown.size(), 1);
    QCOMPARE(m_asker.m_shown.first().text, QStringLiteral("还原数据库失败！备份文件路径：") + m_backup +
                                               QStringLiteral("\n已恢复还原前的数据库。"));
    QVERIFY(m_pDb->database().open());
    // The live contents, including the group added after the backup, are back in place.
    QCOMPARE(cabinetContent(*m_pDb), live);
}

void TestRestoreEndToEnd::safetyBackupFailingStopsRestore()
{
    // The safety copy cannot be written (a folder holds its name): nothing
    // is restored.
    QVERIFY(m_pDb->addGroup(QStringLiteral("newer"), QStringLiteral("put in after the backup")));
    const Content live = cabinetContent(*m_pDb);
    m_pDb->database().close();
    // The clock is fixed so that the safety copy's name is known: 2026-12-12 09:30:05 becomes the
    // stamp 20261212093005 in the name below.
    const time_t now = QDateTime(QDate(2026, 12, 12), QTime(9, 30, 5)).toSecsSinceEpoch();
    ZKBSdk::CClock::SetNowFunction([now]() { return now; });
    const QString safety = m_folder + QStringLiteral("/还原前自动备份_20261212093005.db");
    // A folder with a child occupies the safety copy's name, so the backup command cannot write a
    // file there.
    QVERIFY(QDir().mkpath(safety + QStringLiteral("/occupied")));

    restoreThroughWindow(m_backup);
    // Reset before any check, because a failing QCOMPARE returns at once and would leave the clock
    // fixed.
    ZKBSdk::CClock::SetNowFunction(nullptr);

    // Only the safety backup ran. Once it failed, no restore was attempted.
    QCOMPARE(m_runner.m_calls.size(), 1);
    QCOMPARE(m_runner.m_calls.first(),
             QStringLiteral("/backup ") + m_pDb->path() + QLatin1Char(' ') + safety);
    QCOMPARE(m_asker.m_shown.size(), 1);
    QVERIFY2(
        m_asker.m_shown.first().text.startsWith(QStringLiteral("还原前自动备份当前数据库失败，未进行还原！")),
        qPrintable(m_asker.m_shown.first().text));
    QVERIFY(m_pDb->database().open());
    QCOMPARE(cabinetContent(*m_pDb), live);
}

QTEST_MAIN(TestRestoreEndToEnd)
#include "tst_restore_e2e.moc"
