/*
 * Edits the backup and slot settings the client shares with the cabinet service, runs a manual
 * database backup through an external command, and offers data repair and slot correction.
 * ShowSettings fills the controls from CGlobalConfig. slt_Ok sends them as JSON through
 * QDiscCabinetSdk and writes them back to CGlobalConfig only after the service accepts them. The
 * manual backup runs the command beside the executable with the database path and a chosen target,
 * and reads its result from a line of its output that mentions exit.
 */
#include "pages/QSystemSettingDlg.h"

#include "app/VersionData.h"
#include "config/CabinetDb.h"
#include "config/GlobalConfig.h"
#include "model/UserMgr.h"
#include "pages/CCabinetRepair.h"
#include "pages/CCommandRunner.h"
#include "pages/QCabinetSlotMgrDlg.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"
#include "service/DiscCabinetSdk.h"
#include "ui_QSystemSettingDlg.h"
#include "widgets/QGlobalAPI.h"
#include "widgets/QMyMessageBox.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

QSystemSettingDlg::QSystemSettingDlg(QWidget* parent)
    : QFramelessDialog(parent), ui(new Ui::QSystemSettingDlg)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, true);
    connect(ui->pushButton_ok, &QPushButton::clicked, this, &QSystemSettingDlg::slt_Ok);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &QSystemSettingDlg::close);
    connect(ui->pushButton_select, &QPushButton::clicked, this, &QSystemSettingDlg::slt_select_dir);
    connect(ui->pushButton_now_backup, &QPushButton::clicked, this, &QSystemSettingDlg::slt_now_backup);
    connect(ui->pushButton_select_now, &QPushButton::clicked, this, &QSystemSettingDlg::slt_now_backup_dir);
    connect(ui->groupBox_merge, &QGroupBox::clicked, this, &QSystemSettingDlg::slt_merge_check);
    connect(ui->pushButton_slot_mgr, &QPushButton::clicked, this, &QSystemSettingDlg::slt_slot_mgr);
    connect(ui->pushButton_data_clear, &QPushButton::clicked, this, &QSystemSettingDlg::slt_data_clear);

    // Without the cabinet set flag in the loaded version data, slot management and data repair are
    // hidden.
    if (!CVersionData::Loaded().CabinetSet()) {
        ui->pushButton_slot_mgr->hide();
        ui->pushButton_data_clear->hide();
    }
    ShowSettings();
}

QSystemSettingDlg::~QSystemSettingDlg()
{
    delete ui;
}

void QSystemSettingDlg::ShowSettings()
{
    const CGlobalConfig* config = CGlobalConfig::Instance();
    QComboBox* box = ui->comboBox_disc_box_type;
    // The box gets each packet type key as item data, with its formatted name as text.
    QGlobalAPI::ModifyComboBoxHeight(box, box->height() - 10);
    for (const QString& key : CGlobalConfig::PacketTypeKeys())
        box->addItem(CGlobalConfig::FormatDiscBox(key), key);
    // Selection goes by formatted text. A stored type that matches no entry gives -1, which leaves
    // the box empty, so currentData() later yields an empty package_type.
    box->setCurrentIndex(box->findText(CGlobalConfig::FormatDiscBox(config->m_strPackageType)));

    ui->lineEdit_path->setText(config->m_strBackupDir);
    // Both the scheduled and the manual backup folders start from the configured backup folder.
    ui->lineEdit_path_now->setText(config->m_strBackupDir);
    ui->timeEdit_backup->setTime(config->m_tmBackupTime);
    ui->spinBox_day->setValue(config->m_nBackupMaxDay);
    ui->groupBox_merge->setChecked(config->m_bMergePosition);
    ui->checkBox_merge_group->setChecked(config->m_bFirstMergeDisc);
    // The proposed file name is stamped with the time the dialog opened.
    ui->lineEdit_path_now_filename->setText(ProposedBackupName(QDateTime::currentDateTime()));
}

QString QSystemSettingDlg::getBackupDir() const
{
    return ui->lineEdit_path->text();
}

QString QSystemSettingDlg::getBackpTime() const
{
    // Only hours and minutes are kept. slt_Ok reads this text back with the same format, so
    // seconds become 0: 08:30:45 is stored as 08:30.
    return ui->timeEdit_backup->time().toString(QStringLiteral("HH:mm"));
}

int QSystemSettingDlg::getBackupMaxDay() const
{
    return ui->spinBox_day->value();
}

QString QSystemSettingDlg::ChooseDir(const QString& strStart)
{
    // Returns an empty text when cancelled; both callers then keep the current path.
    return QFileDialog::getExistingDirectory(this, QStringLiteral("选择目录"), strStart,
                                             QFileDialog::ShowDirsOnly);
}

void QSystemSettingDlg::slt_select_dir()
{
    const QString strDir = ChooseDir(ui->lineEdit_path->text());
    if (!strDir.isEmpty())
        ui->lineEdit_path->setText(strDir);
}

void QSystemSettingDlg::slt_now_backup_dir()
{
    const QString strDir = ChooseDir(ui->lineEdit_path_now->text());
    if (!strDir.isEmpty())
        ui->lineEdit_path_now->setText(strDir);
}

void QSystemSettingDlg::slt_merge_check(bool bChecked)
{
    // Checking or unchecking the merge group sets the first-merge box to the same state.
    ui->checkBox_merge_group->setChecked(bChecked);
}

QString QSystemSettingDlg::formatSettingJson() const
{
    QJsonObject obj;
    // The request carries the service token and the current user name beside the settings. Flags
    // are sent as 1 or 0, not as JSON booleans.
    obj.insert(QStringLiteral("token"), QDiscCabinetSdk::Instance()->m_strToken);
    obj.insert(QStringLiteral("backup_dir"), getBackupDir());
    obj.insert(QStringLiteral("backup_time"), getBackpTime());
    obj.insert(QStringLiteral("backup_max_day"), getBackupMaxDay());
    obj.insert(QStringLiteral("user"), QUserMgr::Instance()->GetCurUserName());
    obj.insert(QStringLiteral("merge_position"), ui->groupBox_merge->isChecked() ? 1 : 0);
    obj.insert(QStringLiteral("first_merge_disc"), ui->checkBox_merge_group->isChecked() ? 1 : 0);
    obj.insert(QStringLiteral("package_type"), ui->comboBox_disc_box_type->currentData().toString());
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
}

bool QSystemSettingDlg::checkRetJson(const QString& strReply)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(strReply.toUtf8(), &error);
    // An unparsable reply is logged in full and counts as a failure.
    if (error.error != QJsonParseError::NoError) {
        LOG_ERROR << "info:" << strReply;
        return false;
    }
    const QJsonObject obj = doc.object();
    // An array fails here as well, since doc.object() of a non-object is empty.
    if (doc.isEmpty() || obj.isEmpty())
        return false;
    // A missing error_code reads as 0, so {"ok":1} passes. {"error_code":3,"error_msg":"x"} logs 3
    // and x and fails.
    const int nErrorCode = obj.value(QStringLiteral("error_code")).toInt(0);
    if (nErrorCode != 0) {
        LOG_ERROR << "nErrorCode:" << nErrorCode << " " << obj.value(QStringLiteral("error_msg")).toString();
        return false;
    }
    return true;
}

void QSystemSettingDlg::slt_Ok()
{
    // The scheduled backup folder must be set; the manual one is not checked here.
    if (ui->lineEdit_path->text().isEmpty()) {
        QMyMessageBox::error(this, QStringLiteral("未设置备份文件路径！"));
        return;
    }
    QString strReply;
    // The reply goes into strReply; an empty reply is taken as the service not answering.
    QDiscCabinetSdk::Instance()->SysSetting(formatSettingJson(), strReply);
    // A setting the service did not take is said, not silently dropped.
    if (strReply.isEmpty()) {
        LOG_ERROR << "set systemconfig fail";
        QMyMessageBox::error(this, QStringLiteral("设置系统参数失败，请查看服务是否正常运行"));
        return;
    }
    if (!checkRetJson(strReply)) {
        // The reason is parsed again for the message. For a reply that is not JSON it is empty,
        // and only the generic text shows.
        const QString reason =
            QJsonDocument::fromJson(strReply.toUtf8()).object().value(QStringLiteral("error_msg")).toString();
        QMyMessageBox::error(this, QStringLiteral("设置系统参数失败！") + reason);
        return;
    }

    // Local config changes only after the service accepted the settings, so the two stay in step.
    CGlobalConfig* config = CGlobalConfig::Instance();
    config->m_strBackupDir = getBackupDir();
    config->m_tmBackupTime = QTime::fromString(getBackpTime(), QStringLiteral("HH:mm"));
    config->m_nBackupMaxDay = getBackupMaxDay();
    config->m_bMergePosition = ui->groupBox_merge->isChecked();
    config->m_bFirstMergeDisc = ui->checkBox_merge_group->isChecked();
    config->m_strPackageType = ui->comboBox_disc_box_type->currentData().toString();
    config->SaveSysConfig();
    // done sets the result before close, so exec() returns Accepted.
    done(QDialog::Accepted);
    close();
}

QString QSystemSettingDlg::BackupCommandPath()
{
    QString strDir = QString::fromStdString(ZKBSdk::CPathConfig::ExecutableDir());
    // Trailing slashes are dropped but a lone "/" is kept, so "/opt/app/" and "/opt/app" give the
    // same result. The command name is then appended with no separator added.
    while (strDir.size() > 1 && strDir.endsWith(QLatin1Char('/')))
        strDir.chop(1);
    return strDir + QString::fromStdString(ZKBSdk::CPathConfig::BackupCommandName());
}

QString QSystemSettingDlg::ProposedBackupName(const QDateTime& now)
{
    // The seconds in the stamp make names taken one second apart differ.
    return QStringLiteral("手动备份_%1.db").arg(now.toString(QStringLiteral("yyyyMMddHHmmss")));
}

int QSystemSettingDlg::ParseBackupExit(const QByteArray& output)
{
    // Matches "exit 0", "exit:0" or "exit : 12". Several digits are taken, so "exit 12" gives 12.
    static const QRegularExpression s_exit(QStringLiteral("exit\\s*:?\\s*(\\d+)"));
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // Only the first line that mentions "exit" decides; later lines are never read.
        if (!line.contains(QLatin1String("exit")))
            continue;
        const QRegularExpressionMatch match = s_exit.match(line);
        // "exit" without a result is no success either.
        return match.hasMatch() ? match.captured(1).toInt() : 1;
    }
    // -1 means no line mentioned exit at all; slt_now_backup then shows the raw output.
    return -1;
}

void QSystemSettingDlg::slt_now_backup()
{
    // The target is the folder, "/", then the file name, exactly as typed in the two fields.
    const QString strTarget =
        ui->lineEdit_path_now->text() + QLatin1Char('/') + ui->lineEdit_path_now_filename->text();
    const QString strCommand = BackupCommandPath();
    // The command is checked before any prompt, so a missing tool is reported even when the target
    // already exists.
    if (!QFileInfo::exists(strCommand)) {
        QMyMessageBox::error(this, QStringLiteral("还原工具不存在,请先检查安装环境;工具路径：") + strCommand);
        return;
    }
    // Only an answer of 1 goes on to overwrite; any other answer returns and leaves the existing
    // file.
    if (QFileInfo::exists(strTarget) &&
        QMyMessageBox::question(this, QStringLiteral("备份文件已存在，是否覆盖？\n%1").arg(strTarget)) != 1)
        return;

    // The dialog takes no input while the command runs.
    setEnabled(false);
    // Blocks until the command ends or kBackupTimeoutMs (30 s) passes. The arguments are /backup,
    // the cabinet database path and the target.
    const CCommandRunner::Result result = CCommandRunner::Instance()->Run(
        strCommand, {QStringLiteral("/backup"), CCabinetDb::DbPath(), strTarget}, kBackupTimeoutMs);
    setEnabled(true);

    // No output at all is a failure; the printed exit line alone decides success.
    if (result.output.isEmpty()) {
        QMyMessageBox::error(this, QStringLiteral("备份数据库失败！"));
        return;
    }
    const int nExit = ParseBackupExit(result.output);
    if (nExit < 0) {
        LOG_ERROR << "backup command printed no exit line: " << QString::fromUtf8(result.output);
        QMyMessageBox::error(this, QStringLiteral("备份数据库失败！\n 输出错误信息：") +
                                       QString::fromUtf8(result.output));
        return;
    }
    // Any non-zero result is a failure, including the 1 given for an exit line without digits.
    if (nExit == 0)
        QMyMessageBox::information(this, QStringLiteral("备份数据库成功！"));
    else
        QMyMessageBox::error(this, QStringLiteral("备份数据库失败！备份文件路径：") + strTarget);
}

void QSystemSettingDlg::slt_data_clear()
{
    // Only an answer of 1 goes on to the repair.
    if (QMyMessageBox::question(this,
                                QStringLiteral("是否需要修改该仓位相关信息？修改后，数据将不可修复!!!")) != 1)
        return;
    QString strError;
    // On failure, the reason RepairData put into strError is shown.
    if (!CCabinetRepair::RepairData(&strError)) {
        QMyMessageBox::error(this, QStringLiteral("数据修复失败，数据未做修改：%1").arg(strError));
        return;
    }
    // Success closes the settings dialog as Accepted.
    done(QDialog::Accepted);
    close();
}

void QSystemSettingDlg::slt_slot_mgr()
{
    // Slot management runs modally over this dialog.
    QCabinetSlotMgrDlg dlg(this);
    dlg.exec();
}
