#pragma once

#include "CabinetStore.h"
#include "RequestReader.h"
#include "SlotAllocator.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// The simulated cabinet service: answers every "/dc-api/" command, keeps the
// login sessions, the cabinet connections' link state and the operations
// under way, and writes the cabinet database when an operation succeeds.
// The operator's press at the cabinet is simulated by a delay or by SimPress.
// Every public call is safe from any thread; one lock serialises them.
class CCabinetService
{
public:
    struct _OPTIONS
    {
        int nCompleteAfterMs = 3000; // an operation ends by itself after this; 0: only by a press
        int nCompleteStatus = 2;     // how it ends by itself: 2 done, 3 failed, 4 cancelled
        int nCascadeSize = 8;        // cabinet numbers 1..n answer on the cascade bus
    };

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
    // The operator's press at the cabinet: {"group_id", "status": 2, 3 or 4}.
    QJsonObject SimPress(const QByteArray& body);
    // The operations the service knows, running and ended.
    QJsonObject SimOperations();

    static QJsonObject Reply(int nErrorCode = 0, const QString& strMsg = QString());
    static QString NewGuid();

private:
    using Clock = std::chrono::steady_clock;
    using Handler = QJsonObject (CCabinetService::*)(CRequestReader&, const QString&);
    struct _ENDPOINT
    {
        const char* szPath;
        bool bToken;       // refused without a valid login token
        bool bEmptyBodyOk; // the client sends no body at all
        Handler handler;
    };
    static const std::vector<_ENDPOINT>& Endpoints();

    struct _CONNECTION
    {
        QString strGuid;
        QString strName;
        int nCabinetId = 0;
        int nType = 1;
        bool bLive = true; // false once the connection was deleted
    };
    struct _GEOMETRY
    {
        int nType = 1;
        int nLayers = 6;
        int nColumns = 10;
        int nSubColumns = 2;
        int Columns() const { return nColumns * qMax(1, nSubColumns); }
    };
    struct _OPERATION
    {
        QString strGroupId;
        QString strGroupName;
        QString strUser;
        int nOperation = 1; // 1 put in, 2 take out, 3 return
        int nStatus = 1;    // 1 at the cabinet, 2 done, 3 failed, 4 cancelled
        QString strConnectGuid;
        QString strConnectName;
        int nCabinetId = 0;
        QVector<_SLOT_STATE> vecSlots; // put in: the reserved slots
        QVector<int> vecDiscs;         // put in: discs per reserved slot
        QJsonArray arrPos;
        QJsonObject request; // put in: the whole request
        int nLendDays = 30;
        bool bTimed = false;
        Clock::time_point due;
        Clock::time_point finished;
    };

    // Command handlers; the caller has parsed the body and checked the token.
    QJsonObject Login(CRequestReader& req, const QString& strUser);
    QJsonObject GetSlots(CRequestReader& req, const QString& strUser);
    QJsonObject Connect(CRequestReader& req, const QString& strUser);
    QJsonObject Disconnect(CRequestReader& req, const QString& strUser);
    QJsonObject QueryConnectStatus(CRequestReader& req, const QString& strUser);
    QJsonObject QueryConnectStatusV2(CRequestReader& req, const QString& strUser);
    QJsonObject DisconnectV2(CRequestReader& req, const QString& strUser);
    QJsonObject QueryDiscGroup(CRequestReader& req, const QString& strUser);
    QJsonObject CancelOper(CRequestReader& req, const QString& strUser);
    QJsonObject ForceAddDisc(CRequestReader& req, const QString& strUser);
    QJsonObject ModifyUser(CRequestReader& req, const QString& strUser);
    QJsonObject AddDisc(CRequestReader& req, const QString& strUser);
    QJsonObject LendReturnDisc(CRequestReader& req, const QString& strUser);
    QJsonObject CheckOper(CRequestReader& req, const QString& strUser);
    QJsonObject Config(CRequestReader& req, const QString& strUser);
    QJsonObject TestCabinet(CRequestReader& req, const QString& strUser);
    QJsonObject AddCabinet(CRequestReader& req, const QString& strUser);

    // Helpers; called with m_mutex held.
    bool IsAdmin(QSqlDatabase& db, const QString& strUser);
    QJsonObject LoadJsonConfig(QSqlDatabase& db, const QString& strName);
    bool SaveJsonConfig(QSqlDatabase& db, const QString& strName, const QJsonObject& obj);
    int Capacity(QSqlDatabase& db, const QString& strPacketType);
    bool AddLog(QSqlDatabase& db, int nType, int nLevel, const QString& strUser, const QString& strGroupId,
                const QString& strGroupName, const QString& strDesc);
    QVector<_CONNECTION> LiveConnections(QSqlDatabase& db, bool* pOk);
    _GEOMETRY GeometryFor(QSqlDatabase& db, int nCabinetId);
    bool CreateSlots(QSqlDatabase& db, const QString& strGuid, int nCabinetId, const _GEOMETRY& geometry);
    QJsonArray PositionsOf(QSqlDatabase& db, const QString& strGroupId, _CONNECTION* pConnection);
    QSet<QString> ReservedSlots() const;
    bool ConnectionBusy(const QString& strGuid) const;
    void FinishOperation(_OPERATION& op, int nStatus, const QString& strActor, bool bForced);
    bool WritePutIn(QSqlDatabase& db, const _OPERATION& op, bool bForced, QString* pError);
    bool WriteLend(QSqlDatabase& db, const _OPERATION& op, QString* pError);
    void CompleteDueOperations();
    void PruneOperations();
    // Registers an operation that is now under way and builds its reply.
    QJsonObject StartOperation(_OPERATION& op);
    void RunSimulator();

    CCabinetStore& m_store;
    _OPTIONS m_options;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
    bool m_bStop = false;
    QHash<QString, QString> m_hashSession; // token -> user name
    QSet<QString> m_setOffline;            // connection guids whose link is down
    std::map<QString, _OPERATION> m_mapOperation;
};
