/*
 * Resolves the installation's paths and names, each either a fixed constant or a runtime override
 * held in one process-wide struct. Setters store a string under that struct's mutex, and getters
 * read it under the same mutex, falling back to the constant when the stored value is empty. The
 * executable path falls back to the /proc/self/exe link instead, and the executable directory is
 * cut from that path.
 */
#include "sdk/PathConfig.h"

#include "sdk/Mutex.h"

#include <unistd.h>
#include <vector>

namespace ZKBSdk {

namespace {
const char kCabinetDbPath[] = "/var/com.brantis.dc/OrvoCabinet.db";
const char kClientDbName[] = "ZKBDCManager.db";
const char kVersionFileName[] = "/Version.dat";
const char kLoggerConfigName[] = "zkblogger.cfg";
const char kBackupCommandName[] = "/OrvoDBBackup";

struct Overrides
{
    Mutex lock;
    std::string executablePath;
    std::string cabinetDbPath;
    std::string clientDbName;
};

// Function-local static: built on first use, so a caller running during static initialization
// still finds it constructed.
Overrides& overrides()
{
    static Overrides s_overrides;
    return s_overrides;
}

// field is a member pointer, so one function serves every overridable string; a copy is returned
// so the lock is released before the caller uses it.
std::string Get(std::string Overrides::*field, const char* fallback)
{
    Overrides& o = overrides();
    MutexLocker lock(o.lock);
    const std::string& v = o.*field;
    return v.empty() ? std::string(fallback) : v;
}

void Set(std::string Overrides::*field, const std::string& value)
{
    Overrides& o = overrides();
    MutexLocker lock(o.lock);
    o.*field = value;
}

std::string ReadSelfExe()
{
    // Double the buffer until the link fits.
    std::vector<char> buffer(1024);
    for (;;) {
        // readlink adds no terminating NUL and fills at most the buffer, so a result equal to its
        // size may be cut off. For example, a 1500-byte path returns 1024, the buffer grows to
        // 2048, and the next call returns 1500.
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}
} // namespace

std::string CPathConfig::ExecutablePath()
{
    {
        Overrides& o = overrides();
        // Held only for this block, so the link below is read without the lock.
        MutexLocker lock(o.lock);
        if (!o.executablePath.empty())
            return o.executablePath;
    }
    return ReadSelfExe();
}

std::string CPathConfig::ExecutableDir()
{
    const std::string path = ExecutablePath();
    // Backslash is searched first, then slash, and the result keeps the separator: "/opt/app/run"
    // gives "/opt/app/". A path with neither separator, including the empty one from a failed
    // read, gives an empty string.
    size_t pos = path.find_last_of('\\');
    if (pos == std::string::npos)
        pos = path.find_last_of('/');
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string CPathConfig::CabinetDbPath()
{
    return Get(&Overrides::cabinetDbPath, kCabinetDbPath);
}
std::string CPathConfig::ClientDbName()
{
    return Get(&Overrides::clientDbName, kClientDbName);
}
std::string CPathConfig::VersionFileName()
{
    return kVersionFileName;
}
std::string CPathConfig::LoggerConfigName()
{
    return kLoggerConfigName;
}
std::string CPathConfig::BackupCommandName()
{
    return kBackupCommandName;
}

void CPathConfig::SetExecutablePath(const std::string& path)
{
    Set(&Overrides::executablePath, path);
}
void CPathConfig::SetCabinetDbPath(const std::string& path)
{
    Set(&Overrides::cabinetDbPath, path);
}
void CPathConfig::SetClientDbName(const std::string& name)
{
    Set(&Overrides::clientDbName, name);
}

} // namespace ZKBSdk
