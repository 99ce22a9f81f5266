#pragma once

#include "ServiceContext.h"

class CRequestReader;

// Operations at the cabinet: a put-in chooses its slots and, like a
// take-out or a return, stays under way until the operator's press (or
// the simulated delay) ends it; then the result is written to the database.
// Commands: add-disc, check-oper, cancel-oper, force-add-disc.
class COperationDesk
{
public:
    explicit COperationDesk(CServiceContext& ctx) : m_ctx(ctx) {}

    QJsonObject AddDisc(CRequestReader& req, const QString& strUser);
    QJsonObject CheckOper(CRequestReader& req, const QString& strUser);
    QJsonObject CancelOper(CRequestReader& req, const QString& strUser);
    QJsonObject ForceAddDisc(CRequestReader& req, const QString& strUser);

    // Registers an operation that is now under way and builds its reply.
    QJsonObject Start(CServiceContext::_OPERATION& op);
    // Ends an operation under way: 2 writes its result, 3 and 4 only log.
    void Finish(CServiceContext::_OPERATION& op, int nStatus, const QString& strActor, bool bForced,
                const QString& strReason = QString());
    // Ends the timed operations whose time has come.
    void CompleteDue();
    // The earliest time a timed operation ends; false when none waits.
    bool NextDue(CServiceContext::Clock::time_point* pWhen) const;
    // The link of a connection went down: what was under way there fails.
    void FailAt(const QString& strConnectGuid, const QString& strReason);
    bool ConnectionBusy(const QString& strConnectGuid) const;
    // The operation of a group under way, or null.
    CServiceContext::_OPERATION* Running(const QString& strGroupId);

private:
    QSet<QString> ReservedSlots() const;
    void Prune();
    bool WritePutIn(QSqlDatabase& db, const CServiceContext::_OPERATION& op, bool bForced, QString* pError);

    CServiceContext& m_ctx;
};
