#pragma once

#include "restore/CDialogAsker.h"
#include "restore/CProcessRunner.h"
#include "restore/CVolumeSource.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>

// Records every process call instead of making it. Run and RunUntilEnd
// answer with the output set for the exact command line (program and
// arguments joined by blanks).
class RecordingRunner : public CProcessRunner
{
public:
    struct Call
    {
        bool bDetached = false;
        QString program;
        QStringList args;
        int nTimeoutMs = 0;
        bool bUntilEnd = false; // waited for without a finish limit
    };

    Result Run(const QString& program, const QStringList& args, int nTimeoutMs) override
    {
        return record({false, program, args, nTimeoutMs, false});
    }

    Result RunUntilEnd(const QString& program, const QStringList& args, int nStartTimeoutMs) override
    {
        return record({false, program, args, nStartTimeoutMs, true});
    }

    bool StartDetached(const QString& program, const QStringList& args) override
    {
        m_calls.append({true, program, args, 0, false});
        return true;
    }

    static QString commandLine(const QString& program, const QStringList& args)
    {
        return (QStringList() << program << args).join(QLatin1Char(' '));
    }

    // "run: ", "run to end: " or "start: " and the command line for every
    // call, in order.
    QStringList log() const
    {
        QStringList lines;
        for (const Call& call : m_calls) {
            const QString kind = call.bDetached   ? QStringLiteral("start: ")
                                 : call.bUntilEnd ? QStringLiteral("run to end: ")
                                                  : QStringLiteral("run: ");
            lines << kind + commandLine(call.program, call.args);
        }
        return lines;
    }

    QList<Call> m_calls;
    QHash<QString, QByteArray> m_outputs;
    QStringList m_notStarting;
    std::function<void()> m_onRun;

private:
    Result record(const Call& call)
    {
        m_calls.append(call);
        if (m_onRun)
            m_onRun();
        Result result;
        const QString key = commandLine(call.program, call.args);
        if (m_notStarting.contains(key))
            return result;
        result.bStarted = true;
        result.bFinished = true;
        result.nExitCode = 0;
        result.output = m_outputs.value(key);
        return result;
    }
};

// Answers every box at once with the next scripted button (Ok when none is
// left) and records what was shown.
class ScriptedAsker : public CDialogAsker
{
public:
    struct Shown
    {
        MessageKind kind;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };

    QMessageBox::StandardButton Message(QWidget*, MessageKind kind, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        m_shown.append({kind, title, text, buttons, defaultButton});
        return m_answers.isEmpty() ? QMessageBox::Ok : m_answers.takeFirst();
    }

    QString ChooseDirectory(QWidget*, const QString& title, const QString& startDir) override
    {
        m_chooserTitles << title;
        m_chooserStarts << startDir;
        return m_nextDirectory;
    }

    QList<Shown> m_shown;
    QList<QMessageBox::StandardButton> m_answers;
    QString m_nextDirectory;
    QStringList m_chooserTitles;
    QStringList m_chooserStarts;
};

class FakeVolumes : public CVolumeSource
{
public:
    QStringList ReadyRoots() const override { return m_roots; }
    QStringList m_roots;
};

// Installs the three fakes for one scope and puts the real ones back.
struct InstalledFakes
{
    InstalledFakes()
    {
        CProcessRunner::SetInstance(&runner);
        CDialogAsker::SetInstance(&asker);
        CVolumeSource::SetInstance(&volumes);
    }
    ~InstalledFakes()
    {
        CProcessRunner::SetInstance(nullptr);
        CDialogAsker::SetInstance(nullptr);
        CVolumeSource::SetInstance(nullptr);
    }
    InstalledFakes(const InstalledFakes&) = delete;
    InstalledFakes& operator=(const InstalledFakes&) = delete;

    RecordingRunner runner;
    ScriptedAsker asker;
    FakeVolumes volumes;
};
