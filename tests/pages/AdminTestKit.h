#pragma once

// Helpers of the administration tests: scripted message boxes, a stand-in
// network for the service client, driving modal dialogs, version switches.
#include "app/VersionData.h"
#include "service/DiscCabinetSdk.h"
#include "widgets/QMyMessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace AdminTestKit {

// Records every message box while it lives; answers from the list, then
// with the default.
class CBoxScript
{
public:
    explicit CBoxScript(int nDefault = 1, QList<int> answers = {}) : m_answers(std::move(answers))
    {
        QMyMessageBox::SetAnswerHook([this, nDefault](QMyMessageBox& box) {
            texts << box.Text();
            kinds << box.Kind();
            return m_answers.isEmpty() ? nDefault : m_answers.takeFirst();
        });
    }
    ~CBoxScript() { QMyMessageBox::SetAnswerHook(QMyMessageBox::AnswerHook()); }
    CBoxScript(const CBoxScript&) = delete;
    CBoxScript& operator=(const CBoxScript&) = delete;

    QStringList texts;
    QList<int> kinds;

private:
    QList<int> m_answers;
};

// Answers the service client's requests with canned replies by path (an
// unknown path gets an empty reply, as an unreachable service) and
// records what was sent. onPost runs inside the request's wait.
class CFakeService
{
public:
    CFakeService()
    {
        QDiscCabinetSdk::Instance()->SetPostFunction([this](const QString& path, const QString& body) {
            requests.append({path, QJsonDocument::fromJson(body.toUtf8()).object()});
            if (onPost)
                onPost(path);
            return replies.value(path);
        });
    }
    ~CFakeService() { QDiscCabinetSdk::Instance()->SetPostFunction(QDiscCabinetSdk::PostFunction()); }
    CFakeService(const CFakeService&) = delete;
    CFakeService& operator=(const CFakeService&) = delete;

    void reply(const QString& path, const QJsonObject& obj)
    {
        replies.insert(path, QString::fromUtf8(QJsonDocument(obj).toJson()));
    }
    int count(const QString& path) const
    {
        int n = 0;
        for (const auto& r : requests)
            n += r.first == path ? 1 : 0;
        return n;
    }
    QJsonObject last(const QString& path) const
    {
        for (int i = requests.size() - 1; i >= 0; --i) {
            if (requests.at(i).first == path)
                return requests.at(i).second;
        }
        return QJsonObject();
    }

    QMap<QString, QString> replies;
    QList<QPair<QString, QJsonObject>> requests;
    std::function<void(const QString&)> onPost;
};

// The visible dialog of type T, or null.
template <typename T> T* VisibleDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dlg = qobject_cast<T*>(w); dlg && dlg->isVisible())
            return dlg;
    }
    return nullptr;
}

// Runs fn once on the next dialog of type T that shows (while a modal
// dialog runs its own loop). The dialog must end itself or be ended by fn.
template <typename T> void OnNextDialog(std::function<void(T*)> fn)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, fn]() {
        if (T* dlg = VisibleDialog<T>()) {
            timer->stop();
            timer->deleteLater();
            fn(dlg);
        }
    });
    timer->start(10);
}

// Rejects every dialog that shows while it lives and names their classes
// (dialogs open already are left alone).
class CDialogWatch
{
public:
    CDialogWatch()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible())
                m_before.append(w);
        }
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (m_before.contains(w))
                    continue;
                if (auto* dlg = qobject_cast<QDialog*>(w); dlg && dlg->isVisible()) {
                    opened << QString::fromLatin1(dlg->metaObject()->className());
                    dlg->reject();
                }
            }
        });
        m_timer.start(10);
    }

    QStringList opened;

private:
    QList<QPointer<QWidget>> m_before;
    QTimer m_timer;
};

// Makes the process-wide version data those of a "Version.dat" with the
// two switches; Reset() goes back to the file beside the program.
class CVersionSwitches
{
public:
    CVersionSwitches(bool bComEnable, bool bCabinetSet)
    {
        QFile file(m_dir.path() + QStringLiteral("/Version.dat"));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QStringLiteral("[Version]\nComEnable=%1\nCabinetSet=%2\n")
                           .arg(bComEnable ? 1 : 0)
                           .arg(bCabinetSet ? 1 : 0)
                           .toUtf8());
        }
        file.close();
        CVersionData::Instance() = CVersionData(m_dir.path());
        CVersionData::Instance().Init();
    }
    ~CVersionSwitches() { CVersionData::Instance() = CVersionData(); }
    CVersionSwitches(const CVersionSwitches&) = delete;
    CVersionSwitches& operator=(const CVersionSwitches&) = delete;

private:
    QTemporaryDir m_dir;
};

inline QJsonObject Obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace AdminTestKit
