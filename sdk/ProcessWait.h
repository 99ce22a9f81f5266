#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QString>
#include <QStringList>

namespace ZKBSdk {

// Runs a program and waits for it in a local event loop woken by the
// process's signals and a timer, so the window keeps painting meanwhile.
// The client's and the restore tool's program runners both wait here.
class CProcessWait
{
public:
    struct Result
    {
        bool bStarted = false;
        bool bFinished = false; // ended within the time allowed
        int nExitCode = -1;     // -1 after a crash
        QByteArray output;      // standard output, as far as it came
    };

    // Limits for the wait after the start (nFinishTimeoutMs).
    static constexpr int kNoLimit = -1;   // as long as the program runs
    static constexpr int kSameLimit = -2; // the start limit covers both

    // Waits up to nStartTimeoutMs for the start, then as nFinishTimeoutMs
    // says: a number of milliseconds from the start, or one of the limits
    // above. A program still running then is killed; what it printed so far
    // is returned. Nothing is written to its input.
    static Result Run(const QString& program, const QStringList& args, int nStartTimeoutMs,
                      int nFinishTimeoutMs, QEventLoop::ProcessEventsFlags flags);
};

} // namespace ZKBSdk
