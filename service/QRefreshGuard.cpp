/*
 * A Run holds the guard's running flag for its scope, or counts a skipped tick.
 */
#include "service/QRefreshGuard.h"

#include "service/DiscCabinetSdk.h"

QRefreshGuard::Run::Run(QRefreshGuard& guard) : m_guard(guard)
{
    // Two waiting requests with one outer wait count as busy; one does not.
    const bool busy = guard.m_bRunning ||
                      (guard.m_bSkipWhileServiceWaits && QDiscCabinetSdk::Instance()->WaitingRequests() > guard.m_nOuterWaits);
    if (busy) {
        ++guard.m_nSkipped;
        return;
    }
    guard.m_bRunning = true;
    m_bStarted = true;
}

QRefreshGuard::Run::~Run()
{
    if (m_bStarted)
        m_guard.m_bRunning = false;
}
