#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

// A running OrvoDCSvc for one test: started on a free port with a fresh
// database in a temporary folder (the minimal seed unless the test passes
// "--new-db demo"), ended by its process id.
class CServiceProcess
{
public:
    struct _REPLY
    {
        bool bTransportOk = false; // an HTTP answer arrived in full
        int nHttpStatus = 0;
        QByteArray body;
        QJsonObject obj; // the body parsed, empty when it is no JSON object
    };

    CServiceProcess() = default;
    ~CServiceProcess();

    // Starts the service with extra arguments (e.g. "--complete-after", "0").
    bool Start(const QStringList& extraArgs = QStringList());
    void Stop();
    // Stops the service and starts it again on the same database.
    bool Restart();

    QString DbPath() const { return m_dir.path() + QStringLiteral("/cabinet.db"); }
    QString DirPath() const { return m_dir.path(); }
    int Port() const { return m_nPort; }
    qint64 Pid() const { return m_process.processId(); }

    _REPLY Post(const QString& path, const QByteArray& body, int nTimeoutMs = 10000) const;
    _REPLY Get(const QString& path) const;
    // Posts an object and returns the reply object (empty on any failure).
    QJsonObject Call(const QString& path, const QJsonObject& body) const;
    // Logs in and returns the token (empty on failure).
    QString Login(const QString& user = QStringLiteral("admin"),
                  const QString& password = QStringLiteral("admin")) const;

    static QString Program();
    static QByteArray ToJson(const QJsonObject& obj);

private:
    QTemporaryDir m_dir;
    mutable QProcess m_process;
    QStringList m_listExtraArgs;
    int m_nPort = 0;
};
