#include "sdk/ProcessWait.h"

#include "sdk/Logger.h"

#include <QProcess>
#include <QTimer>

namespace ZKBSdk {

CProcessWait::Result CProcessWait::Run(const QString& program, const QStringList& args, int nStartTimeoutMs,
                                       int nFinishTimeoutMs, QEventLoop::ProcessEventsFlags flags)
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
    QObject::connect(&process, &QProcess::started, &loop, [&]() {
        result.bStarted = true;
        // The finish wait gets its own full time, none at all, or what is
        // left of the start's.
        if (nFinishTimeoutMs >= 0)
            timer.start(nFinishTimeoutMs);
        else if (nFinishTimeoutMs == kNoLimit)
            timer.stop();
    });
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     [&](int, QProcess::ExitStatus) { finish(); });
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

    // Armed before the start so that a start reported at once still
    // replaces the start wait with the finish wait.
    timer.start(nStartTimeoutMs);
    process.start(program, args, QIODevice::ReadWrite);
    // Nothing is ever written to it; an early end of input keeps a reading
    // child from hanging until the time-out.
    process.closeWriteChannel();
    if (!bDone && !(process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart))
        loop.exec(flags);
    timer.stop();

    result.output = process.readAllStandardOutput();
    if (process.state() != QProcess::NotRunning) {
        LOG_WARN << "process did not finish in time, stopping it: " << program;
        process.kill();
        process.waitForFinished(3000);
        result.output += process.readAllStandardOutput();
        return result;
    }
    if (process.error() == QProcess::FailedToStart) {
        LOG_ERROR << "failed to start " << program << "; info:" << process.errorString();
        return result;
    }
    result.bStarted = true;
    result.bFinished = true;
    result.nExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

} // namespace ZKBSdk
