#pragma once

#include <QJsonObject>
#include <QString>

#include <condition_variable>
#include <mutex>

// Misbehaviour of the service on demand, for tests of the client: answer
// late, never answer, drop the connection, answer with broken JSON or with
// a chosen error code. Applies to "/dc-api/" requests, optionally to one
// path only and to a limited number of requests.
class CFaultSwitch
{
public:
    enum MODE
    {
        MODE_NONE,
        MODE_DELAY,
        MODE_HANG,
        MODE_DROP,
        MODE_MALFORMED,
        MODE_ERROR
    };

    struct _SETTING
    {
        MODE eMode = MODE_NONE;
        int nDelayMs = 0;
        int nErrorCode = 99;
        QString strPath; // empty: every path
        int nCount = 0;  // requests still to affect; 0: until changed
    };

    // What to do with one request, decided when it arrives.
    struct _DECISION
    {
        MODE eMode = MODE_NONE;
        int nDelayMs = 0;
        int nErrorCode = 0;
        unsigned nGeneration = 0; // setting in force when decided
    };

    static bool ParseMode(const QString& strMode, MODE* pMode);
    static QString ModeName(MODE eMode);

    void Set(const _SETTING& setting);
    // Reads {"mode", "delay_ms", "error_code", "path", "count"}; false with a reason on bad input.
    bool SetFromJson(const QJsonObject& obj, QString* pError);
    QJsonObject ToJson();
    _DECISION Decide(const QString& strPath);

    // Blocks a request that is never to be answered; returns once the
    // setting was changed again (true: answer now) or the service stops (false).
    bool WaitWhileHanging(const _DECISION& decision);
    // Sleeps for a late answer; false when the service stops meanwhile.
    bool Sleep(int nMs);
    void Shutdown();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    _SETTING m_setting;
    unsigned m_nGeneration = 0;
    bool m_bShutdown = false;
};
