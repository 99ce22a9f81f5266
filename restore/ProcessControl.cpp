#include "restore/ProcessControl.h"

#include "restore/CProcessRunner.h"
#include "restore/RestoreTool.h"
#include "sdk/Logger.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// A plain program name goes into the pipeline as it is; anything else is
// quoted so the shell takes it as one literal word and grep not as an option.
QString GrepArgument(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.][A-Za-z0-9_.+-]*$"));
    if (plain.match(name).hasMatch())
        return name;
    QString quoted = name;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QStringLiteral("-e '") + quoted + QLatin1Char('\'');
}

// The command column of one "ps -ef" line: everything after the seven
// leading columns (UID PID PPID C STIME TTY TIME).
bool CommandColumn(const QString& line, QString& command)
{
    static const QRegularExpression columns(QStringLiteral("^\\s*(?:\\S+\\s+){7}(\\S.*)$"));
    const QRegularExpressionMatch match = columns.match(line);
    if (!match.hasMatch())
        return false;
    command = match.captured(1).trimmed();
    return true;
}

bool IsProcessOf(const QString& command, const QString& name)
{
    QString program = command.section(QLatin1Char(' '), 0, 0);
    program = program.section(QLatin1Char('/'), -1);
    return program == name;
}

} // namespace

bool CheckProcessRun(const QString& name)
{
    if (name.isEmpty()) {
        LOG_ERROR << "no process name given";
        return false;
    }
    const QString grepArgs = GrepArgument(name);
    const QString pipeline = QStringLiteral("ps -ef | grep %1").arg(grepArgs);
    const CProcessRunner::Result result = CProcessRunner::Instance()->Run(
        QStringLiteral("bash"), {QStringLiteral("-c"), pipeline}, RestoreNames::kProcessWaitMs);
    const QString output = QString::fromLocal8Bit(result.output);
    LOG_DEBUG << output;

    // The lines of this search itself.
    const QString ownShell = QStringLiteral("bash -c ") + pipeline;
    const QString ownGrep = QStringLiteral("grep ") + grepArgs;

    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        QString command;
        if (!CommandColumn(line, command))
            continue;
        if (command == ownShell || command == ownGrep)
            continue;
        if (IsProcessOf(command, name))
            return true;
    }
    return false;
}

void KillSvcProcess(const QString& name)
{
    if (name.isEmpty())
        return;
    CProcessRunner::Instance()->StartDetached(QStringLiteral("systemctl"), {QStringLiteral("stop"), name});
}

void KillProcess(const QString& name)
{
    // pkill with an empty pattern would match every process.
    if (name.isEmpty())
        return;
    CProcessRunner::Instance()->Run(QStringLiteral("pkill"), {name}, RestoreNames::kProcessWaitMs);
}

void StartSvcProcess(const QString& name)
{
    if (name.isEmpty())
        return;
    CProcessRunner::Instance()->StartDetached(QStringLiteral("systemctl"), {QStringLiteral("start"), name});
}

void StartProcess(const QString& name)
{
    if (name.isEmpty())
        return;
    const QString program = ProgramDir() + QLatin1Char('/') + name;
    CProcessRunner::Instance()->StartDetached(program, {program});
}
