// Shows one of the small windows with the client's look, for a screenshot
// under Xvfb:
//
//   orvo_window_shot --window about         the About dialog
//   orvo_window_shot --window loading       the start-up loading dialog
//                                           while it connects the database
//   orvo_window_shot --window user-editor   the account editor, adding an
//                                           operator with the fields typed
//   orvo_window_shot --window restore       the restore tool's window on a
//                                           volume with three backups
//   orvo_window_shot --window login-again   the login dialog after the
//                                           service forgot the login
//
// Prints "ready" once the window shows, then waits for a line (or the end)
// of standard input before it ends; take the screenshot in between. Run it
// from a scratch folder: settings and the scratch volume are made there.
#include "AppTestEnv.h"

#include "app/QAbortDlg.h"
#include "app/QLoginDialog.h"
#include "app/QWorkProgressDialog.h"
#include "pages/QEditUserDialog.h"
#include "restore/CDBBackupRestore.h"
#include "restore/CVolumeSource.h"
#include "restore/RestoreTool.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// The start-up's first step, held until the picture is taken.
class CHeldLoad : public QThread
{
    Q_OBJECT
public:
    QSemaphore m_release;

signals:
    void sigUpdateProgress(int nPercent);
    void sigInsertLog(int nLevel, QString strText);
    void sigFinishWork(int nCode, QString strMessage);

protected:
    void run() override
    {
        emit sigInsertLog(0, QStringLiteral("连接数据库中..."));
        m_release.acquire();
        emit sigFinishWork(0, QString());
    }
};

// One volume, the scratch folder, ready.
class CScratchVolume : public CVolumeSource
{
public:
    explicit CScratchVolume(QString root) : m_strRoot(std::move(root)) {}
    QStringList ReadyRoots() const override { return {m_strRoot}; }

private:
    QString m_strRoot;
};

// Backups as the settings dialog and the restore tool name them, a day apart.
void MakeBackups(const QString& folder)
{
    QDir().mkpath(folder);
    const QDateTime newest = QDateTime::currentDateTime().addSecs(-3600);
    const QStringList prefixes = {QStringLiteral("手动备份_"), QStringLiteral("还原前自动备份_"),
                                  QStringLiteral("手动备份_")};
    for (int i = 0; i < prefixes.size(); ++i) {
        const QDateTime when = newest.addDays(-i * 7);
        QFile file(folder + QLatin1Char('/') + prefixes[i] +
                   when.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".db"));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray(4096, '\0'));
            file.flush(); // a later flush would stamp the file with now
            file.setFileTime(when, QFileDevice::FileModificationTime);
            file.setFileTime(when, QFileDevice::FileBirthTime);
        }
    }
}

void SayReady()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QString strWindow;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--window"))
            strWindow = QString::fromLocal8Bit(argv[i + 1]);
    }

    QApplication app(argc, argv);
    AppTestEnv::InitProcess("orvo_window_shot");
    QFile skin(QStringLiteral(":/Skin/skin.qss"));
    if (skin.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromLatin1(skin.readAll()));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QApplication::quit);

    std::unique_ptr<QWidget> window;
    CHeldLoad load;
    std::unique_ptr<CScratchVolume> volume;
    if (strWindow == QLatin1String("about")) {
        window.reset(new QAbortDlg);
    } else if (strWindow == QLatin1String("loading")) {
        auto* dialog = new QWorkProgressDialog(PROGRESS_WORK_LOAD, &load);
        dialog->SetBusyMode();
        window.reset(dialog);
    } else if (strWindow == QLatin1String("user-editor")) {
        auto* dialog = new QEditUserDialog(nullptr);
        dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_User"))->setText(QStringLiteral("zhangwei"));
        for (const char* name : {"lineEdit_Password", "lineEdit_Password2"})
            dialog->findChild<QLineEdit*>(QLatin1String(name))->setText(QStringLiteral("Archive-2026"));
        window.reset(dialog);
    } else if (strWindow == QLatin1String("restore")) {
        const QString root = QDir::currentPath() + QStringLiteral("/volume/");
        MakeBackups(CDBBackupRestore::backupFolderOf(root));
        volume = std::make_unique<CScratchVolume>(root);
        CVolumeSource::SetInstance(volume.get());
        window.reset(new CDBBackupRestore);
        window->resize(900, 400); // the whole path and time columns
    } else if (strWindow == QLatin1String("login-again")) {
        auto* dialog = new QLoginDialog;
        dialog->SetExpiredAccount(QStringLiteral("operator"));
        window.reset(dialog);
    } else {
        std::fputs("usage: orvo_window_shot --window about|loading|user-editor|restore|login-again\n", stderr);
        return 2;
    }
    window->show();
    QTimer::singleShot(500, window.get(), &SayReady);
    const int nResult = app.exec();

    load.m_release.release();
    load.wait();
    window.reset();
    CVolumeSource::SetInstance(nullptr);
    return nResult;
}

#include "WindowShot.moc"
