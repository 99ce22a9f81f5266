#pragma once

#include "CabinetStore.h"
#include "LogEvents.h"
#include "SlotAllocator.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

// What the parts of the service share: the database, the options, the
// login sessions, the link state of the connections and the operations
// under way, with the helpers every command needs. The parts are called
// with m_mutex held; nothing here locks by itself.
class CServiceContext
{
public:
    using Clock = std::chrono::steady_clock;

    struct _OPTIONS
    {
        int nCompleteAfterMs = 3000; // an operation ends by itself after this; 0: only by a press
        int nCompleteStatus = 2;     // how it ends by itself: 2 done, 3 failed, 4 cancelled
        int nCascadeSize = 8;        // cabinet numbers 1..n answer on the cascade bus
    };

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

    CServiceContext(CCabinetStore& store, const _OPTIONS& options) : m_store(store), m_options(options) {}

    static QJsonObject Reply(int nErrorCode = 0, const QString& strMsg = QString());
    static QJsonObject DatabaseError();
    static QString NewGuid();
    // A null QString binds as SQL NULL; stored texts are '' instead.
    static QString Text(const QString& str);

    bool IsAdmin(QSqlDatabase& db, const QString& strUser);
    QJsonObject LoadJsonConfig(QSqlDatabase& db, const QString& strName);
    bool SaveJsonConfig(QSqlDatabase& db, const QString& strName, const QJsonObject& obj);
    // Discs one slot takes of a package type; 0 when the type is not configured.
    int Capacity(QSqlDatabase& db, const QString& strPacketType);
    bool AddLog(QSqlDatabase& db, const _LOG_EVENT& event, const QString& strUser,
                const QString& strGroupId = QString(), const QString& strGroupName = QString());
    QVector<_CONNECTION> LiveConnections(QSqlDatabase& db, bool* pOk);
    // The live connection of a cabinet number; false when there is none.
    bool FindConnection(QSqlDatabase& db, int nCabinetId, _CONNECTION* pConnection, bool* pOk);
    bool IsOnline(const QString& strConnectGuid) const { return !m_setOffline.contains(strConnectGuid); }

    CCabinetStore& m_store;
    _OPTIONS m_options;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    QHash<QString, QString> m_hashSession; // token -> user name; kept in memory only
    QSet<QString> m_setOffline;            // connection guids whose link is down
    std::map<QString, _OPERATION> m_mapOperation;
};

#define ORVO_CHECK_REQUEST(req)                                                                              \
    do {                                                                                                     \
        if (!(req).Ok())                                                                                     \
            return CServiceContext::Reply((req).ErrorCode(), (req).Error());                                 \
    } while (0)
