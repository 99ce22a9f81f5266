#pragma once

// What the put-in dialog tests share: a service stand-in with the demo
// database, a client logged in to it, the operator at the cabinet, and
// small helpers to reach and fill the dialog's form.
#include "ServiceProcess.h"

#include "config/GlobalConfig.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class ClientDbFixture;
class QComboBox;
class QDiscGroup;
class QInsertDiscDialog;
class QTableWidget;

namespace InsertKit {

// A named child of the form; the test process ends when there is none.
template <typename T> T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}
QComboBox* groupCombo(QWidget* dlg);
QTableWidget* discTable(QWidget* dlg);
QTableWidget* groupTable(QWidget* dlg);
void click(QWidget* dlg, const char* button);
// Text of a cell, "<none>" without an item.
QString cell(QTableWidget* table, int row, int column);
// What a keyboard or scanner types, one character at a time (QTest's key
// clicks know ASCII only).
void type(QWidget* w, const QString& text);

// Demo templates, in table order.
extern const QStringList kIdentifiers;

// The add-disc requests of a run, refused by a stand-in reply so that the
// batch ends at once.
class CRequestTrap
{
public:
    CRequestTrap();
    ~CRequestTrap();
    CRequestTrap(const CRequestTrap&) = delete;
    CRequestTrap& operator=(const CRequestTrap&) = delete;

    QList<QJsonObject> bodies;
};

class CKit
{
public:
    CKit();
    ~CKit();

    // Starts the stand-in with the demo, logs in as admin, loads the
    // settings, templates and users.
    bool Start(const char* testName);
    void Stop();
    // Puts the settings a test may change back as loaded.
    void RestoreConfig();

    QVariant Scalar(const QString& sql, const QVariantList& values = QVariantList());
    // Runs fn while the operator at the cabinet ends every operation that
    // waits there with statusOf(group id); returns the ids in order.
    QStringList WithOperator(const std::function<int(const QString&)>& statusOf, const std::function<void()>& fn);
    // Types a group name and keyword values (template order) and adds a disc.
    static void AddDisc(QInsertDiscDialog& dlg, const QString& group, const QStringList& values = QStringList());
    // The stored group of that id as the library model lists it (its discs'
    // keywords in template order into *pKeywords), or null. The copy's disc
    // and position pointers went with the model: read its own fields only.
    std::unique_ptr<QDiscGroup> FromLibrary(const QString& id, const QString& name, QStringList* pKeywords);

    CServiceProcess m_svc;

private:
    std::unique_ptr<ClientDbFixture> m_pClientDir;
    bool m_bMerge = false;
    QString m_strPackage;
    QMap<QString, _DiscPacketInfo> m_mapPacket;
};

} // namespace InsertKit
