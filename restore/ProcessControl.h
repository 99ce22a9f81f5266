#pragma once

#include <QString>

// Control of other programs by name, all through CProcessRunner.

// Whether a process of that program runs, by "ps -ef | grep <name>".
// Only a process whose program file is named exactly so counts: the
// search's own shell and grep, longer names and paths that merely contain
// the name do not.
bool CheckProcessRun(const QString& name);
// "systemctl stop <name>", without waiting for the result.
void KillSvcProcess(const QString& name);
// "pkill <name>", waiting for it to finish.
void KillProcess(const QString& name);
// "systemctl start <name>", without waiting for the result.
void StartSvcProcess(const QString& name);
// Starts the program of that name beside this one, on its own, with its
// full path as its only argument.
void StartProcess(const QString& name);
