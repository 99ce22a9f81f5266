/*
 * Sends the restore tool's process runs through one replaceable object. Instance gives the
 * installed runner, or else a built-in default whose methods hand off to the SDK process wait or
 * to QProcess.
 */
#include "restore/CProcessRunner.h"

#include "sdk/Logger.h"

#include <QProcess>

namespace {
CProcessRunner* s_pRunner = nullptr;
}

CProcessRunner::~CProcessRunner() = default;

CProcessRunner::Result CProcessRunner::Run(const QString& program, const QStringList& args, int nTimeoutMs)
{
    return ZKBSdk::CProcessWait::Run(program, args, nTimeoutMs, nTimeoutMs, QEventLoop::ExcludeUserInputEvents);
}

CProcessRunner::Result CProcessRunner::RunUntilEnd(const QString& program, const QStringList& args,
                                                   int nStartTimeoutMs)
{
    // Only the start wait is bounded here; the finish wait gets the SDK's no-limit value.
    return ZKBSdk::CProcessWait::Run(program, args, nStartTimeoutMs, ZKBSdk::CProcessWait::kNoLimit,
                                     QEventLoop::AllEvents);
}

bool CProcessRunner::StartDetached(const QString& program, const QStringList& args)
{
    const bool bOk = QProcess::startDetached(program, args);
    // A failed detached start is logged here, and the caller only receives false.
    if (!bOk)
        LOG_ERROR << "failed to start " << program;
    return bOk;
}

CProcessRunner* CProcessRunner::Instance()
{
    static CProcessRunner s_real;
    // An installed runner takes precedence; the default is built on the first call and lives until
    // exit.
    return s_pRunner ? s_pRunner : &s_real;
}

void CProcessRunner::SetInstance(CProcessRunner* pRunner)
{
    s_pRunner = pRunner;
}
