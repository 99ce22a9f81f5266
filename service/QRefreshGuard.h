#pragma once

// Keeps a periodic refresh (a device query every 5 s, an operation poll
// every 500 ms) from piling up while the service answers slowly.
//
// The service client waits for a reply in a local event loop, so a timer can
// fire while a request is still out. The rule for periodic work:
// - it does not start while its own previous run still waits: that tick is
//   skipped, not queued, and the next tick tries again;
// - it does not start while the service client waits for any other request
//   (unless told otherwise): a request begun inside another one's wait
//   would hold that wait open until it finished, up to the full time-out.
// Commands the operator starts are not guarded; they are never refused.
//
//     void QSettingWidget::sltRefreshDevices()
//     {
//         QRefreshGuard::Run run(m_refreshGuard);
//         if (!run.IsStarted())
//             return;
//         ... requests ...
//     }
class QRefreshGuard
{
public:
    explicit QRefreshGuard(bool bSkipWhileServiceWaits = true)
        : m_bSkipWhileServiceWaits(bSkipWhileServiceWaits)
    {
    }
    QRefreshGuard(const QRefreshGuard&) = delete;
    QRefreshGuard& operator=(const QRefreshGuard&) = delete;

    // One run of the refresh, for the scope it lives in.
    class Run
    {
    public:
        explicit Run(QRefreshGuard& guard);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        bool IsStarted() const { return m_bStarted; }

    private:
        QRefreshGuard& m_guard;
        bool m_bStarted = false;
    };

    // Requests already waiting when the owner began are frames beneath it on
    // the stack: they cannot end before it does, so they do not hold its runs
    // back. Call with WaitingRequests() when the owner starts (a dialog that
    // an operator opened while a refresh still waited, say); 0 counts them all.
    void SetOuterWaits(int nWaits) { m_nOuterWaits = nWaits; }

    bool IsRunning() const { return m_bRunning; }
    // Ticks skipped so far because a run or another request still waited.
    int SkippedCount() const { return m_nSkipped; }

private:
    bool m_bSkipWhileServiceWaits;
    bool m_bRunning = false;
    int m_nSkipped = 0;
    int m_nOuterWaits = 0;
};
