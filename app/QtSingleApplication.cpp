#include "app/QtSingleApplication.h"

#include "sdk/Logger.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QWidget>

#include <memory>

#include <unistd.h>

namespace {
// A message is a 32-bit big-endian length and that many bytes of UTF-8;
// the receiver answers with one acknowledgement byte.
const char kAck = '\x06';
// Messages are short; anything longer is not from a copy of ours.
const quint32 kMaxMessageBytes = 1024 * 1024;
// Pause between attempts while the first copy is not listening yet.
const int kRetryMs = 50;
} // namespace

QString QtSingleApplication::SocketName(const QString& id)
{
    QString name;
    for (const QChar c : id)
        name += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') ? c : QLatin1Char('_');
    return name + QLatin1Char('-') + QString::number(static_cast<qulonglong>(getuid()));
}

QString QtSingleApplication::LockFilePath(const QString& id)
{
    return QDir(QDir::tempPath()).filePath(SocketName(id) + QStringLiteral(".lock"));
}

QtSingleApplication::QtSingleApplication(const QString& id, int& argc, char** argv)
    : QApplication(argc, argv), m_strId(id), m_strSocketName(SocketName(id))
{
    m_pLockFile = new QLockFile(LockFilePath(id));
    // Only a lock whose owner is gone is stale (a crashed copy), however old it is.
    m_pLockFile->setStaleLockTime(0);
    if (!m_pLockFile->tryLock(0)) {
        if (m_pLockFile->error() == QLockFile::LockFailedError) {
            m_bRunning = true;
            return;
        }
        // Cannot tell whether another copy runs: better start than refuse.
        LOG_WARN << "cannot take the lock file " << LockFilePath(id) << "; error "
                 << int(m_pLockFile->error());
        return;
    }

    // Holding the lock, any socket of that name was left by a crashed copy.
    QLocalServer::removeServer(m_strSocketName);
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_pServer, &QLocalServer::newConnection, this, &QtSingleApplication::sltNewConnection);
    if (!m_pServer->listen(m_strSocketName))
        LOG_ERROR << "cannot listen on " << m_strSocketName << "; info:" << m_pServer->errorString();
}

QtSingleApplication::~QtSingleApplication()
{
    if (m_pServer)
        m_pServer->close();
    delete m_pLockFile; // unlocks
}

bool QtSingleApplication::sendMessage(const QString& message, int timeout)
{
    if (!m_bRunning)
        return false;

    QByteArray frame;
    {
        QDataStream out(&frame, QIODevice::WriteOnly);
        const QByteArray utf8 = message.toUtf8();
        out << static_cast<quint32>(utf8.size());
        out.writeRawData(utf8.constData(), utf8.size());
    }

    QLocalSocket socket;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    bool acknowledged = false;
    bool finished = false;
    const auto finish = [&]() {
        finished = true;
        loop.quit();
    };

    QTimer deadline;
    deadline.setSingleShot(true);
    // A coarse timer may fire early; the copy gets its full time-out.
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, finish);

    QTimer retry;
    retry.setSingleShot(true);
    connect(&retry, &QTimer::timeout, &loop, [&]() { socket.connectToServer(m_strSocketName); });

    connect(&socket, &QLocalSocket::connected, &loop, [&]() { socket.write(frame); });
    connect(&socket, &QLocalSocket::readyRead, &loop, [&]() {
        if (socket.read(1) == QByteArray(1, kAck)) {
            acknowledged = true;
            finish();
        }
    });
    connect(&socket, &QLocalSocket::disconnected, &loop, finish);
    connect(&socket, &QLocalSocket::errorOccurred, &loop, [&](QLocalSocket::LocalSocketError error) {
        // The first copy may hold the lock but not listen yet: try again.
        const bool notYet =
            error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
        if (notYet && clock.elapsed() + kRetryMs < timeout) {
            socket.abort();
            retry.start(kRetryMs);
        } else {
            finish();
        }
    });

    deadline.start(qMax(0, timeout));
    socket.connectToServer(m_strSocketName);
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    retry.stop();
    socket.abort();
    if (!acknowledged)
        LOG_WARN << "the running copy did not confirm the message within " << timeout << " ms";
    return acknowledged;
}

void QtSingleApplication::setActivationWindow(QWidget* window, bool activateOnMessage)
{
    m_pActivationWindow = window;
    m_bActivateOnMessage = activateOnMessage;
}

void QtSingleApplication::activateWindow()
{
    QWidget* window = m_pActivationWindow;
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

int QtSingleApplication::TakeMessage(QByteArray& buffer, QString* message)
{
    if (buffer.size() < 4)
        return 0;
    quint32 length = 0;
    {
        QDataStream in(buffer);
        in >> length;
    }
    if (length > kMaxMessageBytes)
        return -1;
    if (static_cast<quint32>(buffer.size()) < 4 + length)
        return 0;
    *message = QString::fromUtf8(buffer.constData() + 4, static_cast<int>(length));
    buffer.clear();
    return 1;
}

void QtSingleApplication::sltNewConnection()
{
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A sender that never completes its message is dropped.
        QTimer::singleShot(10000, socket, [socket]() { socket->abort(); });

        auto buffer = std::make_shared<QByteArray>();
        auto handled = std::make_shared<bool>(false);
        const auto read = [this, socket, buffer, handled]() {
            if (*handled) {
                socket->readAll();
                return;
            }
            buffer->append(socket->readAll());
            QString message;
            const int state = TakeMessage(*buffer, &message);
            if (state == 0)
                return;
            *handled = true;
            if (state < 0) {
                LOG_WARN << "refused a malformed message from another process";
                socket->abort();
                return;
            }
            // Confirm first: a slot may run a modal loop for a long time.
            socket->write(&kAck, 1);
            socket->flush();
            socket->disconnectFromServer();

            LOG_INFO << "message from a second copy: " << message;
            emit messageReceived(message);
            if (m_bActivateOnMessage)
                activateWindow();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        if (socket->bytesAvailable() > 0)
            read();
    }
}
