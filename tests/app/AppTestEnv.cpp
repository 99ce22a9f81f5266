/*
 * Helpers that set process-wide state for app tests: log folder, resources, settings and cabinet
 * databases, a free port, and a hook that records and answers message boxes.
 */
#include "AppTestEnv.h"

#include "CabinetDbFixture.h"
#include "ClientDbFixture.h"
#include "config/CabinetDb.h"
#include "config/ClientConfig.h"
#include "pages/QFindDiscWidget.h"
#include "pages/QLendDiscDialog.h"
#include "pages/QRevertDiscDialog.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PathConfig.h"
#include "widgets/QMyMessageBox.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initClientResources()
{
    Q_INIT_RESOURCE(OrvoDCManager);
}

namespace AppTestEnv {

void InitProcess(const char* name)
{
    // Static, so the log folder lives until process exit rather than until this call returns.
    static QTemporaryDir s_logDir;
    ZKBSdk::CPathConfig::SetExecutablePath(ORVO_BIN_DIR "/OrvoDCManager");
    ZKBSdk::CLogger::Instance()->Init(name, s_logDir.path().toStdString(), ZKBSdk::LL_INFO,
                                      ZKBSdk::LOG_PRINT_FILE);
    initClientResources();
}

int FreePort()
{
    QTcpServer server;
    // Port 0 lets the system choose; 0 is returned when listening fails.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const int port = server.serverPort();
    server.close();
    return port;
}

void RestartClientConfig()
{
    CClientConfig::Destroy();
    ClientDbFixture::Restart();
}

std::unique_ptr<QFramelessDialog> MakePickDialog(int mode, QFindDiscWidget*& widget)
{
    // FIND_REVERT gives the return dialog; any other mode gives the lend dialog.
    if (mode == QFindDiscWidget::FIND_REVERT) {
        auto* revert = new QRevertDiscDialog;
        widget = revert->FindWidget();
        return std::unique_ptr<QFramelessDialog>(revert);
    }
    auto* lend = new QLendDiscDialog;
    widget = lend->FindWidget();
    return std::unique_ptr<QFramelessDialog>(lend);
}

void UseCabinetDb(const QString& path)
{
    // Idle connections to the old file are released before the path changes and the pool reopens.
    CabinetDbFixture::ReleaseIdleConnections(DB_CABINET);
    ZKBSdk::CPathConfig::SetCabinetDbPath(path.toStdString());
    CCabinetDb::InitPool();
}

CBoxLog::CBoxLog(int answer)
{
    // The hook captures this, so it is cleared in the destructor before the log goes away.
    QMyMessageBox::SetAnswerHook([this, answer](QMyMessageBox& box) {
        texts << box.Text();
        kinds << box.Kind();
        return answer;
    });
}

CBoxLog::~CBoxLog()
{
    QMyMessageBox::SetAnswerHook(QMyMessageBox::AnswerHook());
}

} // namespace AppTestEnv
