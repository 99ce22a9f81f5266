/*
 * Finds the program's directory and backup command, and drives the restore tool's start sequence:
 * ask to stop the running service and client, run the restore window's event loop, and restart
 * both only when the loop ends with the window's closing code.
 */
#include "restore/RestoreTool.h"

#include "restore/CDBBackupRestore.h"
#include "restore/CDialogAsker.h"
#include "restore/ProcessControl.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"

#include <QApplication>

QString ProgramDir()
{
    QString dir = QString::fromStdString(ZKBSdk::CPathConfig::ExecutableDir());
    // Drops one trailing '/', but leaves a lone "/" whole so the root directory stays a valid
    // path.
    if (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString BackupCommandPath()
{
    return ProgramDir() + QString::fromStdString(ZKBSdk::CPathConfig::BackupCommandName());
}

int RunRestoreTool()
{
    using namespace RestoreNames;
    LOG_INFO << "START >>>>>>";
    const QString service = QLatin1String(kServiceName);
    const QString client = QLatin1String(kClientName);

    const bool bServiceRuns = CheckProcessRun(service);
    const bool bClientRuns = CheckProcessRun(client);
    if (bServiceRuns || bClientRuns) {
        const QMessageBox::StandardButton answer =
            CDialogAsker::Instance()->Message(nullptr, CDialogAsker::Information, QStringLiteral("提示"),
                                              QStringLiteral("光盘柜服务正在运行中，是否立即停止程序？"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        // Any answer but Yes leaves both programs running and ends the tool with status 0.
        if (answer != QMessageBox::Yes) {
            LOG_INFO << "the operator kept the service running";
            return 0;
        }
        KillSvcProcess(service);
        KillProcess(client);
    }

    // The loop ends through the window's close and its exit code alone,
    // not through the last-window rule as well.
    QApplication::setQuitOnLastWindowClosed(false);
    int nResult = 0;
    {
        // The window lives in its own block, so it is destroyed before the service and client are
        // started again.
        CDBBackupRestore window;
        window.show();
        nResult = QApplication::exec();
    }
    LOG_INFO << "event loop ended with " << nResult;
    // Any other loop result leaves both programs stopped.
    if (nResult == kWindowClosedExitCode) {
        StartSvcProcess(service);
        StartProcess(client);
    }
    return 0;
}
