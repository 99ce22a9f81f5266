// The system settings dialog: showing, checking and saving the settings,
// the manual backup through the backup command, the data repair, and the
// slot correction dialog it opens.
#include "AdminTestKit.h"
#include "AppTestEnv.h"
#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"

#include "config/ClientConfig.h"
#include "config/GlobalConfig.h"
#include "model/UserMgr.h"
#include "pages/QCabinetSlotMgrDlg.h"
#include "pages/QSystemSettingDlg.h"
#include "sdk/PathConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QtTest>

#include <memory>

using namespace AdminTestKit;

namespace {

template <typename T> T* child(QWidget* parent, const char* name)
{
    // Same lookup as in the other page tests: a missing widget aborts the run through qFatal
    // instead of returning null.
    T* w = parent->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Guid of the seeded cabinet 1; the slot dialog lists it as the data of its first cabinet entry.
const char* const kCabinet1 = "7c2f4e10-0d1a-4b6e-9c3a-5e8f1a2b3c01";
// The confirmation text both the data repair and the slot correction show before they write
// anything.
const char* const kRepairQuestion = "是否需要修改该仓位相关信息？修改后，数据将不可修复!!!";

} // namespace

// The client database lives for the whole run, while the seeded cabinet database, the global
// config and the user manager are rebuilt for each test so settings changed by one test do not
// reach the next.
class TestSystemSettingDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void showsTheCurrentSettings();
    void backupNameNeverRepeats();
    void save_data();
    void save();
    void repairButtonsOnlyWithCabinetSet_data();
    void repairButtonsOnlyWithCabinetSet();
    void mergeBoxSetsThePreference();
    void backupExitLine_data();
    void backupExitLine();
    void manualBackup_data();
    void manualBackup();
    void repairRecomputesSlots();
    void repairNotConfirmedChangesNothing();
    void repairFailingHalfwayChangesNothing();
    void slotDialogLists();
    void slotCorrection_data();
    void slotCorrection();

private:
    void addRepairExample();
    QList<QVariantMap> snapshot();

    std::unique_ptr<ClientDbFixture> m_pClientDb;
    std::unique_ptr<CabinetDbFixture> m_pDb;
};

void TestSystemSettingDlg::initTestCase()
{
    AppTestEnv::InitProcess("tst_QSystemSettingDlg");
    m_pClientDb = std::make_unique<ClientDbFixture>();
    QVERIFY(m_pClientDb->isValid());
}

void TestSystemSettingDlg::cleanupTestCase()
{
    // The client config singleton is destroyed before the client database fixture it was built on
    // is released.
    CClientConfig::Destroy();
    m_pClientDb.reset();
}

void TestSystemSettingDlg::init()
{
    m_pDb = std::make_unique<CabinetDbFixture>();
    QVERIFY2(m_pDb->isValid(), qPrintable(m_pDb->errorString()));
    QVERIFY(m_pDb->applySeed());
    // The config is loaded only after the seed is applied, so it reads the seeded settings; admin
    // as the current user and the token "tok" are what the save request is expected to carry.
    QVERIFY(CGlobalConfig::Instance()->InitConfig());
    QUserMgr::Instance()->Init();
    QVERIFY(QUserMgr::Instance()->setCurUser(QStringLiteral("admin")));
    QDiscCabinetSdk::Instance()->m_strToken = QStringLiteral("tok");
}

void TestSystemSettingDlg::cleanup()
{
    // Both singletons are destroyed before the database they were loaded from is released.
    CGlobalConfig::Destroy();
    QUserMgr::Destroy();
    m_pDb.reset();
}

void TestSystemSettingDlg::showsTheCurrentSettings()
{
    CGlobalConfig* config = CGlobalConfig::Instance();
    // The values are set before the dialog is built, so what the dialog shows comes from these
    // fields.
    config->m_strBackupDir = QStringLiteral("/data/备份");
    config->m_tmBackupTime = QTime(2, 15);
    config->m_nBackupMaxDay = 9;
    config->m_bMergePosition = true;
    config->m_bFirstMergeDisc = false;
    config->m_strPackageType = QStringLiteral("kraft_paper_bag");

    QSystemSettingDlg dlg;
    QCOMPARE(child<QLineEdit>(&dlg, "lineEdit_path")->text(), QStringLiteral("/data/备份"));
    QCOMPARE(child<QLineEdit>(&dlg, "lineEdit_path_now")->text(), QStringLiteral("/data/备份"));
    QCOMPARE(dlg.getBackpTime(), QStringLiteral("02:15"));
    QCOMPARE(child<QTimeEdit>(&dlg, "timeEdit_backup")->displayFormat(), QStringLiteral("HH:mm"));
    QCOMPARE(dlg.getBackupMaxDay(), 9);
    QVERIFY(child<QGroupBox>(&dlg, "groupBox_merge")->isChecked());
    QVERIFY(!child<QCheckBox>(&dlg, "checkBox_merge_group")->isChecked());
    QComboBox* box = child<QComboBox>(&dlg, "comboBox_disc_box_type");
    // Five package types, each item holding its key as data; the current entry follows
    // m_strPackageType.
    QCOMPARE(box->count(), 5);
    QCOMPARE(box->itemData(0).toString(), QStringLiteral("disc_box_1"));
    QCOMPARE(box->itemText(4), QStringLiteral("普通档案袋(7片装)"));
    QCOMPARE(box->currentText(), QStringLiteral("普通牛皮纸袋(7片装)"));
    QVERIFY(QRegularExpression(QStringLiteral("^手动备份_\\d{14}\\.db$"))
                .match(child<QLineEdit>(&dlg, "lineEdit_path_now_filename")->text())
                .hasMatch());
}

void TestSystemSettingDlg::backupNameNeverRepeats()
{
    const QDateTime first(QDate(2026, 3, 5), QTime(14, 7, 9));
    // Every date and time field goes into the name: 2026-03-05 14:07:09 becomes 20260305140709, so
    // changing any one of them changes the name.
    QCOMPARE(QSystemSettingDlg::ProposedBackupName(first), QStringLiteral("手动备份_20260305140709.db"));
    // The same time of another day, month or second gets another name.
    QStringList names;
    for (const QDateTime& t :
         {first, first.addDays(1), first.addMonths(1), first.addSecs(1), first.addYears(1)})
        names << QSystemSettingDlg::ProposedBackupName(t);
    names.removeDuplicates();
    QCOMPARE(names.size(), 5);
}

void TestSystemSettingDlg::save_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("stored");

    // The single quote in the path must come back intact after the reload that ends the test.
    QTest::newRow("accepted") << "/srv/bk'up"
                              << R"({"error_code":0})" << QStringList() << true << true;
    // A non-zero error_code appends error_msg to the failure text, while a reply that is not JSON
    // gives the same text without it.
    QTest::newRow("refused") << "/srv/bk'up"
                             << R"({"error_code":1,"error_msg":"no"})" << QStringList{"设置系统参数失败！no"}
                             << true << false;
    QTest::newRow("not json") << "/srv/bk'up"
                              << "oops" << QStringList{"设置系统参数失败！"} << true << false;
    QTest::newRow("service down") << "/srv/bk'up"
                                  << "" << QStringList{"设置系统参数失败，请查看服务是否正常运行"} << true
                                  << false;
    // With no path, the warning appears and no request is sent at all.
    QTest::newRow("no path") << ""
                             << R"({"error_code":0})" << QStringList{"未设置备份文件路径！"} << false
                             << false;
}

void TestSystemSettingDlg::save()
{
    QFETCH(QString, path);
    QFETCH(QString, reply);
    QFETCH(QStringList, boxes);
    QFETCH(bool, sent);
    QFETCH(bool, stored);

    CFakeService service;
    // The fake service answers the config endpoint with this row's reply and records each request
    // body it gets.
    service.replies.insert(QStringLiteral("/dc-api/config"), reply);
    // The stored raw setting is kept so the rows that fail can show it was left unchanged.
    const QString storedBefore = CGlobalConfig::Instance()->GetConfig(QStringLiteral("sys_config"));
    QSystemSettingDlg dlg;
    dlg.show();
    child<QLineEdit>(&dlg, "lineEdit_path")->setText(path);
    child<QTimeEdit>(&dlg, "timeEdit_backup")->setTime(QTime(3, 45));
    child<QSpinBox>(&dlg, "spinBox_day")->setValue(20);
    child<QGroupBox>(&dlg, "groupBox_merge")->setChecked(true);
    child<QCheckBox>(&dlg, "checkBox_merge_group")->setChecked(false);
    QComboBox* box = child<QComboBox>(&dlg, "comboBox_disc_box_type");
    box->setCurrentIndex(box->findData(QStringLiteral("portfolio_bag")));

    CBoxScript script;
    child<QPushButton>(&dlg, "pushButton_ok")->click();
    QCOMPARE(script.texts, boxes);
    QCOMPARE(service.count(QStringLiteral("/dc-api/config")), sent ? 1 : 0);
    if (sent) {
        // The request carries the two merge flags as 1 and 0, the time as HH:mm, the current user
        // and the token.
        QCOMPARE(service.last(QStringLiteral("/dc-api/config")),
                 QJsonObject({{"token", "tok"},
                              {"backup_dir", path},
                              {"backup_time", "03:45"},
                              {"backup_max_day", 20},
                              {"user", "admin"},
                              {"merge_position", 1},
                              {"first_merge_disc", 0},
                              {"package_type", "portfolio_bag"}}));
    }
    // The dialog is accepted, and closes, only when the service stored the settings.
    QCOMPARE(dlg.result() == QDialog::Accepted, stored);
    QCOMPARE(dlg.isVisible(), !stored);

    // What the settings hold now, after a reload from the database.
    CGlobalConfig::Destroy();
    // The config is destroyed and loaded again from the database, so the checks below see what was
    // saved, not the fields held in memory.
    CGlobalConfig* config = CGlobalConfig::Instance();
    QVERIFY(config->InitConfig());
    if (!stored) {
        QCOMPARE(config->GetConfig(QStringLiteral("sys_config")), storedBefore);
        return;
    }
    QCOMPARE(config->m_strBackupDir, path);
    QCOMPARE(config->m_tmBackupTime, QTime(3, 45));
    QCOMPARE(config->m_nBackupMaxDay, 20);
    QVERIFY(config->m_bMergePosition);
    QVERIFY(!config->m_bFirstMergeDisc);
    QCOMPARE(config->m_strPackageType, QStringLiteral("portfolio_bag"));
}

void TestSystemSettingDlg::repairButtonsOnlyWithCabinetSet_data()
{
    QTest::addColumn<bool>("cabinetSet");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestSystemSettingDlg::repairButtonsOnlyWithCabinetSet()
{
    QFETCH(bool, cabinetSet);
    // The second switch controls whether the repair and slot buttons appear, as this test checks.
    CVersionSwitches version(false, cabinetSet);
    QSystemSettingDlg dlg;
    // The dialog must be shown for isVisible to tell hidden buttons from visible ones.
    dlg.show();
    QCOMPARE(child<QPushButton>(&dlg, "pushButton_data_clear")->isVisible(), cabinetSet);
    QCOMPARE(child<QPushButton>(&dlg, "pushButton_slot_mgr")->isVisible(), cabinetSet);
    if (!cabinetSet)
        return;
    // The watcher records the class name of each dialog opened while it exists.
    CDialogWatch dialogs;
    child<QPushButton>(&dlg, "pushButton_slot_mgr")->click();
    QCOMPARE(dialogs.opened, QStringList{"QCabinetSlotMgrDlg"});
}

void TestSystemSettingDlg::mergeBoxSetsThePreference()
{
    CGlobalConfig::Instance()->m_bMergePosition = false;
    CGlobalConfig::Instance()->m_bFirstMergeDisc = false;
    QSystemSettingDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QGroupBox* merge = child<QGroupBox>(&dlg, "groupBox_merge");
    QCheckBox* prefer = child<QCheckBox>(&dlg, "checkBox_merge_group");
    merge->setFocus();
    // Space on the focused checkable group box toggles it. Checking it turns the preference on,
    // and so does checking it again after the preference was cleared by hand; unchecking it clears
    // the preference.
    QTest::keyClick(merge, Qt::Key_Space);
    QVERIFY(merge->isChecked());
    QVERIFY(prefer->isChecked());
    prefer->setChecked(false);
    QTest::keyClick(merge, Qt::Key_Space);
    QTest::keyClick(merge, Qt::Key_Space);
    QVERIFY(merge->isChecked());
    QVERIFY(prefer->isChecked());
    QTest::keyClick(merge, Qt::Key_Space);
    QVERIFY(!merge->isChecked());
    QVERIFY(!prefer->isChecked());
}

void TestSystemSettingDlg::backupExitLine_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exit");
    // The first line starting with "exit:" gives the code, with or without a blank after the colon
    // and with more than one digit.
    QTest::newRow("success") << QByteArray("exit: 0\n") << 0;
    QTest::newRow("reason first") << QByteArray("error: source file missing\nexit: 2\n") << 2;
    QTest::newRow("no blank") << QByteArray("exit:3") << 3;
    QTest::newRow("two digits") << QByteArray("exit: 12\n") << 12;
    QTest::newRow("first exit line counts") << QByteArray("exit: 4\nexit: 0\n") << 4;
    // A line that mentions exit without a number counts as 1, while output with no mention of
    // exit, or none at all, gives -1.
    QTest::newRow("exit without a number") << QByteArray("about to exit\n") << 1;
    QTest::newRow("no exit line") << QByteArray("copying\ndone\n") << -1;
    QTest::newRow("nothing") << QByteArray() << -1;
}

void TestSystemSettingDlg::backupExitLine()
{
    QFETCH(QByteArray, output);
    QFETCH(int, exit);
    QCOMPARE(QSystemSettingDlg::ParseBackupExit(output), exit);
}

void TestSystemSettingDlg::manualBackup_data()
{
    // The answer column is the reply given to the confirmation boxes, 1 to accept and 0 to
    // decline; in the box column %1 stands for the command path and %2 for the target file.
    QTest::addColumn<QString>("script"); // empty: no command
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("ran");
    QTest::addColumn<QString>("box"); // %1 = command, %2 = target

    QTest::newRow("command missing") << "" << false << 1 << false
                                     << "还原工具不存在,请先检查安装环境;工具路径：%1";
    QTest::newRow("exit 0") << "echo 'exit: 0'" << false << 1 << true << "备份数据库成功！";
    QTest::newRow("exit 2") << "echo 'error: source file missing'; echo 'exit: 2'; exit 2" << false << 1
                            << true << "备份数据库失败！备份文件路径：%2";
    QTest::newRow("no exit line") << "echo 'copying'" << false << 1 << true
                                  << "备份数据库失败！\n 输出错误信息：copying\n";
    QTest::newRow("no output") << "true" << false << 1 << true << "备份数据库失败！";
    // When an existing file is kept, the command is not run and the overwrite question is the only
    // box shown.
    QTest::newRow("existing file kept")
        << "echo 'exit: 0'" << true << 0 << false << "备份文件已存在，是否覆盖？\n%2";
    QTest::newRow("existing file replaced") << "echo 'exit: 0'" << true << 1 << true << "备份数据库成功！";
}

void TestSystemSettingDlg::manualBackup()
{
    QFETCH(QString, script);
    QFETCH(bool, targetExists);
    QFETCH(int, answer);
    QFETCH(bool, ran);
    QFETCH(QString, box);

    // The program's folder holds the command: a script that notes its arguments.
    QTemporaryDir programDir;
    QTemporaryDir targetDir;
    // The backup command is looked up beside the executable path, so pointing that path into the
    // temporary folder makes the dialog find the script written below.
    ZKBSdk::CPathConfig::SetExecutablePath(
        (programDir.path() + QStringLiteral("/OrvoDCManager")).toStdString());
    const QString command = programDir.path() + QStringLiteral("/OrvoDBBackup");
    const QString argsFile = programDir.path() + QStringLiteral("/args");
    if (!script.isEmpty()) {
        QFile file(command);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script first writes each argument on its own line into the args file and then runs
        // the row's commands, so the args file exists only if the command ran.
        file.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n%2\n").arg(argsFile, script).toUtf8());
        file.close();
        // Owner execute permission is needed for the script to be run as a command.
        QVERIFY(
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    QSystemSettingDlg dlg;
    child<QLineEdit>(&dlg, "lineEdit_path_now")->setText(targetDir.path());
    // The target uses the file name the dialog proposed, so the pre-made file is the one the
    // dialog checks for.
    const QString name = child<QLineEdit>(&dlg, "lineEdit_path_now_filename")->text();
    const QString target = targetDir.path() + QLatin1Char('/') + name;
    if (targetExists) {
        QFile existing(target);
        QVERIFY(existing.open(QIODevice::WriteOnly));
    }

    CBoxScript boxes(answer);
    child<QPushButton>(&dlg, "pushButton_now_backup")->click();
    // The executable path is set back right after the click and before any check, because a failed
    // QCOMPARE returns early and would leave the temporary path for later tests.
    ZKBSdk::CPathConfig::SetExecutablePath(ORVO_BIN_DIR "/OrvoDCManager");

    QStringList expected;
    if (targetExists)
        expected << QStringLiteral("备份文件已存在，是否覆盖？\n%1").arg(target);
    // The row's box is skipped when the file was kept, since that text is the overwrite question
    // already added above.
    if (!box.isEmpty() && !(targetExists && !ran))
        expected << QString(box).replace(QLatin1String("%1"), command).replace(QLatin1String("%2"), target);
    QCOMPARE(boxes.texts, expected);
    QCOMPARE(QFile::exists(argsFile), ran);
    if (ran) {
        QFile args(argsFile);
        QVERIFY(args.open(QIODevice::ReadOnly));
        // The command must be called as /backup, then the database path, then the target file.
        QCOMPARE(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts),
                 QStringList({"/backup", m_pDb->path(), target}));
    }
    // The dialog must be enabled again after every outcome.
    QVERIFY(dlg.isEnabled());
}

// Slots of cabinet 1 in rows 9 and 10 (beyond the seeded six layers).
void TestSystemSettingDlg::addRepairExample()
{
    // A connection added and then marked deleted owns slot S5, which the repair must leave alone.
    QVERIFY(m_pDb->addConnect("gone", "10.0.0.9", 9));
    QVERIFY(m_pDb->exec("update cabinet_connect set is_del=1 where connect_guid='gone'"));
    QVERIFY(m_pDb->addGroup("live1", "在库1", 2));
    QVERIFY(m_pDb->addGroup("live2", "在库2", 2));
    QVERIFY(m_pDb->addGroup("live3", "在库3", 7));
    QVERIFY(m_pDb->addGroup("deleted", "已删", 2, 1, {{"is_del", 1}}));
    // S1: put-in 3, capacity 7, two live positions of 2 discs -> 4, partly filled.
    QVERIFY(m_pDb->addSlot("S1", kCabinet1, 9, 1, "kraft_paper_bag", 3, 1));
    QVERIFY(m_pDb->addPosition("live1", "S1", 2));
    QVERIFY(m_pDb->addPosition("live2", "S1", 2));
    // S2: only a position of a deleted group -> retired, slot cleared.
    QVERIFY(m_pDb->addSlot("S2", kCabinet1, 9, 2, "disc_box_1", 2, 1));
    QVERIFY(m_pDb->addPosition("deleted", "S2", 2));
    // S3: a position of a group that does not exist -> retired, slot cleared.
    QVERIFY(m_pDb->addSlot("S3", kCabinet1, 9, 3, "disc_box_1", 1, 1));
    QVERIFY(m_pDb->addPosition("nowhere", "S3", 1));
    // S4: full with 7 discs of one group -> stays full.
    QVERIFY(m_pDb->addSlot("S4", kCabinet1, 10, 1, "portfolio_bag", 7, 1));
    QVERIFY(m_pDb->addPosition("live3", "S4", 7));
    // S5: a slot of a deleted connection is left alone.
    QVERIFY(m_pDb->addSlot("S5", "gone", 1, 1, "disc_box_1", 5, 2, 9));
}

QList<QVariantMap> TestSystemSettingDlg::snapshot()
{
    // Slot contents and position delete flags, each ordered by key so two snapshots compare row
    // for row and prove that nothing was written.
    return m_pDb->rows("select slot_guid, packet_type, putin_disc, is_full from cabinet order by slot_guid") +
           m_pDb->rows("select id, is_del from cabinet_position order by id");
}

void TestSystemSettingDlg::repairRecomputesSlots()
{
    addRepairExample();
    CVersionSwitches version(false, true);
    QSystemSettingDlg dlg;
    dlg.show();
    CBoxScript boxes;
    child<QPushButton>(&dlg, "pushButton_data_clear")->click();
    // With the default reply the question is accepted and the repair runs.
    QCOMPARE(boxes.texts, QStringList{kRepairQuestion});
    QCOMPARE(dlg.result(), int(QDialog::Accepted));

    const auto slot = [this](const char* guid) {
        return m_pDb->rows("select packet_type, putin_disc, is_full from cabinet where slot_guid=?", {guid})
            .value(0);
    };
    // The is_full values used here are 0 for empty, 1 for partly filled and 2 for full; S1 is
    // rebuilt from its two live positions as 2 + 2 = 4 discs.
    QCOMPARE(slot("S1"),
             QVariantMap({{"packet_type", "kraft_paper_bag"}, {"putin_disc", 4}, {"is_full", 1}}));
    QCOMPARE(slot("S2"), QVariantMap({{"packet_type", ""}, {"putin_disc", 0}, {"is_full", 0}}));
    QCOMPARE(slot("S3"), QVariantMap({{"packet_type", ""}, {"putin_disc", 0}, {"is_full", 0}}));
    QCOMPARE(slot("S4"), QVariantMap({{"packet_type", "portfolio_bag"}, {"putin_disc", 7}, {"is_full", 2}}));
    QCOMPARE(slot("S5"), QVariantMap({{"packet_type", "disc_box_1"}, {"putin_disc", 5}, {"is_full", 2}}));
    // Positions of a deleted group and of a group that does not exist are both marked deleted.
    QCOMPARE(m_pDb->rows("select disc_group_id from cabinet_position where is_del=1 order by disc_group_id"),
             QList<QVariantMap>({{{"disc_group_id", "deleted"}}, {{"disc_group_id", "nowhere"}}}));
    // The seeded empty slots stay empty.
    QCOMPARE(m_pDb->scalar("select count(*) from cabinet where putin_disc > 0").toInt(), 3);
}

void TestSystemSettingDlg::repairNotConfirmedChangesNothing()
{
    addRepairExample();
    const QList<QVariantMap> before = snapshot();
    CVersionSwitches version(false, true);
    QSystemSettingDlg dlg;
    dlg.show();
    // Answering 0 declines the question, so the dialog stays open and the snapshot must match
    // exactly.
    CBoxScript boxes(0);
    child<QPushButton>(&dlg, "pushButton_data_clear")->click();
    QCOMPARE(boxes.texts, QStringList{kRepairQuestion});
    QVERIFY(dlg.isVisible());
    QCOMPARE(snapshot(), before);
}

void TestSystemSettingDlg::repairFailingHalfwayChangesNothing()
{
    addRepairExample();
    // The positions are retired and S1..S3 rewritten before S4's update fails.
    QVERIFY(m_pDb->exec("CREATE TRIGGER refuse_s4 BEFORE UPDATE ON cabinet WHEN NEW.slot_guid='S4' "
                        "BEGIN SELECT RAISE(ABORT, 'slot S4 is locked'); END"));
    const QList<QVariantMap> before = snapshot();
    CVersionSwitches version(false, true);
    QSystemSettingDlg dlg;
    dlg.show();
    CBoxScript boxes;
    child<QPushButton>(&dlg, "pushButton_data_clear")->click();
    QCOMPARE(boxes.texts.size(), 2);
    QVERIFY2(boxes.texts.at(1).startsWith(QStringLiteral("数据修复失败")), qPrintable(boxes.texts.at(1)));
    QVERIFY2(boxes.texts.at(1).contains(QStringLiteral("slot S4 is locked")), qPrintable(boxes.texts.at(1)));
    // The second box is an error box carrying the database's message, and the dialog stays open
    // with no result.
    QCOMPARE(boxes.kinds.at(1), int(QMyMessageBox::MSG_ERROR));
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), 0);
    QCOMPARE(snapshot(), before);
}

void TestSystemSettingDlg::slotDialogLists()
{
    // A second connection appears as cabinet 3 with its own address.
    QVERIFY(m_pDb->addConnect("c3", "10.0.0.3", 3));
    CGlobalConfig::Instance()->m_strPackageType = QStringLiteral("disc_box_2");
    QCabinetSlotMgrDlg dlg;
    QComboBox* cabinet = child<QComboBox>(&dlg, "comboBox_cabinet");
    QCOMPARE(cabinet->count(), 2);
    QCOMPARE(cabinet->itemText(0), QStringLiteral("1号柜-192.168.1.100"));
    QCOMPARE(cabinet->itemData(0).toString(), QString::fromLatin1(kCabinet1));
    QCOMPARE(cabinet->itemText(1), QStringLiteral("3号柜-10.0.0.3"));
    QComboBox* package = child<QComboBox>(&dlg, "comboBox_package");
    QCOMPARE(package->count(), 5);
    QCOMPARE(package->currentData().toString(), QStringLiteral("disc_box_2"));
    QCOMPARE(package->currentText(), QStringLiteral("标准光盘盒(2片装)"));
    // Ten rows and 72 columns, each column entry holding its 1-based number as data; disc counts
    // run from 0 to 7, giving eight entries.
    QCOMPARE(child<QComboBox>(&dlg, "comboBox_row")->count(), 10);
    QCOMPARE(child<QComboBox>(&dlg, "comboBox_col")->count(), 72);
    QCOMPARE(child<QComboBox>(&dlg, "comboBox_col")->itemData(71).toInt(), 72);
    QComboBox* discs = child<QComboBox>(&dlg, "comboBox_discs");
    QCOMPARE(discs->count(), 8);
    QCOMPARE(discs->itemText(0), QStringLiteral("0张"));
    QCOMPARE(discs->itemText(7), QStringLiteral("7张"));
}

void TestSystemSettingDlg::slotCorrection_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("discs");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("refuse"); // the update fails in the database
    QTest::addColumn<int>("isFull");  // -1: nothing changed
    QTest::addColumn<QString>("error");

    // disc_box_1 holds 5 discs per slot.
    QTest::newRow("5 of 5 full") << 2 << 3 << 5 << 1 << false << 2 << "";
    QTest::newRow("3 of 5 partly") << 2 << 3 << 3 << 1 << false << 1 << "";
    QTest::newRow("0 empty") << 2 << 3 << 0 << 1 << false << 0 << "";
    QTest::newRow("7 of 5 still full") << 2 << 3 << 7 << 1 << false << 2 << "";
    QTest::newRow("not confirmed") << 2 << 3 << 5 << 0 << false << -1 << "";
    // No seeded slot of cabinet 1 is at row 10, column 72, so the correction fails with that
    // position named in the message.
    QTest::newRow("no such slot") << 10 << 72 << 5 << 1 << false << -1
                                  << "修改仓位信息失败：该光盘柜没有第10行第72列的仓位";
    QTest::newRow("update fails") << 2 << 3 << 5 << 1 << true << -1 << "修改仓位信息失败：slot is locked";
}

void TestSystemSettingDlg::slotCorrection()
{
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(int, discs);
    QFETCH(int, answer);
    QFETCH(bool, refuse);
    QFETCH(int, isFull);
    QFETCH(QString, error);

    // This trigger refuses every update of the cabinet table, so the database error reaches the
    // message box.
    if (refuse)
        QVERIFY(m_pDb->exec("CREATE TRIGGER refuse BEFORE UPDATE ON cabinet "
                            "BEGIN SELECT RAISE(ABORT, 'slot is locked'); END"));
    const QList<QVariantMap> before = snapshot();
    QCabinetSlotMgrDlg dlg;
    dlg.show();
    // Index 0 is disc_box_1; rows and columns are picked with 1-based numbers turned into indexes,
    // while the disc count equals its index.
    child<QComboBox>(&dlg, "comboBox_package")->setCurrentIndex(0);
    child<QComboBox>(&dlg, "comboBox_row")->setCurrentIndex(row - 1);
    child<QComboBox>(&dlg, "comboBox_col")->setCurrentIndex(col - 1);
    child<QComboBox>(&dlg, "comboBox_discs")->setCurrentIndex(discs);

    CBoxScript boxes(answer);
    child<QPushButton>(&dlg, "pushButton_ok")->click();
    // The question always comes first, even for a slot that does not exist.
    QStringList expected{kRepairQuestion};
    if (!error.isEmpty())
        expected << error;
    QCOMPARE(boxes.texts, expected);
    if (isFull < 0) {
        QVERIFY(dlg.isVisible());
        QCOMPARE(snapshot(), before);
        return;
    }
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
    // The seeded slot keeps its guid and gets the chosen package, count and fill state.
    QCOMPARE(m_pDb->rows("select slot_guid, packet_type, putin_disc, is_full from cabinet "
                         "where cabinet_guid=? and row=? and col=?",
                         {kCabinet1, row, col}),
             QList<QVariantMap>({{{"slot_guid", "5107a000-0000-4000-8000-000100020003"},
                                  {"packet_type", "disc_box_1"},
                                  {"putin_disc", discs},
                                  {"is_full", isFull}}}));
    // No other slot changed.
    QCOMPARE(m_pDb->scalar("select count(*) from cabinet where putin_disc > 0 or packet_type <> ''").toInt(),
             1);
}

QTEST_MAIN(TestSystemSettingDlg)
#include "tst_QSystemSettingDlg.moc"
