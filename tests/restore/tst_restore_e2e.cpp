#include "CabinetDbFixture.h"
#include "RestoreFakes.h"
#include "restore/CDBBackupRestore.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QString kTool = QStringLiteral(ORVO_BIN_DIR "/OrvoDBBackup");

// Runs the backup command for real and nothing else: any other program the
// tool would touch is only recorded.
class BackupOnlyRunner : public CProcessRunner
{
public:
    Result Run(const QString& program, const QStringList& args, int nTimeoutMs) override
    {
        if (program == kTool)
            return CProcessRunner::Run(program, args, nTimeoutMs);
        m_foreign << program;
        return Result();
    }
    Result RunUntilEnd(const QString& program, const QStringList& args, int nStartTimeoutMs) override
    {
        if (program == kTool)
            return CProcessRunner::RunUntilEnd(program, args, nStartTimeoutMs);
        m_foreign << program;
        return Result();
    }
    bool StartDetached(const QString& program, const QStringList&) override
    {
        m_foreign << program;
        return false;
    }
    QStringList m_foreign;
};

using Content = QList<QList<QVariantMap>>;

// The rows of the tables the test fills, table by table.
Content cabinetContent(CabinetDbFixture& db)
{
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

private:
    // Fills a fresh cabinet database and backs it up with the real command
    // into the backup folder of a fake USB volume.
    void prepare();
    // Opens the window over the fake volume, selects the backup and restores.
    void restoreThroughWindow(const QString& backup);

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
    QVERIFY2(QFileInfo(kTool).isExecutable(), qPrintable(kTool + QStringLiteral(" has not been built")));
}

void TestRestoreEndToEnd::init()
{
    m_runner.m_foreign.clear();
    m_asker.m_shown.clear();
    CProcessRunner::SetInstance(&m_runner);
    CDialogAsker::SetInstance(&m_asker);
    CVolumeSource::SetInstance(&m_volumes);
    // The backup command is looked for beside the program.
    ZKBSdk::CPathConfig::SetExecutablePath(ORVO_BIN_DIR "/dbrestore");
    prepare();
}

void TestRestoreEndToEnd::cleanup()
{
    m_pDb.reset();
    m_pVolumes.reset();
    CProcessRunner::SetInstance(nullptr);
    CDialogAsker::SetInstance(nullptr);
    CVolumeSource::SetInstance(nullptr);
    ZKBSdk::CPathConfig::SetExecutablePath(std::string());
}

void TestRestoreEndToEnd::prepare()
{
    m_pDb = std::make_unique<CabinetDbFixture>();
    QVERIFY2(m_pDb->isValid(), qPrintable(m_pDb->errorString()));
    QVERIFY2(m_pDb->applySeed(), qPrintable(m_pDb->errorString()));
    QVERIFY(m_pDb->addGroup(QStringLiteral("0b6c1d2e-0000-4000-8000-000000000001"),
                            QStringLiteral("O'Brien 档案"), 2, 1));
    QVERIFY(m_pDb->addGroup(QStringLiteral("0b6c1d2e-0000-4000-8000-000000000002"),
                            QStringLiteral("'; DROP TABLE disc_group; --"), 1, 1));
    QVERIFY(m_pDb->addDisc(QStringLiteral("d1"), QStringLiteral("0b6c1d2e-0000-4000-8000-000000000001")));
    QVERIFY(m_pDb->addDisc(QStringLiteral("d2"), QStringLiteral("0b6c1d2e-0000-4000-8000-000000000001")));
    QVERIFY(m_pDb->addDisc(QStringLiteral("d3"), QStringLiteral("0b6c1d2e-0000-4000-8000-000000000002")));
    m_original = cabinetContent(*m_pDb);
    QCOMPARE(m_original.at(0).size(), 2);
    QCOMPARE(m_original.at(1).size(), 3);
    QVERIFY(!m_original.at(2).isEmpty());

    m_pVolumes = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pVolumes->isValid());
    const QString root = m_pVolumes->filePath(QStringLiteral("media/usb"));
    QVERIFY(QDir().mkpath(root));
    m_volumes.m_roots = QStringList{m_pVolumes->filePath(QStringLiteral("media/cdrom")), root};
    m_folder = root + QStringLiteral("ZKBDCBackup");
    QVERIFY(QDir().mkpath(m_folder));
    m_backup = m_folder + QStringLiteral("/OrvoCabinet_20261212.db");

    QProcess backup;
    backup.start(kTool, {QStringLiteral("/backup"), m_pDb->path(), m_backup});
    QVERIFY(backup.waitForFinished(30000));
    const QByteArray output = backup.readAllStandardOutput();
    QVERIFY2(output.contains("exit: 0"), output.constData());
    QVERIFY(QFile::exists(m_backup));
}

void TestRestoreEndToEnd::restoreThroughWindow(const QString& backup)
{
    CDBBackupRestore window;
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("lineEdit"))->text(), m_folder);
    auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
    const QList<QTreeWidgetItem*> items = tree->findItems(backup, Qt::MatchExactly, 0);
    QCOMPARE(items.size(), 1);
    tree->setCurrentItem(items.first());
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("pushButton_restore")), Qt::LeftButton);
}

void TestRestoreEndToEnd::restoreBringsDataBack_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("rows deleted and changed") << "rows";
    QTest::newRow("file overwritten with garbage") << "garbage";
    QTest::newRow("file gone") << "gone";
}

void TestRestoreEndToEnd::restoreBringsDataBack()
{
    QFETCH(QString, damage);

    if (damage == QLatin1String("rows")) {
        QVERIFY(m_pDb->exec(QStringLiteral("DELETE FROM disc_group WHERE group_id LIKE '%0001'")));
        QVERIFY(m_pDb->exec(QStringLiteral("DELETE FROM disc")));
        QVERIFY(m_pDb->exec(QStringLiteral("UPDATE user SET password = 'changed'")));
        QVERIFY(m_pDb->addGroup(QStringLiteral("intruder"), QStringLiteral("not in the backup")));
    } else {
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
    QVERIFY(cabinetContent(*m_pDb) != m_original);
    m_pDb->database().close();

    restoreThroughWindow(m_backup);

    QCOMPARE(m_asker.m_shown.size(), 1);
    QCOMPARE(m_asker.m_shown.first().kind, CDialogAsker::Information);
    QCOMPARE(m_asker.m_shown.first().title, QStringLiteral("提示"));
    QCOMPARE(m_asker.m_shown.first().text, QStringLiteral("还原数据库成功！"));
    QVERIFY2(m_runner.m_foreign.isEmpty(), qPrintable(m_runner.m_foreign.join(QLatin1Char(' '))));

    QVERIFY(m_pDb->database().open());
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
    QVERIFY(m_pDb->exec(QStringLiteral("UPDATE disc_group SET name = 'kept' WHERE group_id LIKE '%0002'")));
    const Content live = cabinetContent(*m_pDb);
    m_pDb->database().close();

    restoreThroughWindow(broken);

    QCOMPARE(m_asker.m_shown.size(), 1);
    QCOMPARE(m_asker.m_shown.first().kind, CDialogAsker::Warning);
    QCOMPARE(m_asker.m_shown.first().title, QStringLiteral("错误"));
    QCOMPARE(m_asker.m_shown.first().text, QStringLiteral("还原数据库失败！备份文件路径：") + broken);
    QVERIFY(m_pDb->database().open());
    QCOMPARE(cabinetContent(*m_pDb), live);
}

QTEST_MAIN(TestRestoreEndToEnd)
#include "tst_restore_e2e.moc"
