#include "sdk/ConnectionPoolMuti.h"

#include <QMutexLocker>
#include <QSqlDatabase>

QConnectionPoolMuti* QConnectionPoolMuti::Instance()
{
    static QConnectionPoolMuti s_instance;
    return &s_instance;
}

QConnectionPoolMuti::QConnectionPoolMuti()
{
    // Make Qt SQL's own connection registry first, so that it is destroyed
    // after ours at exit and our pools can still remove their names.
    QSqlDatabase::connectionNames();
}

QConnectionPool* QConnectionPoolMuti::GetPool(int databaseId)
{
    QMutexLocker locker(&m_mutex);
    auto it = m_pools.find(databaseId);
    if (it == m_pools.end())
        it = m_pools.insert(databaseId, new QConnectionPool(databaseId));
    return it.value();
}

QConnectionPoolMuti::~QConnectionPoolMuti()
{
    // Each pool removes its connection names from Qt SQL.
    qDeleteAll(m_pools);
    m_pools.clear();
}
