#include "pages/CCommandRunner.h"

#include "sdk/Logger.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace {
CCommandRunner* s_pRunner = nullptr;
}

CCommandRunner::~CCommandRunner() = default;

CCommandRunner::Result CCommandRunner::Run(const QString& program, const QStringList& args, int nTimeoutMs)
{
    Result result;
    QProcess process;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);

    bool bDone = false;
    auto finish = [&]() {
        bDone = true;
        loop.quit();
    };
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     [&](int, QProcess::ExitStatus) { finish(); });
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

    timer.start(nTimeoutMs);
    process.start(program, args, QIODevice::ReadWrite);
    // Nothing is written to it; an early end of input keeps a reading child
    // from waiting for the time-out.
    process.closeWriteChannel();
    if (!bDone && !(process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart))
        loop.exec();
    timer.stop();

    result.output = process.readAllStandardOutput();
    if (process.error() == QProcess::FailedToStart) {
        LOG_ERROR << "failed to start " << program << "; info:" << process.errorString();
        return result;
    }
    result.bStarted = true;
    if (process.state() != QProcess::NotRunning) {
        LOG_WARN << "process did not finish in time, stopping it: " << program;
        process.kill();
        process.waitForFinished(3000);
        result.output += process.readAllStandardOutput();
        return result;
    }
    result.bFinished = true;
    result.nExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

CCommandRunner* CCommandRunner::Instance()
{
    static CCommandRunner s_real;
    return s_pRunner ? s_pRunner : &s_real;
}

void CCommandRunner::SetInstance(CCommandRunner* pRunner)
{
    s_pRunner = pRunner;
}
