#pragma once

#include "sdk/ProcessWait.h"

#include <QString>
#include <QStringList>

// Every program the restore tool runs or starts goes through this object.
// The default runs real processes; tests install a recorder instead.
class CProcessRunner
{
public:
    using Result = ZKBSdk::CProcessWait::Result;

    virtual ~CProcessRunner();

    // Runs the program and waits up to nTimeoutMs for it to start and again
    // up to nTimeoutMs for it to finish. The wait turns a local event loop
    // (without user input) so the window keeps painting. A program still
    // running after that is killed; its output so far is returned.
    virtual Result Run(const QString& program, const QStringList& args, int nTimeoutMs);

    // Runs the program and waits up to nStartTimeoutMs for it to start, then
    // as long as it takes to finish: for work that must never be cut off.
    // The local event loop handles user input as well, so the caller
    // disables what must not be used meanwhile; clicks on disabled controls
    // are dropped, not replayed once the program has ended.
    virtual Result RunUntilEnd(const QString& program, const QStringList& args, int nStartTimeoutMs);

    // Starts the program on its own and does not wait for it.
    virtual bool StartDetached(const QString& program, const QStringList& args);

    // The runner in use; SetInstance(nullptr) goes back to the real one.
    // The caller keeps ownership of what it installs.
    static CProcessRunner* Instance();
    static void SetInstance(CProcessRunner* pRunner);
};
