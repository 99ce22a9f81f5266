#pragma once

#include "sdk/LoggerLevel.h"
#include "sdk/LoggerStreamA.h"
#include "sdk/Mutex.h"
#include "sdk/Singleton.h"

#include <ctime>
#include <string>

namespace ZKBSdk {

// Print flag bits.
enum LoggerPrintFlag
{
    LOG_PRINT_FILE = 1,
    LOG_PRINT_STDOUT = 2,
};

// The diagnostic channel: daily files beside the executable, optionally
// standard output, settings reloaded live from "zkblogger.cfg".
class CLogger : public CSingleton<CLogger>
{
public:
    CLogger();
    ~CLogger() override;

    bool Init(const std::string& name, const std::string& dir, LoggerLevel level, int printFlags);
    void updateConfig();
    void WriteLog(LoggerLevel level, const std::string& text);
    void CleanLog();

    // Full path of today's daily file.
    std::string CurrentLogFilePath();

    std::string Directory() const { return m_strDir; }
    std::string Name() const { return m_strName; }
    int Threshold() const { return m_nLevel; }
    int PrintFlags() const { return m_nPrintFlag; }
    std::string ConfigPath() const { return m_strCfgPath; }

private:
    std::string DailyFileName(time_t when) const;

    Mutex m_lock;
    std::string m_strDir;
    std::string m_strDefaultDir;
    std::string m_strName;
    int m_nLevel = LL_INFO;
    int m_nPrintFlag = 7;
    int m_nDefaultLevel = LL_INFO;
    int m_nDefaultPrintFlag = 7;
    int m_nKeepDays = 30;
    std::string m_strCfgPath;
    time_t m_lastCfgTime = 0;
};

} // namespace ZKBSdk

// Opens one record whose text starts with "[<signature> (<line>)] ".
#define ZKB_LOG(level) ZKB_LOG_AT(level, __PRETTY_FUNCTION__, __LINE__)
// The same for a record written by a helper on behalf of its caller.
#define ZKB_LOG_AT(level, signature, line)                                                                   \
    ZKBSdk::CLoggerStreamA(level) << "[" << (signature) << " (" << (line) << ")] "
#define LOG_TRACE ZKB_LOG(ZKBSdk::LL_TRACE)
#define LOG_DEBUG ZKB_LOG(ZKBSdk::LL_DEBUG)
#define LOG_INFO ZKB_LOG(ZKBSdk::LL_INFO)
#define LOG_WARN ZKB_LOG(ZKBSdk::LL_WARN)
#define LOG_ERROR ZKB_LOG(ZKBSdk::LL_ERROR)
#define LOG_FATAL ZKB_LOG(ZKBSdk::LL_FATAL)
