/*
 * Implements the helpers the service's commands share: reply objects, new ids, user and connection
 * lookups, JSON settings kept as text in sys_config, slot capacity and log writing. Each database
 * helper prepares a query on the connection it is given and takes no lock of its own.
 */
#include "ServiceContext.h"

#include "RequestReader.h"
#include "ServiceErrors.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

QJsonObject CServiceContext::Reply(int nErrorCode, const QString& strMsg)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("error_code"), nErrorCode);
    obj.insert(QStringLiteral("error_msg"), strMsg);
    return obj;
}

QJsonObject CServiceContext::DatabaseError()
{
    return Reply(ERR_DATABASE, QStringLiteral("数据库操作失败"));
}

QString CServiceContext::NewGuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString CServiceContext::Text(const QString& str)
{
    // Turns a null string into an empty non-null one, so the bound value is '' rather than SQL
    // NULL.
    return str.isNull() ? QString(QLatin1String("")) : str;
}

bool CServiceContext::IsAdmin(QSqlDatabase& db, const QString& strUser)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT type FROM user WHERE name=?"));
    query.addBindValue(strUser);
    // An unknown user and a failed query both give false, the same as a user whose type is not 1.
    return query.exec() && query.next() && query.value(0).toInt() == 1;
}

QJsonObject CServiceContext::LoadJsonConfig(QSqlDatabase& db, const QString& strName)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT value FROM sys_config WHERE name=?"));
    query.addBindValue(strName);
    // A missing row, a failed query and text that is not a JSON object all come back as an empty
    // object.
    if (!query.exec() || !query.next())
        return QJsonObject();
    return QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object();
}

bool CServiceContext::SaveJsonConfig(QSqlDatabase& db, const QString& strName, const QJsonObject& obj)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO sys_config (name, value) VALUES (?, ?)"));
    query.addBindValue(strName);
    query.addBindValue(QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented)));
    return query.exec();
}

int CServiceContext::Capacity(QSqlDatabase& db, const QString& strPacketType)
{
    // Reads dst_config → <packet type> → disc_count and per_slot_count. For example, 50 and 2 give
    // 100. Both factors are limited to 1..10000, so the product stays within int.
    const QJsonObject info = LoadJsonConfig(db, QStringLiteral("dst_config")).value(strPacketType).toObject();
    int nDiscs = 0;
    int nPerSlot = 0;
    if (!CRequestReader::ToInt(info.value(QStringLiteral("disc_count")), 1, 10000, &nDiscs) ||
        !CRequestReader::ToInt(info.value(QStringLiteral("per_slot_count")), 1, 10000, &nPerSlot))
        return 0;
    return nDiscs * nPerSlot;
}

bool CServiceContext::AddLog(QSqlDatabase& db, const _LOG_EVENT& event, const QString& strUser,
                             const QString& strGroupId, const QString& strGroupName)
{
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO sys_log (type, level, time, user_name, group_id, group_name, des_txt) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(event.nType);
    query.addBindValue(event.nLevel);
    // The stored time is the moment the row is written.
    query.addBindValue(CCabinetStore::NowText());
    query.addBindValue(Text(strUser));
    query.addBindValue(Text(strGroupId));
    query.addBindValue(Text(strGroupName));
    query.addBindValue(Text(event.strDesc));
    // A failed insert is only warned about and reported as false; the caller decides whether that
    // matters.
    if (query.exec())
        return true;
    qWarning("sys_log write failed: %s", qPrintable(query.lastError().text()));
    return false;
}

QVector<CServiceContext::_CONNECTION> CServiceContext::LiveConnections(QSqlDatabase& db, bool* pOk)
{
    QVector<_CONNECTION> list;
    QSqlQuery query(db);
    *pOk =
        query.exec(QStringLiteral("SELECT connect_guid, connect_name, cabinet_id, connect_type "
                                  "FROM cabinet_connect WHERE is_del=0 ORDER BY cabinet_id, connect_name"));
    while (query.next())
        list << _CONNECTION{query.value(0).toString(), query.value(1).toString(), query.value(2).toInt(),
                            query.value(3).toInt(), true};
    return list;
}

bool CServiceContext::FindConnection(QSqlDatabase& db, int nCabinetId, _CONNECTION* pConnection, bool* pOk)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT connect_guid, connect_name, connect_type FROM cabinet_connect "
                                 "WHERE cabinet_id=? AND is_del=0"));
    query.addBindValue(nCabinetId);
    *pOk = query.exec();
    if (!*pOk || !query.next())
        return false;
    *pConnection = _CONNECTION{query.value(0).toString(), query.value(1).toString(), nCabinetId,
                               query.value(2).toInt(), true};
    return true;
}
