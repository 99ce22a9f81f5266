#pragma once

#include <string>

namespace ZKBSdk {

// The one place that holds the fixed paths and names of the installation.
// The shipped program uses the fixed values; tests point them elsewhere.
class CPathConfig
{
public:
    // Full path of the running executable ("/proc/self/exe").
    static std::string ExecutablePath();
    // Directory of the executable, with its trailing separator.
    static std::string ExecutableDir();

    // "/var/com.brantis.dc/OrvoCabinet.db", the cabinet database.
    static std::string CabinetDbPath();
    // "ZKBDCManager.db", the client settings in the working directory.
    static std::string ClientDbName();
    // "/Version.dat", appended to the executable directory.
    static std::string VersionFileName();
    // "zkblogger.cfg", beside the executable.
    static std::string LoggerConfigName();
    // "/OrvoDBBackup", appended to the executable directory.
    static std::string BackupCommandName();

    // Test seams; an empty value restores the fixed one.
    static void SetExecutablePath(const std::string& path);
    static void SetCabinetDbPath(const std::string& path);
    static void SetClientDbName(const std::string& name);
};

} // namespace ZKBSdk
