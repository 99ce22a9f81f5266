/*
 * Serves the scripted HTTP replies. Each accepted socket gets a buffer in m_buffers. Every
 * readyRead appends to that buffer and tries to cut out one complete request: headers up to a
 * blank line, then Content-Length bytes of body. A complete request is recorded in m_requests, and
 * then the Script for its path, or m_default, decides whether to answer, stay silent, abort or
 * send raw bytes. The disconnected handler counts sockets marked silent and drops their buffers.
 */
#include "ScriptedServer.h"

#include <QTcpSocket>

ScriptedServer::ScriptedServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedServer::sltNewConnection);
}

bool ScriptedServer::listen(const QHostAddress& address)
{
    // Port 0 lets the system pick a free port, which port() reads back.
    return m_server.listen(address, 0);
}

void ScriptedServer::sltNewConnection()
{
    // One newConnection signal may stand for several pending connections, so all of them are
    // taken.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { sltReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            if (socket->property("silent").toBool())
                ++m_nDroppedSilent;
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedServer::sltReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // Until the blank line arrives, the bytes wait in the buffer for the next readyRead.
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // "POST /dc-api/login HTTP/1.1\r" splits on spaces into method and path, after trimmed has
    // removed the '\r'.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // No Content-Length means no body. With headerEnd 100 and length 7, the request is complete
    // only once 111 bytes are buffered.
    const int length = request.headers.value("content-length", "0").toInt();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // Only one request is handled per readyRead. Any bytes after it stay in the buffer until more
    // data arrives.
    buffer.remove(0, headerEnd + 4 + length);
    m_requests.append(request);

    const Script script = m_scripts.value(request.path, m_default);
    switch (script.action) {
    case Silent:
        // The mark lets the disconnected handler count this connection when the client gives up.
        socket->setProperty("silent", true);
        return;
    case Close:
        socket->abort();
        return;
    case Raw:
        socket->write(script.body);
        socket->disconnectFromHost();
        return;
    case Answer:
        break;
    }
    // The reason phrase is always "Scripted", whatever the status, and Connection: close matches
    // the disconnect that follows.
    QByteArray response = "HTTP/1.1 " + QByteArray::number(script.status) + " Scripted\r\n";
    response += "Content-Type: application/json\r\n";
    response += "Content-Length: " + QByteArray::number(script.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += script.body;
    socket->write(response);
    socket->disconnectFromHost();
}
