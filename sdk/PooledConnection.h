#pragma once

#include <QSqlDatabase>

class QConnectionPool;

// Borrows a connection of one pool and gives it back when it goes out of scope.
class QPooledConnection
{
public:
    explicit QPooledConnection(int databaseId);
    ~QPooledConnection();
    QPooledConnection(const QPooledConnection&) = delete;
    QPooledConnection& operator=(const QPooledConnection&) = delete;

    bool isOpen() const { return m_db.isValid() && m_db.isOpen(); }
    QSqlDatabase& database() { return m_db; }

private:
    QConnectionPool* m_pPool;
    QSqlDatabase m_db;
};
