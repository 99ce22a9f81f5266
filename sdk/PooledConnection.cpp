/*
 * Takes a connection from the pool chosen by databaseId on construction and returns it, if valid,
 * on destruction.
 */
#include "sdk/PooledConnection.h"

#include "sdk/ConnectionPoolMuti.h"

QPooledConnection::QPooledConnection(int databaseId)
    : m_pPool(QConnectionPoolMuti::Instance()->GetPool(databaseId)), m_db(m_pPool->openConnection())
{
}

QPooledConnection::~QPooledConnection()
{
    if (m_db.isValid())
        m_pPool->closeConnection(m_db);
}
