/*
 * Holds the fault setting under one mutex and turns it into a decision for each request. Set
 * replaces the setting, bumps a generation counter and wakes all waiters. Decide copies the
 * setting together with the current generation and counts down a limited setting. WaitWhileHanging
 * blocks until the generation moves on or Shutdown is called. Sleep waits on the same condition
 * variable, so Shutdown also cuts delays short.
 */
#include "FaultSwitch.h"

#include "RequestReader.h"

#include <chrono>

namespace {
// Indexed by MODE, so the order here must match the enum.
const char* const kModeNames[] = {"none", "delay", "hang", "drop", "malformed", "error"};
}

bool CFaultSwitch::ParseMode(const QString& strMode, MODE* pMode)
{
    // Scans 0..MODE_ERROR, so the table and the enum must be the same length. On unknown text it
    // returns false and leaves *pMode unchanged.
    for (int i = 0; i <= MODE_ERROR; ++i) {
        if (strMode == QLatin1String(kModeNames[i])) {
            *pMode = static_cast<MODE>(i);
            return true;
        }
    }
    return false;
}

QString CFaultSwitch::ModeName(MODE eMode)
{
    // Has no range check; eMode must be a valid MODE.
    return QLatin1String(kModeNames[eMode]);
}

void CFaultSwitch::Set(const _SETTING& setting)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_setting = setting;
        // The generation changes on every Set, even one with an identical setting, and that is
        // what releases hanging requests.
        ++m_nGeneration;
    }
    m_cv.notify_all();
}

bool CFaultSwitch::SetFromJson(const QJsonObject& obj, QString* pError)
{
    CRequestReader req(obj);
    _SETTING setting;
    // An unknown mode is rejected through the reader, so it shows up in the Ok() check below.
    if (!ParseMode(req.String("mode"), &setting.eMode))
        req.Reject(QStringLiteral("mode: none, delay, hang, drop, malformed or error"));
    // Ranges: delay is 0 to one hour in ms; error_code is 1..1000000 with a default of 99; count
    // is 0..1000000.
    setting.nDelayMs = req.OptInt("delay_ms", 0, 0, 3600 * 1000);
    setting.nErrorCode = req.OptInt("error_code", 99, 1, 1000000);
    setting.strPath = req.OptString("path");
    setting.nCount = req.OptInt("count", 0, 0, 1000000);
    // Nothing is applied unless every field is valid.
    if (!req.Ok()) {
        *pError = req.Error();
        return false;
    }
    Set(setting);
    return true;
}

QJsonObject CFaultSwitch::ToJson()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonObject obj;
    obj.insert(QStringLiteral("mode"), ModeName(m_setting.eMode));
    obj.insert(QStringLiteral("delay_ms"), m_setting.nDelayMs);
    obj.insert(QStringLiteral("error_code"), m_setting.nErrorCode);
    obj.insert(QStringLiteral("path"), m_setting.strPath);
    obj.insert(QStringLiteral("count"), m_setting.nCount);
    return obj;
}

CFaultSwitch::_DECISION CFaultSwitch::Decide(const QString& strPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    _DECISION decision;
    // Mode none, or a path that does not match, gives an empty decision, and such requests do not
    // use up the count.
    if (m_setting.eMode == MODE_NONE || (!m_setting.strPath.isEmpty() && m_setting.strPath != strPath))
        return decision;
    decision.eMode = m_setting.eMode;
    decision.nDelayMs = m_setting.nDelayMs;
    decision.nErrorCode = m_setting.nErrorCode;
    decision.nGeneration = m_nGeneration;
    // With count 3, the third matching request still gets the fault, and then the setting resets
    // to none without changing the generation.
    if (m_setting.nCount > 0 && --m_setting.nCount == 0)
        m_setting = _SETTING();
    return decision;
}

bool CFaultSwitch::WaitWhileHanging(const _DECISION& decision)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The count reset in Decide leaves the generation unchanged, so only Set or Shutdown releases
    // a hung request.
    m_cv.wait(lock, [&] { return m_bShutdown || m_nGeneration != decision.nGeneration; });
    return !m_bShutdown;
}

bool CFaultSwitch::Sleep(int nMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // wait_for returns the predicate's value, so true means shutdown, and that is reported as
    // false.
    return !m_cv.wait_for(lock, std::chrono::milliseconds(nMs), [this] { return m_bShutdown; });
}

void CFaultSwitch::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bShutdown = true;
    }
    m_cv.notify_all();
}
