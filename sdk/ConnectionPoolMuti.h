#pragma once

#include "sdk/ConnectionPool.h"

#include <QMap>
#include <QMutex>

// Database ids in use.
enum DATABASE_ID
{
    DB_CLIENT_CONFIG = 0, // local settings "ZKBDCManager.db"
    DB_CABINET = 2,       // the cabinet database shared with the service
};

// Process-wide registry of connection pools, one per database id.
class QConnectionPoolMuti
{
public:
    static QConnectionPoolMuti* Instance();

    // The pool of this id, created with the defaults on first request; never null.
    QConnectionPool* GetPool(int databaseId);

    ~QConnectionPoolMuti();

private:
    QConnectionPoolMuti();
    QConnectionPoolMuti(const QConnectionPoolMuti&) = delete;
    QConnectionPoolMuti& operator=(const QConnectionPoolMuti&) = delete;

    QMap<int, QConnectionPool*> m_pools;
    QMutex m_mutex;
};
