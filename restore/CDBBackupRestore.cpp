#include "restore/CDBBackupRestore.h"

#include "restore/CDialogAsker.h"
#include "restore/CProcessRunner.h"
#include "restore/CVolumeSource.h"
#include "restore/RestoreTool.h"
#include "sdk/Clock.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"
#include "ui_CDBBackupRestore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeWidgetItem>

namespace {

// Creation time where the file system keeps one, else the nearest we have.
QDateTime CreationTime(const QFileInfo& info)
{
    QDateTime time = info.birthTime();
    if (!time.isValid())
        time = info.metadataChangeTime();
    if (!time.isValid())
        time = info.lastModified();
    return time;
}

} // namespace

CDBBackupRestore::CDBBackupRestore(QWidget* parent) : QWidget(parent), m_pUi(new Ui::CDBBackupRestore)
{
    m_pUi->setupUi(this);
    QHeaderView* pHeader = m_pUi->treeWidget->header();
    pHeader->setSectionResizeMode(QHeaderView::ResizeToContents);
    pHeader->setSortIndicatorShown(false);
    m_pUi->label_status->hide();
    m_pUi->progressBar_busy->hide();
    m_elapsedTimer.setInterval(1000);
    connect(&m_elapsedTimer, &QTimer::timeout, this, &CDBBackupRestore::showElapsed);
    initWidget();
}

CDBBackupRestore::~CDBBackupRestore()
{
    delete m_pUi;
}

void CDBBackupRestore::initWidget()
{
    const QStringList roots = CVolumeSource::Instance()->ReadyRoots();
    for (const QString& root : roots) {
        const QString folder = backupFolderOf(root);
        if (isFolderExist(folder)) {
            m_pUi->lineEdit->setText(folder);
            allFiles(folder);
            break;
        }
    }
}

bool CDBBackupRestore::isFolderExist(const QString& path)
{
    return QFileInfo(path).isDir();
}

QString CDBBackupRestore::backupFolderOf(const QString& volumeRoot)
{
    return volumeRoot + QLatin1String(RestoreNames::kBackupFolderName);
}

void CDBBackupRestore::allFiles(const QString& folder)
{
    m_pUi->treeWidget->clear();
    QDir dir(folder);
    if (!dir.exists()) {
        LOG_DEBUG << "Directory does not exist: " << folder;
        return;
    }
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    for (const QFileInfo& file : files) {
        auto* pItem = new QTreeWidgetItem(m_pUi->treeWidget);
        pItem->setText(0, file.absoluteFilePath());
        pItem->setText(1, CreationTime(file).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
}

void CDBBackupRestore::on_pushButton_path_clicked()
{
    const QString folder =
        CDialogAsker::Instance()->ChooseDirectory(this, QStringLiteral("选择目录"), m_pUi->lineEdit->text());
    // A cancelled chooser leaves the field and the list as they were.
    if (folder.isEmpty())
        return;
    m_pUi->lineEdit->setText(folder);
    allFiles(folder);
}

void CDBBackupRestore::on_pushButton_restore_clicked()
{
    // Only a row the operator actually selected is restored.
    QTreeWidgetItem* pItem = m_pUi->treeWidget->currentItem();
    if (pItem == nullptr || !pItem->isSelected()) {
        CDialogAsker::Instance()->Message(this, CDialogAsker::Warning, QStringLiteral("错误"),
                                          QStringLiteral("请先选中需要还原的数据!"), QMessageBox::Ok);
        return;
    }
    slt_restore();
}

namespace {

// The result digit of the backup command: six characters after "exit"
// ("exit: 0") on the first line that names it; -1 when no line does, -2
// when the line carries no digit there.
int ExitCodeOf(const QString& output)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const int nPos = line.indexOf(QLatin1String("exit"));
        LOG_DEBUG << line << " " << nPos;
        if (nPos < 0)
            continue;
        const QChar digit = nPos + 6 < line.size() ? line.at(nPos + 6) : QChar();
        return digit >= QLatin1Char('0') && digit <= QLatin1Char('9') ? digit.digitValue() : -2;
    }
    return -1;
}

// Results of the backup command that say its source is no database it can
// read ("exit: 2" missing or unreadable, "exit: 3" not an intact one).
constexpr int kExitSourceUnreadable = 2;
constexpr int kExitNotCabinetDb = 3;

} // namespace

QString CDBBackupRestore::RunBackupCommand(const QString& strMode, const QString& strFrom,
                                           const QString& strTo)
{
    // The command runs as long as it needs: cut off halfway it would turn a
    // slow success into a failure without a reason.
    const CProcessRunner::Result result = CProcessRunner::Instance()->RunUntilEnd(
        BackupCommandPath(), {strMode, strFrom, strTo}, RestoreNames::kProcessWaitMs);
    return QString::fromLocal8Bit(result.output);
}

void CDBBackupRestore::slt_restore()
{
    QTreeWidgetItem* pItem = m_pUi->treeWidget->currentItem();
    if (pItem == nullptr || m_bRestoring)
        return;
    const QString backupFile = pItem->text(0);
    CDialogAsker* pAsker = CDialogAsker::Instance();

    const QString command = BackupCommandPath();
    if (!QFileInfo::exists(command)) {
        pAsker->Message(this, CDialogAsker::Warning, QStringLiteral("错误"),
                        QStringLiteral("还原工具不存在,请先检查安装环境;工具路径：") + command,
                        QMessageBox::Ok);
        return;
    }

    const QString database = QString::fromStdString(ZKBSdk::CPathConfig::CabinetDbPath());
    // Meanwhile the window stays live and shows the restore, but takes no
    // new choice and is not closed: the service must not start in the
    // middle of a restore.
    setRestoring(true);

    // First a copy of the live database beside the backups, so that a
    // restore can always be undone. Without it nothing is restored.
    QString safetyFile;
    bool bRawCopy = false;
    if (QFileInfo::exists(database)) {
        const QString folder = QFileInfo(backupFile).absolutePath();
        const QDateTime now = QDateTime::fromSecsSinceEpoch(ZKBSdk::CClock::Now());
        safetyFile = folder + QLatin1Char('/') + QString::fromUtf8(RestoreNames::kSafetyBackupPrefix) +
                     now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".db");
        const QString output =
            RunBackupCommand(QLatin1String(RestoreNames::kBackupArgument), database, safetyFile);
        const int nBackupExit = ExitCodeOf(output);
        if (nBackupExit == kExitSourceUnreadable || nBackupExit == kExitNotCabinetDb) {
            // No database the command can read (damaged, emptied): its bytes
            // are kept as they are, which is all there is to keep.
            QFile::remove(safetyFile);
            bRawCopy = QFile::copy(database, safetyFile);
            LOG_WARN << "live database unreadable, kept as bytes: " << safetyFile
                     << (bRawCopy ? "" : " (failed)");
        }
        if (nBackupExit != 0 && !bRawCopy) {
            setRestoring(false);
            LOG_ERROR << "safety backup failed: " << output;
            pAsker->Message(this, CDialogAsker::Warning, QStringLiteral("错误"),
                            QStringLiteral("还原前自动备份当前数据库失败，未进行还原！备份位置：") +
                                safetyFile + QStringLiteral("\n 输出错误信息：") + output,
                            QMessageBox::Ok);
            return;
        }
        LOG_INFO << "safety backup: " << safetyFile;
    } else {
        LOG_WARN << "no live database to keep before the restore: " << database;
    }

    const QString output =
        RunBackupCommand(QLatin1String(RestoreNames::kRestoreArgument), backupFile, database);
    const int nExit = ExitCodeOf(output);
    QString undo;
    if (nExit != 0 && !safetyFile.isEmpty()) {
        // Put back what was there: a failed restore may have left anything.
        bool bUndone = false;
        if (bRawCopy) {
            QFile::remove(database + QStringLiteral("-wal"));
            QFile::remove(database + QStringLiteral("-shm"));
            bUndone = (!QFileInfo::exists(database) || QFile::remove(database)) &&
                      QFile::copy(safetyFile, database);
        } else {
            const QString undoOutput =
                RunBackupCommand(QLatin1String(RestoreNames::kRestoreArgument), safetyFile, database);
            bUndone = ExitCodeOf(undoOutput) == 0;
            if (!bUndone)
                LOG_ERROR << "putting the safety backup back failed: " << undoOutput;
        }
        undo = bUndone ? QStringLiteral("\n已恢复还原前的数据库。")
                       : QStringLiteral("\n恢复还原前的数据库也失败，请用此备份手动还原：") + safetyFile;
    }
    setRestoring(false);
    // The safety copy is listed with the other backups.
    if (!safetyFile.isEmpty())
        allFiles(m_pUi->lineEdit->text());

    if (nExit == 0) {
        pAsker->Message(this, CDialogAsker::Information, QStringLiteral("提示"),
                        QStringLiteral("还原数据库成功！"), QMessageBox::Ok);
    } else if (nExit == -1) {
        LOG_ERROR << "restore gave no result: " << output;
        pAsker->Message(this, CDialogAsker::Warning, QStringLiteral("错误"),
                        QStringLiteral("还原数据库失败！\n 输出错误信息：") + output + undo, QMessageBox::Ok);
    } else {
        LOG_ERROR << "restore failed: " << output;
        pAsker->Message(this, CDialogAsker::Warning, QStringLiteral("错误"),
                        QStringLiteral("还原数据库失败！备份文件路径：") + backupFile + undo,
                        QMessageBox::Ok);
    }
}

void CDBBackupRestore::setRestoring(bool bRestoring)
{
    m_bRestoring = bRestoring;
    const QList<QWidget*> controls = {m_pUi->lineEdit, m_pUi->pushButton_path, m_pUi->treeWidget,
                                      m_pUi->pushButton_restore};
    for (QWidget* pControl : controls)
        pControl->setEnabled(!bRestoring);
    m_pUi->label_status->setVisible(bRestoring);
    m_pUi->progressBar_busy->setVisible(bRestoring);
    if (bRestoring) {
        m_restoreClock.start();
        showElapsed();
        m_elapsedTimer.start();
    } else {
        m_elapsedTimer.stop();
    }
}

void CDBBackupRestore::showElapsed()
{
    // Rounded: the timer may fire a little early.
    const qint64 nSeconds = (m_restoreClock.elapsed() + 500) / 1000;
    m_pUi->label_status->setText(QStringLiteral("正在还原数据库，请勿关闭窗口…… 已用时 %1 秒").arg(nSeconds));
}

void CDBBackupRestore::closeEvent(QCloseEvent* event)
{
    if (m_bRestoring) {
        event->ignore();
        return;
    }
    event->accept();
    QApplication::exit(RestoreNames::kWindowClosedExitCode);
}

void CDBBackupRestore::on_treeWidget_customContextMenuRequested(const QPoint& pos)
{
    Q_UNUSED(pos);
}
