#pragma once

#include "sdk/ProcessWait.h"

#include <QString>
#include <QStringList>

// Every program the client runs (the backup command) goes through this
// object, so that tests can put a recorder in its place.
class CCommandRunner
{
public:
    using Result = ZKBSdk::CProcessWait::Result;

    virtual ~CCommandRunner();

    // Runs the program with read-write channels and waits up to nTimeoutMs
    // for its end in a local event loop, so the window keeps painting. The
    // caller disables what must not be used meanwhile (input to disabled
    // controls is dropped, not replayed later). A program still running
    // then is stopped; what it printed so far is returned.
    virtual Result Run(const QString& program, const QStringList& args, int nTimeoutMs);

    // The runner in use; SetInstance(nullptr) goes back to the real one.
    // The caller keeps ownership of what it installs.
    static CCommandRunner* Instance();
    static void SetInstance(CCommandRunner* pRunner);
};
