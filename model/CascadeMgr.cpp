/*
 * Loads the disc-cabinet layouts stored under the name "dc_config" in sys_config of the cabinet
 * database into m_mapConfig, keyed by each cabinet's "index". Init reads every matching row and
 * passes its text to ParseConfig.
 */
#include "model/CascadeMgr.h"

#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

QCascadeMgr::QCascadeMgr(QObject* parent) : QObject(parent) {}

bool QCascadeMgr::Init()
{
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return false;
    }
    QSqlQuery query(conn.database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select value from sys_config where name='dc_config'"))) {
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text();
        return false;
    }
    // A row that fails to parse is skipped; Init still returns true once the query ran.
    while (query.next())
        ParseConfig(query.value(QStringLiteral("value")).toString());
    return true;
}

bool QCascadeMgr::ParseConfig(const QString& strText)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(strText.toLatin1(), &error);
    // Parse errors, empty documents and non-objects return false with the map untouched.
    if (error.error != QJsonParseError::NoError || doc.isEmpty() || !doc.isObject())
        return false;

    const QJsonArray members = doc.object().value(QStringLiteral("disccabinet")).toArray();
    for (const QJsonValue& value : members) {
        // Something that is no object describes no cabinet.
        if (!value.isObject())
            continue;
        const QJsonObject member = value.toObject();
        _DiscCabinetConfig cfg;
        // Missing fields read as 0.
        cfg.nType = member.value(QStringLiteral("type")).toInt();
        cfg.nLayers = member.value(QStringLiteral("layers")).toInt();
        cfg.nColumns = member.value(QStringLiteral("columns")).toInt();
        cfg.nSubColumns = member.value(QStringLiteral("sub_columns")).toInt();
        cfg.nIndex = member.value(QStringLiteral("index")).toInt();
        // A later entry whose index is already present replaces the earlier one, so entries
        // without "index" all share key 0.
        m_mapConfig.insert(cfg.nIndex, cfg);
    }
    return true;
}
