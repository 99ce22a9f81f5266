/*
 * Drives the restore window against fakes that InstalledFakes installs for each test, with every
 * path pointed into a fresh temporary folder. init fakes the executable and live-database paths
 * and creates a tool file beside the faked executable. Each test then builds the window, acts on
 * its child widgets by object name, and checks two things: what the scripted asker showed and
 * which command lines the recording runner received. cleanup removes the window before the fakes
 * and clears the faked paths before deleting the folder. Only slowRestoreRunsToItsEnd starts a
 * real process, a shell script run through a subclass of CProcessRunner.
 */
#include "RestoreFakes.h"
#include "restore/CDBBackupRestore.h"
#include "sdk/Clock.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <sys/time.h>

// Registering the enum lets QTest::addColumn and QFETCH carry it in the rows of
// restoreJudgesOutput.
Q_DECLARE_METATYPE(CDialogAsker::MessageKind)

namespace {

// Writes six bytes and returns false on a failed open or a short write. An invalid default time
// leaves the stamp at now; a valid one sets both access and modification time to whole seconds.
// For example, listsFilesNewestFirst stamps files 60 s, 2 days and 9 days back.
bool makeFile(const QString& path, const QDateTime& modified = QDateTime())
{
    {
        // The inner scope closes the file before utimes runs, so the close cannot overwrite the
        // stamp.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("backup") != 6)
            return false;
    }
    if (!modified.isValid())
        return true;
    // Stamped once the file is closed: no later write can move the time to
    // now. The stamp is read back, so the order the test relies on is real.
    const struct timeval times[2] = {{static_cast<time_t>(modified.toSecsSinceEpoch()), 0},
                                     {static_cast<time_t>(modified.toSecsSinceEpoch()), 0}};
    // utimes needs the path in the local file-name encoding; the microsecond fields are zero, so
    // only whole seconds are compared below.
    if (utimes(QFile::encodeName(path).constData(), times) != 0)
        return false;
    return QFileInfo(path).lastModified().toSecsSinceEpoch() == modified.toSecsSinceEpoch();
}

// Collects the text of one column for every top-level row, in display order, so a test can compare
// the list's order as a plain QStringList.
QStringList column(QTreeWidget* tree, int col)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(col);
    return texts;
}

} // namespace

// Each slot runs between init and cleanup, so every test gets its own temporary folder, fakes and
// window. Tests ending in _data feed rows to the slot of the same name.
class TestRestoreWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void form();
    void backupFolderOnVolume_data();
    void backupFolderOnVolume();
    void listsFilesNewestFirst();
    void missingFolderClearsList();
    void chooseFolder();
    void cancelledChooserKeepsFolder();
    void restoreNeedsSelectedRow_data();
    void restoreNeedsSelectedRow();
    void restoreWithoutTool();
    void restoreJudgesOutput_data();
    void restoreJudgesOutput();
    void safetyBackupAroundRestore_data();
    void safetyBackupAroundRestore();
    void backupNamesPassedVerbatim();
    void closeIgnoredWhileRestoring();
    void slowRestoreRunsToItsEnd();

private:
    // The window is built only after init has installed the fakes and paths, because the
    // constructor already looks for a backup folder and lists it, as backupFolderOnVolume checks
    // right after construction.
    std::unique_ptr<CDBBackupRestore> makeWindow();
    // Finds a widget by object name; the result is null when no child of that name and type
    // exists, so the checks in form double as existence checks.
    template <typename T> T* child(const char* name) { return m_pWindow->findChild<T*>(QLatin1String(name)); }
    // Lists the folder in the window and selects the row of that file.
    void selectFile(const QString& folder, const QString& path);

    // Owns the temporary folder; cleanup resets it last, after everything that points into it is
    // gone.
    std::unique_ptr<QTemporaryDir> m_pDir;
    // The tests reach the fake volumes, asker and runner through this object. It is reset after
    // the window so the window never outlives the fakes it calls.
    std::unique_ptr<InstalledFakes> m_pFakes;
    std::unique_ptr<CDBBackupRestore> m_pWindow;
    // The live database path given to CPathConfig; its var folder is not created by init, only by
    // safetyBackupAroundRestore, which needs the file to exist.
    QString m_dbPath;
    // The tool file beside the faked executable; restoreWithoutTool deletes it and
    // slowRestoreRunsToItsEnd overwrites it with a script.
    QString m_toolPath;
};

void TestRestoreWindow::initTestCase()
{
    // The logger settles beside the test program before any path is faked.
    LOG_INFO << "restore window tests";
}

// The executable path names a file that is never created; only its folder matters, since the tool
// is looked for in that bin folder, as the path in restoreWithoutTool's message shows.
void TestRestoreWindow::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pDir->isValid());
    m_pFakes = std::make_unique<InstalledFakes>();
    // The tool is "installed" in the temporary folder, with a backup
    // command file beside it (never run: the recorder answers).
    ZKBSdk::CPathConfig::SetExecutablePath(m_pDir->filePath(QStringLiteral("bin/dbrestore")).toStdString());
    // makeFile creates no folders, so bin must exist before the tool file is written.
    QVERIFY(QDir(m_pDir->path()).mkpath(QStringLiteral("bin")));
    m_toolPath = m_pDir->filePath(QStringLiteral("bin/OrvoDBBackup"));
    QVERIFY(makeFile(m_toolPath));
    m_dbPath = m_pDir->filePath(QStringLiteral("var/OrvoCabinet.db"));
    ZKBSdk::CPathConfig::SetCabinetDbPath(m_dbPath.toStdString());
}

// Order matters: the window goes before the fakes it uses, and the faked paths are cleared before
// the folder they point into is deleted.
void TestRestoreWindow::cleanup()
{
    m_pWindow.reset();
    m_pFakes.reset();
    ZKBSdk::CPathConfig::SetExecutablePath(std::string());
    ZKBSdk::CPathConfig::SetCabinetDbPath(std::string());
    m_pDir.reset();
}

std::unique_ptr<CDBBackupRestore> TestRestoreWindow::makeWindow()
{
    return std::make_unique<CDBBackupRestore>();
}

// Matches the full path exactly in column 0 and expects exactly one row. isSelected is checked
// because restore requires a selected row, not just a current one (see restoreNeedsSelectedRow).
void TestRestoreWindow::selectFile(const QString& folder, const QString& path)
{
    m_pWindow->allFiles(folder);
    auto* tree = child<QTreeWidget>("treeWidget");
    const QList<QTreeWidgetItem*> items = tree->findItems(path, Qt::MatchExactly, 0);
    QCOMPARE(items.size(), 1);
    tree->setCurrentItem(items.first());
    QVERIFY(items.first()->isSelected());
}

// The window is never shown here, so isHidden (an explicit hide) is checked rather than isVisible,
// which would be false for every child of an unshown window.
void TestRestoreWindow::form()
{
    m_pWindow = makeWindow();
    QCOMPARE(m_pWindow->windowTitle(), QStringLiteral("光盘柜数据库还原工具"));
    QCOMPARE(m_pWindow->size(), QSize(600, 400));
    QVERIFY(m_pWindow->isWindow());

    QCOMPARE(child<QLabel>("label")->text(), QStringLiteral("备份文件路径:"));
    // The restore's progress shows only while one runs.
    QVERIFY(child<QLabel>("label_status")->isHidden());
    QVERIFY(child<QProgressBar>("progressBar_busy")->isHidden());
    QVERIFY(child<QLineEdit>("lineEdit"));
    QCOMPARE(child<QPushButton>("pushButton_path")->text(), QStringLiteral("选择"));
    QCOMPARE(child<QPushButton>("pushButton_restore")->text(), QStringLiteral("还原"));

    auto* tree = child<QTreeWidget>("treeWidget");
    QVERIFY(tree);
    QCOMPARE(tree->columnCount(), 2);
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("文件名"));
    QCOMPARE(tree->headerItem()->text(1), QStringLiteral("创建时间"));
    // Neither column is user-sorted and no sort indicator shows; row order comes from the window
    // itself, newest first.
    QCOMPARE(tree->header()->sectionResizeMode(0), QHeaderView::ResizeToContents);
    QCOMPARE(tree->header()->sectionResizeMode(1), QHeaderView::ResizeToContents);
    QVERIFY(!tree->header()->isSortIndicatorShown());
    QCOMPARE(tree->contextMenuPolicy(), Qt::CustomContextMenu);
}

// In the first row both the sibling folder and the folder inside the mount point exist, and only
// the sibling, named as the mount point plus the suffix, is shown. The last row has a folder at
// the root but no volume to find it.
void TestRestoreWindow::backupFolderOnVolume_data()
{
    // Volume roots are relative to the temporary folder ("" is its root);
    // folders are created there before the window looks.
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("shown");

    QTest::newRow("usb stick: name follows the mount point directly")
        << QStringList{"/media/usb"} << QStringList{"media/usbZKBDCBackup", "media/usb/ZKBDCBackup"}
        << "/media/usbZKBDCBackup";
    QTest::newRow("folder inside the mount point is not looked at")
        << QStringList{"/media/usb"} << QStringList{"media/usb/ZKBDCBackup"} << "";
    QTest::newRow("root volume gives the folder under the root")
        << QStringList{"/"} << QStringList{"ZKBDCBackup"} << "/ZKBDCBackup";
    QTest::newRow("first volume with a folder wins")
        << QStringList{"/mnt/a", "/mnt/b", "/mnt/c"} << QStringList{"mnt/bZKBDCBackup", "mnt/cZKBDCBackup"}
        << "/mnt/bZKBDCBackup";
    QTest::newRow("no volume has one") << QStringList{"/", "/media/usb"} << QStringList{} << "";
    QTest::newRow("no volumes") << QStringList{} << QStringList{"ZKBDCBackup"} << "";
}

// Every created folder gets a backup.db, so the list must hold exactly one row, that folder's
// file, when a folder is shown, and nothing otherwise.
void TestRestoreWindow::backupFolderOnVolume()
{
    QFETCH(QStringList, roots);
    QFETCH(QStringList, folders);
    QFETCH(QString, shown);

    // Roots and folders are both placed under base, so "/" becomes base itself and "/media/usb"
    // becomes base + "/media/usb".
    const QString base = m_pDir->filePath(QStringLiteral("vol"));
    for (const QString& folder : qAsConst(folders)) {
        QVERIFY(QDir().mkpath(base + QLatin1Char('/') + folder));
        QVERIFY(makeFile(base + QLatin1Char('/') + folder + QStringLiteral("/backup.db")));
    }
    for (const QString& root : qAsConst(roots))
        m_pFakes->volumes.m_roots << base + root;

    m_pWindow = makeWindow();
    // An empty expected text means the line edit stays empty and the list has no rows.
    const QString expected = shown.isEmpty() ? QString() : base + shown;
    QCOMPARE(child<QLineEdit>("lineEdit")->text(), expected);
    const QStringList files = column(child<QTreeWidget>("treeWidget"), 0);
    QCOMPARE(files, shown.isEmpty() ? QStringList() : QStringList{expected + QStringLiteral("/backup.db")});

    // The static helper appends the suffix with no separator, the same rule the first data row
    // checks through the window.
    QCOMPARE(CDBBackupRestore::backupFolderOf(QStringLiteral("/media/usb")),
             QStringLiteral("/media/usbZKBDCBackup"));
}

// The files are created in the order b, c, a, so neither creation order nor name order gives the
// expected list; only the backdated stamps do. The subfolder must not appear as a row.
void TestRestoreWindow::listsFilesNewestFirst()
{
    const QString folder = m_pDir->filePath(QStringLiteral("backups"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/subfolder")));
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(makeFile(folder + QStringLiteral("/b-middle.db"), now.addDays(-2)));
    QVERIFY(makeFile(folder + QStringLiteral("/c-oldest.db"), now.addDays(-9)));
    QVERIFY(makeFile(folder + QStringLiteral("/a-newest.db"), now.addSecs(-60)));

    m_pWindow = makeWindow();
    // The window opens 120 s before now. The newest file's 60-second-old stamp also falls inside
    // it, so only the two older files tell creation time apart from the stamp.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-120);
    m_pWindow->allFiles(folder);

    auto* tree = child<QTreeWidget>("treeWidget");
    QCOMPARE(column(tree, 0),
             QStringList({folder + QStringLiteral("/a-newest.db"), folder + QStringLiteral("/b-middle.db"),
                          folder + QStringLiteral("/c-oldest.db")}));
    // Column 1 is when the file came into being here, not its stamp.
    for (const QString& text : column(tree, 1)) {
        // A text in any other format makes the parsed time invalid and fails the next check.
        const QDateTime created = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(created.isValid(), qPrintable(text));
        // The one-second allowance covers the shown time being cut to whole seconds.
        QVERIFY2(created >= before && created <= QDateTime::currentDateTime().addSecs(1), qPrintable(text));
    }
}

// A folder that does not exist must empty the list rather than leave the previous folder's rows.
void TestRestoreWindow::missingFolderClearsList()
{
    const QString folder = m_pDir->filePath(QStringLiteral("backups"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(makeFile(folder + QStringLiteral("/one.db")));
    m_pWindow = makeWindow();
    m_pWindow->allFiles(folder);
    QCOMPARE(child<QTreeWidget>("treeWidget")->topLevelItemCount(), 1);

    m_pWindow->allFiles(m_pDir->filePath(QStringLiteral("gone")));
    QCOMPARE(child<QTreeWidget>("treeWidget")->topLevelItemCount(), 0);
}

// The volume root "first" makes the window open on the first folder, and the scripted chooser
// returns the second one. The chooser must start at the folder currently shown, and then the field
// and the list follow the chosen folder.
void TestRestoreWindow::chooseFolder()
{
    const QString first = m_pDir->filePath(QStringLiteral("firstZKBDCBackup"));
    const QString second = m_pDir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(first));
    QVERIFY(QDir().mkpath(second));
    QVERIFY(makeFile(first + QStringLiteral("/old.db")));
    QVERIFY(makeFile(second + QStringLiteral("/other.db")));
    m_pFakes->volumes.m_roots << m_pDir->filePath(QStringLiteral("first"));

    m_pWindow = makeWindow();
    m_pFakes->asker.m_nextDirectory = second;
    QTest::mouseClick(child<QPushButton>("pushButton_path"), Qt::LeftButton);

    QCOMPARE(m_pFakes->asker.m_chooserTitles, QStringList{QStringLiteral("选择目录")});
    QCOMPARE(m_pFakes->asker.m_chooserStarts, QStringList{first});
    QCOMPARE(child<QLineEdit>("lineEdit")->text(), second);
    QCOMPARE(column(child<QTreeWidget>("treeWidget"), 0), QStringList{second + QStringLiteral("/other.db")});
}

// An empty directory from the scripted chooser stands for a cancel: the chooser still ran once,
// but the folder and its list stay as they were.
void TestRestoreWindow::cancelledChooserKeepsFolder()
{
    const QString first = m_pDir->filePath(QStringLiteral("firstZKBDCBackup"));
    QVERIFY(QDir().mkpath(first));
    QVERIFY(makeFile(first + QStringLiteral("/old.db")));
    m_pFakes->volumes.m_roots << m_pDir->filePath(QStringLiteral("first"));

    m_pWindow = makeWindow();
    m_pFakes->asker.m_nextDirectory.clear();
    QTest::mouseClick(child<QPushButton>("pushButton_path"), Qt::LeftButton);

    QCOMPARE(m_pFakes->asker.m_chooserTitles.size(), 1);
    QCOMPARE(child<QLineEdit>("lineEdit")->text(), first);
    QCOMPARE(column(child<QTreeWidget>("treeWidget"), 0), QStringList{first + QStringLiteral("/old.db")});
}

// Covers both an empty list and a filled list with no selected row; the third row adds keyboard
// focus, which makes a row current without selecting it.
void TestRestoreWindow::restoreNeedsSelectedRow_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("focusTree");

    QTest::newRow("empty list") << 0 << false;
    QTest::newRow("rows but none chosen") << 2 << false;
    // Focus alone makes a row current, but the operator chose nothing.
    QTest::newRow("focused list, nothing selected") << 2 << true;
}

// Every row must end in exactly one warning with only an Ok button and no command run.
void TestRestoreWindow::restoreNeedsSelectedRow()
{
    QFETCH(int, files);
    QFETCH(bool, focusTree);

    const QString folder = m_pDir->filePath(QStringLiteral("backups"));
    QVERIFY(QDir().mkpath(folder));
    for (int i = 0; i < files; ++i)
        QVERIFY(makeFile(folder + QStringLiteral("/%1.db").arg(i)));
    m_pWindow = makeWindow();
    m_pWindow->allFiles(folder);
    auto* tree = child<QTreeWidget>("treeWidget");
    if (focusTree) {
        // Focus only reaches a shown window, so it is exposed first; the short wait lets the focus
        // event make a row current before the selection is cleared.
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow.get()));
        tree->setFocus(Qt::TabFocusReason);
        QTest::qWait(10);
        tree->clearSelection();
    }

    QTest::mouseClick(child<QPushButton>("pushButton_restore"), Qt::LeftButton);

    QCOMPARE(m_pFakes->asker.m_shown.size(), 1);
    const ScriptedAsker::Shown shown = m_pFakes->asker.m_shown.first();
    QCOMPARE(shown.kind, CDialogAsker::Warning);
    QCOMPARE(shown.title, QStringLiteral("错误"));
    QCOMPARE(shown.text, QStringLiteral("请先选中需要还原的数据!"));
    QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(m_pFakes->runner.m_calls.isEmpty());
}

// A valid row is selected, so the missing tool is the only thing that stops the restore. The
// message ends with the full tool path and no command runs.
void TestRestoreWindow::restoreWithoutTool()
{
    const QString folder = m_pDir->filePath(QStringLiteral("backups"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(makeFile(folder + QStringLiteral("/one.db")));
    QVERIFY(QFile::remove(m_toolPath));
    m_pWindow = makeWindow();
    selectFile(folder, folder + QStringLiteral("/one.db"));

    QTest::mouseClick(child<QPushButton>("pushButton_restore"), Qt::LeftButton);

    QCOMPARE(m_pFakes->asker.m_shown.size(), 1);
    QCOMPARE(m_pFakes->asker.m_shown.first().kind, CDialogAsker::Warning);
    QCOMPARE(m_pFakes->asker.m_shown.first().title, QStringLiteral("错误"));
    QCOMPARE(m_pFakes->asker.m_shown.first().text,
             QStringLiteral("还原工具不存在,请先检查安装环境;工具路径：") + m_toolPath);
    QVERIFY(m_pFakes->runner.m_calls.isEmpty());
}

// Worked cases: "result exit: 0 (done)" succeeds, so "exit" is found anywhere in a line. "exit: 3"
// before "exit: 0" fails, so the first occurrence decides. "exiting" and a bare "exit" at the end
// give the file message. Output without a lowercase "exit" gives the message that quotes the whole
// output.
void TestRestoreWindow::restoreJudgesOutput_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<CDialogAsker::MessageKind>("kind");
    QTest::addColumn<QString>("title");
    // "%file" stands for the backup file, "%output" for the whole output.
    QTest::addColumn<QString>("text");

    const QString success = QStringLiteral("还原数据库成功！");
    const QString failedFile = QStringLiteral("还原数据库失败！备份文件路径：%file");
    // The output is appended raw after the label, so with no output the message ends right after
    // the label.
    const QString failedOutput = QStringLiteral("还原数据库失败！\n 输出错误信息：%output");

    QTest::newRow("exit 0") << QByteArray("exit: 0\n") << CDialogAsker::Information << "提示" << success;
    QTest::newRow("exit 0 after progress lines") << QByteArray("opening backup\ncopying pages\nexit: 0\n")
                                                 << CDialogAsker::Information << "提示" << success;
    QTest::newRow("exit 0 with CR LF")
        << QByteArray("restoring\r\nexit: 0\r\n") << CDialogAsker::Information << "提示" << success;
    QTest::newRow("exit inside a longer line")
        << QByteArray("result exit: 0 (done)") << CDialogAsker::Information << "提示" << success;
    QTest::newRow("exit 2") << QByteArray("exit: 2\n") << CDialogAsker::Warning << "错误" << failedFile;
    QTest::newRow("first exit line decides")
        << QByteArray("exit: 3\nexit: 0\n") << CDialogAsker::Warning << "错误" << failedFile;
    QTest::newRow("no digit where the result stands")
        << QByteArray("backup unreadable, exiting\n") << CDialogAsker::Warning << "错误" << failedFile;
    QTest::newRow("exit at the very end")
        << QByteArray("exit") << CDialogAsker::Warning << "错误" << failedFile;
    QTest::newRow("no exit line") << QByteArray("database is locked\n") << CDialogAsker::Warning << "错误"
                                  << failedOutput;
    QTest::newRow("no output") << QByteArray() << CDialogAsker::Warning << "错误" << failedOutput;
    QTest::newRow("EXIT in capitals is not the result line")
        << QByteArray("EXIT: 0\n") << CDialogAsker::Warning << "错误" << failedOutput;
}

// The recorder is keyed by the exact command line, so output is returned only when the program and
// its three arguments match.
void TestRestoreWindow::restoreJudgesOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(CDialogAsker::MessageKind, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);

    const QString folder = m_pDir->filePath(QStringLiteral("usbZKBDCBackup"));
    QVERIFY(QDir().mkpath(folder));
    const QString backup = folder + QStringLiteral("/OrvoCabinet_20260101.db");
    QVERIFY(makeFile(backup));
    const QStringList args = {QStringLiteral("/restore"), backup, m_dbPath};
    m_pFakes->runner.m_outputs.insert(RecordingRunner::commandLine(m_toolPath, args), output);

    m_pWindow = makeWindow();
    selectFile(folder, backup);
    QTest::mouseClick(child<QPushButton>("pushButton_restore"), Qt::LeftButton);

    QCOMPARE(m_pFakes->runner.m_calls.size(), 1);
    const RecordingRunner::Call call = m_pFakes->runner.m_calls.first();
    // The command runs attached and is waited for to its end; 30000 ms is only the limit for it to
    // start.
    QVERIFY(!call.bDetached);
    QCOMPARE(call.program, m_toolPath);
    QCOMPARE(call.args, args);
    // Waited for until it ends, whatever it takes; 30 s only for its start.
    QVERIFY(call.bUntilEnd);
    QCOMPARE(call.nTimeoutMs, 30000);

    QCOMPARE(m_pFakes->asker.m_shown.size(), 1);
    const ScriptedAsker::Shown shown = m_pFakes->asker.m_shown.first();
    QCOMPARE(shown.kind, kind);
    QCOMPARE(shown.title, title);
    // %output becomes the output decoded as UTF-8, so the CR LF row keeps its carriage returns in
    // the expected text.
    text.replace(QStringLiteral("%file"), backup);
    text.replace(QStringLiteral("%output"), QString::fromUtf8(output));
    QCOMPARE(shown.text, text);
    QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // The window stays for another try.
    QVERIFY(m_pWindow->isEnabled());
    m_pFakes->asker.m_shown.clear();
    QTest::mouseClick(child<QPushButton>("pushButton_restore"), Qt::LeftButton);
    QCOMPARE(m_pFakes->runner.m_calls.size(), 2);
    QCOMPARE(m_pFakes->asker.m_shown.size(), 1);
}

// Each step names the tool's mode and the source argument: live database, chosen backup or safety
// copy. A restore that fails is followed by a restore from the safety copy; a failed safety backup
// stops everything after the first step.
void TestRestoreWindow::safetyBackupAroundRestore_data()
{
    QTest::addColumn<QByteArray>("backupOutput");  // of "/backup live safety"
    QTest::addColumn<QByteArray>("restoreOutput"); // of "/restore chosen live"
    QTest::addColumn<QByteArray>("undoOutput");    // of "/restore safety live"
    QTest::addColumn<QStringList>("steps");        // commands run, by mode and source
    QTest::addColumn<QString>("text");             // "%file" the chosen backup, "%safety" the safety copy

    const QStringList all{"/backup live", "/restore chosen", "/restore safety"};
    QTest::newRow("restored") << QByteArray("exit: 0\n") << QByteArray("exit: 0\n") << QByteArray()
                              << QStringList{"/backup live", "/restore chosen"} << "还原数据库成功！";
    QTest::newRow("restore failed, undone")
        << QByteArray("exit: 0\n") << QByteArray("copying failed\nexit: 5\n") << QByteArray("exit: 0\n")
        << all << "还原数据库失败！备份文件路径：%file\n已恢复还原前的数据库。";
    QTest::newRow("restore failed, undo failed too")
        << QByteArray("exit: 0\n") << QByteArray("exit: 5\n") << QByteArray("exit: 4\n") << all
        << "还原数据库失败！备份文件路径：%file\n恢复还原前的数据库也失败，请用此备份手动还原：%safety";
    QTest::newRow("restore said nothing, undone")
        << QByteArray("exit: 0\n") << QByteArray() << QByteArray("exit: 0\n") << all
        << "还原数据库失败！\n 输出错误信息：\n已恢复还原前的数据库。";
    QTest::newRow("safety backup failed")
        << QByteArray("target cannot be written\nexit: 4\n") << QByteArray() << QByteArray()
        << QStringList{"/backup live"}
        << "还原前自动备份当前数据库失败，未进行还原！备份位置：%safety\n 输出错误信息："
           "target cannot be written\nexit: 4\n";
    QTest::newRow("safety backup said nothing")
        << QByteArray() << QByteArray() << QByteArray() << QStringList{"/backup live"}
        << "还原前自动备份当前数据库失败，未进行还原！备份位置：%safety\n 输出错误信息：";
}

// The live database must exist before the safety backup is taken, so its var folder is created
// here.
void TestRestoreWindow::safetyBackupAroundRestore()
{
    QFETCH(QByteArray, backupOutput);
    QFETCH(QByteArray, restoreOutput);
    QFETCH(QByteArray, undoOutput);
    QFETCH(QStringList, steps);
    QFETCH(QString, text);

    QVERIFY(QDir().mkpath(QFileInfo(m_dbPath).absolutePath()));
    QVERIFY(makeFile(m_dbPath));
    const QString folder = m_pDir->filePath(QStringLiteral("usbZKBDCBackup"));
    QVERIFY(QDir().mkpath(folder));
    const QString backup = folder + QStringLiteral("/OrvoCabinet_20260101.db");
    QVERIFY(makeFile(backup));
    const time_t now = QDateTime(QDate(2026, 12, 12), QTime(9, 30, 5)).toSecsSinceEpoch();
    // A frozen clock gives the safety copy a fixed timestamp in its name, placed in the chosen
    // backup's folder.
    ZKBSdk::CClock::SetNowFunction([now]() { return now; });
    const QString safety = folder + QStringLiteral("/还原前自动备份_20261212093005.db");
    RecordingRunner& runner = m_pFakes->runner;
    runner.m_outputs.insert(RecordingRunner::commandLine(m_toolPath, {"/backup", m_dbPath, safety}),
                            backupOutput);
    runner.m_outputs.insert(RecordingRunner::commandLine(m_toolPath, {"/restore", backup, m_dbPath}),
                            restoreOutput);
    runner.m_outputs.insert(RecordingRunner::commandLine(m_toolPath, {"/restore", safety, m_dbPath}),
                            undoOutput);

    m_pWindow = makeWindow();
    selectFile(folder, backup);
    QTest::mouseClick(child<QPushButton>("pushButton_restore"), Qt::LeftButton);
    // The clock is restored right after the click, before any QCOMPARE can return early and leave
    // the frozen function in place.
    ZKBSdk::CClock::SetNowFunction(nullptr);

    QStringList ran;
    for (const RecordingRunner::Call& call : runner.m_calls) {
        QVERIFY(call.bUntilEnd);
        // Classifies each command by its second argument; an unknown path is kept as is, so a
        // mismatch prints the real path.
        const QString from = call.args.value(1) == m_dbPath ? QStringLiteral("live")
                             : call.args.value(1) == backup ? QStringLiteral("chosen")
                             : call.args.value(1) == safety ? QStringLiteral("safety")
                                                            : call.args.value(1);
        ran << call.args.value(0) + QLatin1Char(' ') + from;
    }
    QCOMPARE(ran, steps);
    QCOMPARE(m_pFakes->asker.m_shown.size(), 1);
    text.replace(QStringLiteral("%file"), backup).replace(QStringLiteral("%safety"), safety);
    QCOMPARE(m_pFakes->asker.m_shown.first().text, text);
}

// Each name becomes a real file, and every one must appear as a row. Its restore command must
// carry the name as a single unchanged argument. The list includes a real newline next to a
// literal backslash-n, a tab, 60 CJK characters, outer blanks and "-rf", which looks like an
// option.
void TestRestoreWindow::backupNamesPassedVerbatim()
{
    // Hostile texts that can be file names reach the command as one
    // unchanged argument each.
    const QStringList names = {QStringLiteral("O'Brien"),
                               QStringLiteral("'; DROP TABLE disc_group; --"),
                               QStringLiteral("\" OR \"1\"=\"1"),
                               QStringLiteral("100%_done"),
                               QStringLiteral("a\\'b"),
                               QStringLiteral("光盘柜 '测试' \"双引号\""),
                               QStringLiteral("line1\\nline2"),
                               QStringLiteral("line1\nline2"),
                               QStringLiteral("tab\there"),
                               QStringLiteral("<b>html<\\b>&amp;"),
                               QStringLiteral("😀 emoji"),
                               QString(60, QChar(0x956F)),
                               QStringLiteral(" leading and trailing blanks "),
                               QStringLiteral("%1 %2 %n placeholders"),
                               QStringLiteral("%s %d $(touch pwned) `touch pwned` *"),
                               QStringLiteral("{\"json\": [1, 2]}"),
                               QStringLiteral("-rf")};

    const QString folder = m_pDir->filePath(QStringLiteral("hostile"));
    QVERIFY(QDir().mkpath(folder));
    for (const QString& name : qAsConst(names))
        QVERIFY2(makeFile(folder + QLatin1Char('/') + name), qPrintable(name));

    m_pWindow = makeWindow();
    m_pWindow->allFiles(folder);
    QCOMPARE(child<QTreeWidget>("treeWidget")->topLevelItemCount(), names.size());
    for (const QString& name : qAsConst(names)) {
        const QString path = folder + QLatin1Char('/') + name;
        selectFile(folder, path);
        // The calls are cleared before each click so that first() is this name's command.
        m_pFakes->runner.m_calls.clear();
        QTest::mouseClick(child<QPushButton>("pushButton_restore"), Qt::LeftButton);
        QCOMPARE(m_pFakes->runner.m_calls.size(), 1);
        QCOMPARE(m_pFakes->runner.m_calls.first().args,
                 QStringList({QStringLiteral("/restore"), path, m_dbPath}));
    }
}

// The runner hook runs while the restore is in progress. It records which of the four controls are
// still enabled, then tries to close the window.
void TestRestoreWindow::closeIgnoredWhileRestoring()
{
    const QString folder = m_pDir->filePath(QStringLiteral("backups"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(makeFile(folder + QStringLiteral("/one.db")));
    m_pWindow = makeWindow();
    // The window is shown so that the refused close can be seen as the window staying visible.
    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow.get()));
    selectFile(folder, folder + QStringLiteral("/one.db"));

    // Starts true, so the check below fails if the hook never reached close.
    bool bClosed = true;
    QStringList enabledControls;
    m_pFakes->runner.m_onRun = [&]() {
        for (const char* name : {"lineEdit", "pushButton_path", "treeWidget", "pushButton_restore"}) {
            if (m_pWindow->findChild<QWidget*>(QLatin1String(name))->isEnabled())
                enabledControls << QLatin1String(name);
        }
        bClosed = m_pWindow->close();
    };
    QTest::mouseClick(child<QPushButton>("pushButton_restore"), Qt::LeftButton);

    QCOMPARE(m_pFakes->runner.m_calls.size(), 1);
    QCOMPARE(enabledControls, QStringList());
    QVERIFY(!bClosed);
    QVERIFY(m_pWindow->isVisible());
    // After the run the controls are enabled again.
    QVERIFY(child<QPushButton>("pushButton_restore")->isEnabled());
    QVERIFY(child<QTreeWidget>("treeWidget")->isEnabled());
}

// The real runner has every wait capped at 200 ms, while the script sleeps 1.6 s. The restore can
// only succeed if RunUntilEnd keeps waiting past the start limit.
void TestRestoreWindow::slowRestoreRunsToItsEnd()
{
    // The real runner with its waits cut to 200 ms, and a backup command
    // that needs far longer than that.
    class ShortWaitRunner : public CProcessRunner
    {
    public:
        Result Run(const QString& program, const QStringList& args, int nTimeoutMs) override
        {
            return CProcessRunner::Run(program, args, qMin(nTimeoutMs, 200));
        }
        Result RunUntilEnd(const QString& program, const QStringList& args, int nStartTimeoutMs) override
        {
            return CProcessRunner::RunUntilEnd(program, args, qMin(nStartTimeoutMs, 200));
        }
    } runner;
    CProcessRunner::SetInstance(&runner);

    QFile tool(m_toolPath);
    QVERIFY(tool.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The script prints a progress line, sleeps, then prints the line the result check reads as
    // success.
    tool.write("#!/bin/sh\necho 'checking backup'\nsleep 1.6\necho 'exit: 0'\n");
    tool.close();
    // Owner execute permission lets the script run directly through its shebang line.
    QVERIFY(tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    const QString folder = m_pDir->filePath(QStringLiteral("backups"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(makeFile(folder + QStringLiteral("/big.db")));
    m_pWindow = makeWindow();
    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow.get()));
    selectFile(folder, folder + QStringLiteral("/big.db"));

    // What the operator sees while the command runs, sampled from a timer
    // that can only fire while the window's thread turns events.
    struct Sample
    {
        bool bStatusShown;
        bool bBusyShown;
        bool bRestoreEnabled;
        QString status;
    };
    QList<Sample> samples;
    QTimer sampler;
    // The timer fires every 100 ms, but only while the window's thread handles events. A 1.6 s run
    // gives about 16 ticks, so at least 5 samples prove the event loop kept turning during the
    // wait.
    connect(&sampler, &QTimer::timeout, this, [&]() {
        samples.append(
            {child<QLabel>("label_status")->isVisible(), child<QProgressBar>("progressBar_busy")->isVisible(),
             child<QPushButton>("pushButton_restore")->isEnabled(), child<QLabel>("label_status")->text()});
    });
    sampler.start(100);
    QTest::mouseClick(child<QPushButton>("pushButton_restore"), Qt::LeftButton);
    // The click returns only after the restore and its message are done, so sampling stops exactly
    // at the end.
    sampler.stop();

    QCOMPARE(m_pFakes->asker.m_shown.size(), 1);
    QCOMPARE(m_pFakes->asker.m_shown.first().kind, CDialogAsker::Information);
    QCOMPARE(m_pFakes->asker.m_shown.first().text, QStringLiteral("还原数据库成功！"));

    QVERIFY2(samples.size() >= 5, qPrintable(QString::number(samples.size())));
    QStringList statuses;
    for (const Sample& sample : qAsConst(samples)) {
        QVERIFY(sample.bStatusShown);
        QVERIFY(sample.bBusyShown);
        QVERIFY(!sample.bRestoreEnabled);
        statuses << sample.status;
    }
    // The elapsed time counts on.
    QVERIFY2(statuses.contains(QStringLiteral("正在还原数据库，请勿关闭窗口…… 已用时 0 秒")),
             qPrintable(statuses.join(QLatin1Char('|'))));
    QVERIFY2(statuses.contains(QStringLiteral("正在还原数据库，请勿关闭窗口…… 已用时 1 秒")),
             qPrintable(statuses.join(QLatin1Char('|'))));

    // Once finished, the progress widgets are hidden and restore is enabled again.
    QVERIFY(child<QLabel>("label_status")->isHidden());
    QVERIFY(child<QProgressBar>("progressBar_busy")->isHidden());
    QVERIFY(child<QPushButton>("pushButton_restore")->isEnabled());
}

// QTEST_MAIN creates the application object the widgets need. The moc include is required because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestRestoreWindow)
#include "tst_restore_window.moc"
