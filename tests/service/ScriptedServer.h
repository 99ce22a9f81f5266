#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A tiny HTTP server on 127.0.0.1 for the tests: answers each request by a
// script chosen by its path (or the default script) and records what came in.
class ScriptedServer : public QObject
{
    Q_OBJECT
public:
    enum Action
    {
        Answer, // send status and body
        Silent, // keep the connection open and never answer
        Close,  // close the connection without a word
        Raw,    // send the body bytes as they are, then close
    };
    struct Script
    {
        Action action = Answer;
        int status = 200;
        QByteArray body;
    };
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit ScriptedServer(QObject* parent = nullptr);

    bool listen(const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const { return m_server.serverPort(); }
    void close() { m_server.close(); }

    static Script reply(const QByteArray& body, int status = 200) { return {Answer, status, body}; }
    static Script silent() { return {Silent, 0, QByteArray()}; }
    static Script closing() { return {Close, 0, QByteArray()}; }
    static Script raw(const QByteArray& bytes) { return {Raw, 0, bytes}; }

    void setDefault(const Script& script) { m_default = script; }
    void setScript(const QByteArray& path, const Script& script) { m_scripts.insert(path, script); }
    void clearScripts() { m_scripts.clear(); }

    const QList<Request>& requests() const { return m_requests; }
    Request lastRequest() const { return m_requests.isEmpty() ? Request() : m_requests.last(); }
    void clearRequests() { m_requests.clear(); }
    // Connections the client dropped while the server kept silent.
    int droppedSilentConnections() const { return m_nDroppedSilent; }

private:
    void sltNewConnection();
    void sltReadyRead(QTcpSocket* socket);

    QTcpServer m_server;
    Script m_default;
    QHash<QByteArray, Script> m_scripts;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<Request> m_requests;
    int m_nDroppedSilent = 0;
};
