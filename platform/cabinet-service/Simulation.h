#pragma once

#include "ServiceContext.h"

#include <QByteArray>

#include <thread>

class CConnectionCommands;
class COperationDesk;

// What the simulated cabinets do on their own or on a tester's request:
// the operator's press, the delay after which an operation ends by itself
// (a thread of its own), and a cabinet's link going down and up.
// Called without the lock; takes it itself.
class CSimulation
{
public:
    CSimulation(CServiceContext& ctx, COperationDesk& desk, CConnectionCommands& connections)
        : m_ctx(ctx), m_desk(desk), m_connections(connections)
    {
    }
    ~CSimulation();
    CSimulation(const CSimulation&) = delete;
    CSimulation& operator=(const CSimulation&) = delete;

    void Start();
    void Stop();

    // {"group_id", "status": 2, 3 or 4}
    QJsonObject Press(const QByteArray& body);
    QJsonObject Operations();
    // {"cabinet_id": N, "online": true|false}
    QJsonObject SetCabinet(const QByteArray& body);
    QJsonObject SetCabinet(int nCabinetId, bool bOnline);
    QJsonObject Cabinets();

private:
    void Run();

    CServiceContext& m_ctx;
    COperationDesk& m_desk;
    CConnectionCommands& m_connections;
    std::thread m_thread;
    bool m_bStop = false;
};
