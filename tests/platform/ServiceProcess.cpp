/*
 * Runs the service binary as a child process with its database in the object's directory and port
 * 0, learns the real port from a line on its standard output, and speaks HTTP to it on 127.0.0.1.
 * Post, Get, Call and Login all use the port Start parsed, so Start must succeed first; Restart
 * reuses the extra arguments of the last Start. Each HTTP reply is turned into a transport flag,
 * the HTTP status, the raw body and, when the body is a JSON object, that object.
 */
#include "ServiceProcess.h"

#include <httplib.h>

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QRegularExpression>

#include <signal.h>

CServiceProcess::~CServiceProcess()
{
    Stop();
}

QString CServiceProcess::Program()
{
    return QStringLiteral(ORVO_BIN_DIR "/OrvoDCSvc");
}

QByteArray CServiceProcess::ToJson(const QJsonObject& obj)
{
    return QJsonDocument(obj).toJson(QJsonDocument::Indented);
}

bool CServiceProcess::Start(const QStringList& extraArgs)
{
    if (!m_dir.isValid())
        return false;
    // A new database holds only the seed unless a test asks for the demo
    // ("--new-db", "demo" among the extra arguments, which come later and win).
    QStringList args{QStringLiteral("--exit-with-parent"),
                     QStringLiteral("--port"),
                     QStringLiteral("0"),
                     QStringLiteral("--db"),
                     DbPath(),
                     QStringLiteral("--new-db"),
                     QStringLiteral("minimal")};
    args << extraArgs;
    // Kept so Restart can pass the same arguments again.
    m_listExtraArgs = extraArgs;
    // Separate channels keep error output out of the port scan; it is read only for the warning.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(Program(), args);
    if (!m_process.waitForStarted(5000))
        return false;
    // A line names the port it listens on; a demo database is filled first.
    QByteArray out;
    // One 30-second budget covers all reads, and each wait gets only the time left, since a demo
    // database is filled before the line appears.
    QDeadlineTimer deadline(30000);
    while (!out.contains("listening on") && !deadline.hasExpired()) {
        // A wait that ends with no new data, on timeout or exit, stops the scan early.
        if (!m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        out += m_process.readAllStandardOutput();
    }
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("listening on http://[^:]+:(\\d+)")).match(QString::fromUtf8(out));
    m_nPort = match.hasMatch() ? match.captured(1).toInt() : 0;
    if (m_nPort == 0) {
        qWarning("OrvoDCSvc did not start: %s %s", out.constData(),
                 m_process.readAllStandardError().constData());
        // Stops a child that started but never named its port, so it does not linger.
        Stop();
        return false;
    }
    return true;
}

bool CServiceProcess::Restart()
{
    Stop();
    return Start(m_listExtraArgs);
}

void CServiceProcess::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM to our own child, the way a service manager stops it.
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

namespace {

CServiceProcess::_REPLY ToReply(const httplib::Result& result)
{
    CServiceProcess::_REPLY reply;
    // A request that got no response returns the default-constructed reply untouched.
    if (!result)
        return reply;
    reply.bTransportOk = true;
    reply.nHttpStatus = result->status;
    reply.body = QByteArray::fromStdString(result->body);
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    // A body that is not a JSON object leaves obj as constructed, though the raw body is still
    // kept.
    if (doc.isObject())
        reply.obj = doc.object();
    return reply;
}

} // namespace

CServiceProcess::_REPLY CServiceProcess::Post(const QString& path, const QByteArray& body,
                                              int nTimeoutMs) const
{
    // Each request builds its own client, so no connection is reused between calls.
    httplib::Client client("127.0.0.1", m_nPort);
    client.set_read_timeout(std::chrono::milliseconds(nTimeoutMs));
    client.set_connection_timeout(std::chrono::milliseconds(nTimeoutMs));
    return ToReply(client.Post(path.toStdString(), body.toStdString(), "application/raw"));
}

CServiceProcess::_REPLY CServiceProcess::Get(const QString& path) const
{
    httplib::Client client("127.0.0.1", m_nPort);
    // Get sets a 10-second read timeout and no connection timeout.
    client.set_read_timeout(std::chrono::seconds(10));
    return ToReply(client.Get(path.toStdString()));
}

QJsonObject CServiceProcess::Call(const QString& path, const QJsonObject& body) const
{
    // Uses Post's default timeout and keeps only the object, so a transport failure and a
    // non-object body look alike to callers.
    return Post(path, ToJson(body)).obj;
}

QString CServiceProcess::Login(const QString& user, const QString& password) const
{
    const QJsonObject reply = Call(QStringLiteral("/dc-api/login"), {{QStringLiteral("user_name"), user},
                                                                     {QStringLiteral("password"), password}});
    // A reply without error_code reads as -1, so only an explicit 0 yields the token; otherwise
    // the result is an empty string.
    return reply.value(QStringLiteral("error_code")).toInt(-1) == 0
               ? reply.value(QStringLiteral("token")).toString()
               : QString();
}
