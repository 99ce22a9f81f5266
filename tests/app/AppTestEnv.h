#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QFindDiscWidget;
class QFramelessDialog;

// Helpers shared by the tests of the application shell.
namespace AppTestEnv {

// Once per test process: log into a temporary folder, register the
// embedded resources, and take the version data and logger settings
// beside the built client.
void InitProcess(const char* name);

// A TCP port on 127.0.0.1 that nobody listens on right now.
int FreePort();

// Makes the next use of the client configuration read the settings
// database of the current working directory afresh, as a new start would.
void RestartClientConfig();

// Points the cabinet database path and pool 2 at a file.
void UseCabinetDb(const QString& path);

// The take-out (mode 2) or return (mode 3) dialog; widget is set to the
// pick list it hosts.
std::unique_ptr<QFramelessDialog> MakePickDialog(int mode, QFindDiscWidget*& widget);

// Records every message box shown while it lives and answers it.
class CBoxLog
{
public:
    explicit CBoxLog(int answer = 1);
    ~CBoxLog();
    CBoxLog(const CBoxLog&) = delete;
    CBoxLog& operator=(const CBoxLog&) = delete;

    QStringList texts;
    QList<int> kinds;
};

} // namespace AppTestEnv
