#pragma once

#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

// Named Qt SQL connections of one logical database, lent out and given back.
class QConnectionPool
{
public:
    explicit QConnectionPool(int databaseId);
    ~QConnectionPool();
    QConnectionPool(const QConnectionPool&) = delete;
    QConnectionPool& operator=(const QConnectionPool&) = delete;

    // An open connection, or an invalid one on failure.
    QSqlDatabase openConnection();
    // Gives a borrowed connection back; anything else is ignored.
    void closeConnection(const QSqlDatabase& connection);
    // Opens or re-tests the connection of this name.
    QSqlDatabase createConnection(const QString& connectionName);

    // Connection settings; users switch a pool to SQLite before the first borrow.
    void setHostName(const QString& v);
    void setDatabaseName(const QString& v);
    void setUserName(const QString& v);
    void setPassword(const QString& v);
    void setDatabaseType(const QString& v);
    void setPort(int v);
    void setTestOnBorrow(bool v);
    void setTestOnBorrowSql(const QString& v);
    void setMaxWaitTime(int ms);
    void setWaitInterval(int ms);
    void setMaxConnectionCount(int n);
    // Milliseconds an SQLite statement waits for another writer's lock.
    void setSqliteBusyTimeout(int ms);

    QString hostName() const;
    QString databaseName() const;
    QString userName() const;
    QString password() const;
    QString databaseType() const;
    int port() const;
    bool testOnBorrow() const;
    QString testOnBorrowSql() const;
    int maxWaitTime() const;
    int waitInterval() const;
    int maxConnectionCount() const;
    int databaseId() const { return m_nDatabaseId; }
    QStringList usedConnectionNames() const;
    QStringList unusedConnectionNames() const;

private:
    QSqlDatabase createConnectionLocked(const QString& connectionName);

    QStringList m_usedConnectionNames;
    QStringList m_unusedConnectionNames;
    QString m_strHostName;
    QString m_strDatabaseName;
    QString m_strUserName;
    QString m_strPassword;
    QString m_strDatabaseType;
    int m_nPort;
    bool m_bTestOnBorrow;
    QString m_strTestOnBorrowSql;
    int m_nMaxWaitTime;
    int m_nWaitInterval;
    int m_nMaxConnectionCount;
    int m_nSqliteBusyTimeout;
    mutable QMutex m_mutex;
    QWaitCondition m_waitConnection;
    const int m_nDatabaseId;
};
