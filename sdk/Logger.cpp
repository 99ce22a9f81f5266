/*
 * Writes leveled log lines to a daily file, to stdout, or to both. On each write it re-reads an
 * optional INI file beside the program that can change the level, output flags and directory. Init
 * derives the name, directory and defaults from the executable path, and updateConfig returns to
 * those defaults when the file is gone. The first write into a new day's file prunes old logs,
 * keeping recent days and dropping oversized files. One mutex guards the settings, and times come
 * from CClock so tests can control them.
 */
#include "sdk/Logger.h"

#include "sdk/Clock.h"
#include "sdk/Directoy.h"
#include "sdk/IniParser.h"
#include "sdk/PathConfig.h"
#include "sdk/StringHelper.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fnmatch.h>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ZKBSdk {

namespace {
// Files of kept days are still deleted above this size.
const off_t kMaxLogFileSize = 104857600; // 100 MiB
const time_t kSecondsPerDay = 86400;

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

int ToInt(const std::string& text)
{
    // Base 10 with no error check, so non-numeric text reads as 0.
    return static_cast<int>(strtol(text.c_str(), nullptr, 10));
}
} // namespace

const char* LoggerLevelName(int level)
{
    switch (level) {
    case LL_TRACE:
        return "TRACE";
    case LL_DEBUG:
        return "DEBUG";
    case LL_INFO:
        return "INFO";
    case LL_WARN:
        return "WARN";
    case LL_ERROR:
        return "ERROR";
    case LL_FATAL:
        return "FATAL";
    default:
        // Unknown levels print as INFO.
        return "INFO";
    }
}

CLogger::CLogger()
{
    Init(std::string(), std::string(), LL_INFO, 7);
}

CLogger::~CLogger() = default;

bool CLogger::Init(const std::string& name, const std::string& dir, LoggerLevel level, int printFlags)
{
    MutexLocker lock(m_lock);
    const std::string exePath = CPathConfig::ExecutablePath();
    // Splits at the last '\\' if any, else at the last '/'. For example, "/opt/app/tool.bin" gives
    // directory "/opt/app/" and name "tool".
    size_t pos = exePath.find_last_of('\\');
    if (pos == std::string::npos)
        pos = exePath.find_last_of('/');
    std::string exeDir;
    std::string exeName;
    if (pos != std::string::npos) {
        exeDir = exePath.substr(0, pos + 1);
        exeName = exePath.substr(pos + 1);
        const size_t dot = exeName.find_last_of('.');
        if (dot != std::string::npos)
            exeName.erase(dot);
    }

    m_strName = name.empty() ? exeName : name;
    m_strDir = dir.empty() ? exeDir + "Log" : dir;
    m_strCfgPath = exeDir + CPathConfig::LoggerConfigName();

    if (!IsDirectory(m_strDir)) {
        // A file already at that path is left alone, and the logs go to a sibling path with '_'
        // appended.
        if (PathExists(m_strDir))
            m_strDir += "_";
        Directoy::MkDir(m_strDir);
    }

    m_nLevel = m_nDefaultLevel = level;
    m_nPrintFlag = m_nDefaultPrintFlag = printFlags;
    m_strDefaultDir = m_strDir;
    // Zero forces the next updateConfig to read the file whatever its time.
    m_lastCfgTime = 0;
    return true;
}

void CLogger::updateConfig()
{
    MutexLocker lock(m_lock);
    struct stat st;
    if (stat(m_strCfgPath.c_str(), &st) != 0) {
        m_strDir = m_strDefaultDir;
        m_nLevel = m_nDefaultLevel;
        m_nPrintFlag = m_nDefaultPrintFlag;
        // A file put back later with the same time must be read again.
        m_lastCfgTime = 0;
        return;
    }
    if (st.st_mtime == m_lastCfgTime)
        return;
    m_lastCfgTime = st.st_mtime;

    IniParser parser;
    parser.SetCommentDelimiters({"#", ";"});
    // A file that fails to parse keeps the current settings. Its time is already recorded, so it
    // is not read again until it changes.
    if (parser.load(m_strCfgPath) != 0)
        return;

    std::string value;
    // Missing keys fall back to the Init defaults rather than keeping values from an earlier read
    // of the file.
    m_nPrintFlag = parser.GetValue("config", "print_flag", &value) == 0 ? ToInt(value) : m_nDefaultPrintFlag;
    m_nLevel = parser.GetValue("config", "log_level", &value) == 0 ? ToInt(value) : m_nDefaultLevel;
    if (parser.GetValue("config", "save_dir", &value) == 0 && !value.empty())
        m_strDir = value;
    else
        m_strDir = m_strDefaultDir;
}

std::string CLogger::DailyFileName(time_t when) const
{
    struct tm t;
    localtime_r(&when, &t);
    return StringHelper::str_format("%s %04d-%02d-%02d.log", m_strName.c_str(), t.tm_year + 1900,
                                    t.tm_mon + 1, t.tm_mday);
}

std::string CLogger::CurrentLogFilePath()
{
    MutexLocker lock(m_lock);
    return m_strDir + "/" + DailyFileName(CClock::Now());
}

void CLogger::WriteLog(LoggerLevel level, const std::string& text)
{
    MutexLocker lock(m_lock);
    updateConfig();
    // Levels below the configured one are dropped, comparing the enum's numeric values.
    if (static_cast<int>(level) < m_nLevel)
        return;

    const time_t now = CClock::Now();
    struct tm t;
    localtime_r(&now, &t);
    std::string line = StringHelper::str_format(
        "%02d:%02d:%02d [%d %d] [%s] ", t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(getpid()),
        static_cast<int>(syscall(SYS_gettid)), LoggerLevelName(level));
    line += text;
    line += "\r\n";

    if (m_nPrintFlag & LOG_PRINT_FILE) {
        const std::string path = m_strDir + "/" + DailyFileName(now);
        // A missing file marks the first line of a new day or directory, so old files are pruned
        // before this one is created.
        if (!PathExists(path))
            CleanLog();
        // The file is opened and closed for each line, so a deleted file is recreated on the next
        // write.
        if (FILE* f = fopen(path.c_str(), "ab")) {
            fwrite(line.data(), 1, line.size(), f);
            fclose(f);
        }
    }
    if (m_nPrintFlag & LOG_PRINT_STDOUT) {
        fwrite(line.data(), 1, line.size(), stdout);
        fflush(stdout);
    }
}

void CLogger::CleanLog()
{
    MutexLocker lock(m_lock);
    const time_t now = CClock::Now();
    std::set<std::string> keep;
    // Steps back whole days of seconds; with 3 kept days, today's name and the two before stay.
    for (int i = 0; i < m_nKeepDays; ++i)
        keep.insert(DailyFileName(now - i * kSecondsPerDay));

    DIR* dir = opendir(m_strDir.c_str());
    if (!dir)
        return;
    const std::string pattern = m_strName + "*.log";
    while (struct dirent* entry = readdir(dir)) {
        const std::string fileName = entry->d_name;
        const std::string fullPath = m_strDir + "/" + fileName;
        if (IsDirectory(fullPath))
            continue;
        // The pattern admits only files starting with the logger name and ending in ".log", and
        // FNM_PERIOD keeps dot-files out.
        if (fnmatch(pattern.c_str(), fileName.c_str(), FNM_PATHNAME | FNM_PERIOD) != 0)
            continue;
        // Names outside the kept days are removed, and kept ones only when larger than 100 MiB.
        bool remove = keep.count(fileName) == 0;
        if (!remove) {
            struct stat st;
            remove = stat(fullPath.c_str(), &st) == 0 && st.st_size > kMaxLogFileSize;
        }
        if (remove)
            ::remove(fullPath.c_str());
    }
    closedir(dir);
}

} // namespace ZKBSdk
