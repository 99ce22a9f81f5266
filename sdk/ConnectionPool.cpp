/*
 * Lends out named Qt SQL connections for one database id, up to a maximum count. openConnection
 * reuses a returned name or makes a new numbered one, and createConnectionLocked registers,
 * reopens or re-tests the Qt connection behind that name. closeConnection moves the name back to
 * the idle list and wakes one waiting borrower. The two name lists and every setting are guarded
 * by one mutex, which the wait condition releases while a borrower waits. Settings apply when a
 * connection is created; a reused one follows only a changed database name or driver type.
 */
#include "sdk/ConnectionPool.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

// The defaults describe a MySQL server on this host. Test-on-borrow is on, borrowers wait at most
// one second in 200 ms steps, and at most 20 connections are made.
QConnectionPool::QConnectionPool(int databaseId)
    : m_strHostName(QStringLiteral("localhost")), m_strDatabaseName(QStringLiteral("trial_video")),
      m_strUserName(QStringLiteral("root")), m_strPassword(QStringLiteral("905172")),
      m_strDatabaseType(QStringLiteral("QMYSQL")), m_nPort(3306), m_bTestOnBorrow(true),
      m_strTestOnBorrowSql(QStringLiteral("SELECT 1")), m_nMaxWaitTime(1000), m_nWaitInterval(200),
      m_nMaxConnectionCount(20), m_nSqliteBusyTimeout(5000), m_nDatabaseId(databaseId)
{
}

QConnectionPool::~QConnectionPool()
{
    // Both lists are included, so names that are still lent out are dropped from Qt SQL as well.
    const QStringList names = m_usedConnectionNames + m_unusedConnectionNames;
    for (const QString& name : names)
        QSqlDatabase::removeDatabase(name);
}

QSqlDatabase QConnectionPool::openConnection()
{
    QMutexLocker locker(&m_mutex);
    // count covers every name this pool owns, lent or idle, and decides whether a new connection
    // may be made.
    int count = m_usedConnectionNames.size() + m_unusedConnectionNames.size();

    // A longest wait below 1 ms means no waiting, so a full pool fails at once.
    if (m_nMaxWaitTime >= 1) {
        // A step below 1 ms would never add up to the longest wait.
        const int step = qMax(1, m_nWaitInterval);
        int waited = 0;
        // Waits only while nothing is idle and the cap is reached. A closeConnection wakes it
        // early; otherwise each step ends by timeout. Each pass counts a whole step, so with the
        // defaults at most 5 passes of 200 ms occur.
        while (m_unusedConnectionNames.isEmpty() && count >= m_nMaxConnectionCount &&
               waited < m_nMaxWaitTime) {
            m_waitConnection.wait(&m_mutex, static_cast<unsigned long>(step));
            waited += step;
            count = m_usedConnectionNames.size() + m_unusedConnectionNames.size();
        }
    }

    QString name;
    if (!m_unusedConnectionNames.isEmpty()) {
        // Idle names are reused first, the earliest returned first.
        name = m_unusedConnectionNames.takeFirst();
    } else if (count < m_nMaxConnectionCount) {
        // A name dropped after a failed test leaves a gap in the numbering;
        // never reuse the name of a connection that is still in the lists.
        int number = count + 1;
        do {
            name = QStringLiteral("Connection-%1-%2").arg(m_nDatabaseId).arg(number++);
        } while (m_usedConnectionNames.contains(name) || m_unusedConnectionNames.contains(name));
    } else {
        qDebug() << "Cannot create more connections.";
        return QSqlDatabase();
    }

    QSqlDatabase db = createConnectionLocked(name);
    // A name that fails to open, new or reused, has already left both lists, so it no longer
    // counts toward the cap.
    if (db.isOpen())
        m_usedConnectionNames.append(name);
    return db;
}

QSqlDatabase QConnectionPool::createConnection(const QString& connectionName)
{
    QMutexLocker locker(&m_mutex);
    // openConnection already holds the mutex and calls the Locked form directly, because QMutex by
    // default is not recursive.
    return createConnectionLocked(connectionName);
}

QSqlDatabase QConnectionPool::createConnectionLocked(const QString& connectionName)
{
    // A name already registered in Qt SQL is kept when its driver matches the pool's type.
    // Otherwise it is removed and registered afresh below.
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.driverName() == m_strDatabaseType) {
            // The pool may have been pointed at another file since this
            // connection was made: follow it.
            if (db.databaseName() != m_strDatabaseName) {
                db.close();
                db.setDatabaseName(m_strDatabaseName);
            }
            if (!db.isOpen() && !db.open()) {
                qDebug().noquote() << "Open datatabase error:" << db.lastError().text();
                // The local handle is cleared before removeDatabase, so no copy of the connection
                // is alive when Qt drops the name.
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(connectionName);
                return QSqlDatabase();
            }
            // On any error from the test statement, the connection is closed and reopened once.
            // Only a failed reopen yields an invalid database.
            if (m_bTestOnBorrow) {
                QSqlQuery query(m_strTestOnBorrowSql, db);
                if (query.lastError().type() != QSqlError::NoError) {
                    // The query is released before close, so it holds no statement on the
                    // connection.
                    query = QSqlQuery();
                    db.close();
                    if (!db.open()) {
                        qDebug().noquote() << "Open datatabase error:" << db.lastError().text();
                        db = QSqlDatabase();
                        QSqlDatabase::removeDatabase(connectionName);
                        return QSqlDatabase();
                    }
                }
            }
            return db;
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
    }

    // Reached for a new name, or for one removed above because its driver differed.
    QSqlDatabase db = QSqlDatabase::addDatabase(m_strDatabaseType, connectionName);
    if (m_strDatabaseType == QLatin1String("QSQLITE")) {
        db.setDatabaseName(m_strDatabaseName);
        // The cabinet service writes the same file: wait for its short
        // write locks instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_nSqliteBusyTimeout));
    } else {
        // Only server drivers get the host, user, password and port.
        db.setHostName(m_strHostName);
        db.setDatabaseName(m_strDatabaseName);
        db.setUserName(m_strUserName);
        db.setPassword(m_strPassword);
        db.setPort(m_nPort);
    }
    if (!db.open()) {
        qDebug().noquote() << "Open datatabase error:" << db.lastError().text();
        // Forget the failed registration so the next borrow starts afresh.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        return QSqlDatabase();
    }
    return db;
}

void QConnectionPool::closeConnection(const QSqlDatabase& connection)
{
    QMutexLocker locker(&m_mutex);
    const QString name = connection.connectionName();
    // Names not lent by this pool are ignored. This covers an invalid database's empty name and a
    // second give-back of the same name, so a name never sits in both lists.
    if (!m_usedConnectionNames.contains(name))
        return;
    m_usedConnectionNames.removeOne(name);
    m_unusedConnectionNames.append(name);
    // The woken borrower rechecks the lists under the mutex before taking a name.
    m_waitConnection.wakeOne();
}

// Generates a locked setter and getter for each setting, so reads and writes are serialized with
// borrows.
#define ORVO_POOL_ACCESSORS(Type, getter, setter, member)                                                    \
    void QConnectionPool::setter(Type v)                                                                     \
    {                                                                                                        \
        QMutexLocker locker(&m_mutex);                                                                       \
        member = v;                                                                                          \
    }                                                                                                        \
    Type QConnectionPool::getter() const                                                                     \
    {                                                                                                        \
        QMutexLocker locker(&m_mutex);                                                                       \
        return member;                                                                                       \
    }

#define ORVO_POOL_STRING_ACCESSORS(getter, setter, member)                                                   \
    void QConnectionPool::setter(const QString& v)                                                           \
    {                                                                                                        \
        QMutexLocker locker(&m_mutex);                                                                       \
        member = v;                                                                                          \
    }                                                                                                        \
    QString QConnectionPool::getter() const                                                                  \
    {                                                                                                        \
        QMutexLocker locker(&m_mutex);                                                                       \
        return member;                                                                                       \
    }

ORVO_POOL_STRING_ACCESSORS(hostName, setHostName, m_strHostName)
ORVO_POOL_STRING_ACCESSORS(databaseName, setDatabaseName, m_strDatabaseName)
ORVO_POOL_STRING_ACCESSORS(userName, setUserName, m_strUserName)
ORVO_POOL_STRING_ACCESSORS(password, setPassword, m_strPassword)
ORVO_POOL_STRING_ACCESSORS(databaseType, setDatabaseType, m_strDatabaseType)
ORVO_POOL_STRING_ACCESSORS(testOnBorrowSql, setTestOnBorrowSql, m_strTestOnBorrowSql)
ORVO_POOL_ACCESSORS(int, port, setPort, m_nPort)
ORVO_POOL_ACCESSORS(bool, testOnBorrow, setTestOnBorrow, m_bTestOnBorrow)
ORVO_POOL_ACCESSORS(int, maxWaitTime, setMaxWaitTime, m_nMaxWaitTime)
ORVO_POOL_ACCESSORS(int, waitInterval, setWaitInterval, m_nWaitInterval)
ORVO_POOL_ACCESSORS(int, maxConnectionCount, setMaxConnectionCount, m_nMaxConnectionCount)

void QConnectionPool::setSqliteBusyTimeout(int ms)
{
    QMutexLocker locker(&m_mutex);
    m_nSqliteBusyTimeout = ms;
}

QStringList QConnectionPool::usedConnectionNames() const
{
    QMutexLocker locker(&m_mutex);
    // Returns a copy taken under the lock, which may be stale once the lock is released.
    return m_usedConnectionNames;
}

QStringList QConnectionPool::unusedConnectionNames() const
{
    QMutexLocker locker(&m_mutex);
    return m_unusedConnectionNames;
}
