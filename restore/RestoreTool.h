#pragma once

#include <QString>

// Fixed names of the restore tool.
namespace RestoreNames {
inline const char* const kServiceName = "OrvoDCSvc";
inline const char* const kClientName = "OrvoDCManager";
inline const char* const kRestoreArgument = "/restore";
inline const char* const kBackupArgument = "/backup";
// The copy of the live database taken before each restore, in the backup
// folder; its time stamp makes it the newest file listed.
inline const char* const kSafetyBackupPrefix = "还原前自动备份_";
inline const char* const kBackupFolderName = "ZKBDCBackup";
constexpr int kWindowClosedExitCode = 2023;
constexpr int kProcessWaitMs = 30000;
} // namespace RestoreNames

// Directory of the running program, without a trailing separator.
QString ProgramDir();
// The backup command beside the program.
QString BackupCommandPath();

// The start sequence of the tool: offer to stop the service and the client,
// show the restore window, and start both again when it is closed. Needs
// the application object; returns the program's exit status.
int RunRestoreTool();
