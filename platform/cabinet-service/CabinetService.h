#pragma once

#include "ConfigCommands.h"
#include "ConnectionCommands.h"
#include "GroupCommands.h"
#include "OperationDesk.h"
#include "ServiceContext.h"
#include "Simulation.h"
#include "UserCommands.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

class CRequestReader;

// The simulated cabinet service: reads each "/dc-api/" command, checks its
// login token and hands it to the part that deals with its subject. One
// lock serialises every command, so each part sees a consistent state.
class CCabinetService
{
public:
    using _OPTIONS = CServiceContext::_OPTIONS;

    CCabinetService(CCabinetStore& store, const _OPTIONS& options);
    ~CCabinetService();
    CCabinetService(const CCabinetService&) = delete;
    CCabinetService& operator=(const CCabinetService&) = delete;

    // Runs the thread that ends timed operations.
    void Start();
    void Stop();

    // Every "/dc-api/..." path the service answers.
    static QStringList Paths();
    // One command: the path and the raw body give the reply object.
    QJsonObject Handle(const QString& strPath, const QByteArray& body);

    // Simulation controls (see CSimulation).
    CSimulation& Simulation() { return m_simulation; }

    static QJsonObject Reply(int nErrorCode = 0, const QString& strMsg = QString())
    {
        return CServiceContext::Reply(nErrorCode, strMsg);
    }

private:
    using Handler = QJsonObject (*)(CCabinetService&, CRequestReader&, const QString&);
    struct _ENDPOINT
    {
        const char* szPath;
        bool bToken;       // refused without a valid login token
        bool bEmptyBodyOk; // the client sends no body at all
        Handler handler;
    };
    static const std::vector<_ENDPOINT>& Endpoints();

    CServiceContext m_ctx;
    COperationDesk m_desk;
    CGroupCommands m_groups;
    CUserCommands m_users;
    CConnectionCommands m_connections;
    CConfigCommands m_config;
    CSimulation m_simulation;
};
