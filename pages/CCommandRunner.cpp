/*
 * Forwards each program run to the SDK process wait with all events processed, and serves the
 * installed replacement runner when there is one, otherwise a function-local real runner.
 */
#include "pages/CCommandRunner.h"

namespace {
CCommandRunner* s_pRunner = nullptr;
}

CCommandRunner::~CCommandRunner() = default;

CCommandRunner::Result CCommandRunner::Run(const QString& program, const QStringList& args, int nTimeoutMs)
{
    return ZKBSdk::CProcessWait::Run(program, args, nTimeoutMs, ZKBSdk::CProcessWait::kSameLimit,
                                     QEventLoop::AllEvents);
}

CCommandRunner* CCommandRunner::Instance()
{
    static CCommandRunner s_real;
    // The real runner is built on first use and lives until the program ends.
    return s_pRunner ? s_pRunner : &s_real;
}

void CCommandRunner::SetInstance(CCommandRunner* pRunner)
{
    s_pRunner = pRunner;
}
