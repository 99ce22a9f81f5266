#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// An application object of which one copy runs per user and identifier.
// The first copy takes a lock file and listens on a local socket; later
// copies find the lock taken and can hand a message to the first one.
class QtSingleApplication : public QApplication
{
    Q_OBJECT

public:
    QtSingleApplication(const QString& id, int& argc, char** argv);
    ~QtSingleApplication() override;

    QString id() const { return m_strId; }
    // True when another live copy holds the identifier.
    bool isRunning() const { return m_bRunning; }

    // Hands the message to the running copy. True only when that copy
    // confirmed it within the time-out (ms); false at once without one.
    bool sendMessage(const QString& message, int timeout = 5000);

    // The window brought to the front by activateWindow(), and on every
    // message when activateOnMessage is set.
    void setActivationWindow(QWidget* window, bool activateOnMessage = true);
    QWidget* activationWindow() const { return m_pActivationWindow; }

    // Name of the local socket and path of the lock file of an identifier
    // for the current user (inside the temporary directory).
    static QString SocketName(const QString& id);
    static QString LockFilePath(const QString& id);

public slots:
    void activateWindow();

signals:
    void messageReceived(const QString& message);

private slots:
    void sltNewConnection();

private:
    // Takes one framed message out of the buffer: 1 done, 0 incomplete, -1 malformed.
    static int TakeMessage(QByteArray& buffer, QString* message);

    QString m_strId;
    QString m_strSocketName;
    QLockFile* m_pLockFile = nullptr;
    QLocalServer* m_pServer = nullptr;
    bool m_bRunning = false;
    QPointer<QWidget> m_pActivationWindow;
    bool m_bActivateOnMessage = false;
};
