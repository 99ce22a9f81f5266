/*
 * Keeps the client's own settings as one JSON document per integer id in table sys_config of the
 * local database behind pool DB_CLIENT_CONFIG. Construction points the pool at the file, creates
 * the table, then copies document 0 into the public fields. SaveConfig() writes the fields back as
 * document 0 under the same keys InitConfig reads.
 */
#include "config/ClientConfig.h"

#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PasswordCodec.h"
#include "sdk/PathConfig.h"
#include "sdk/PooledConnection.h"

#include <QByteArray>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Id of the only document the fields are loaded from and saved to.
const int kConfigId = 0;

} // namespace

CClientConfig::CClientConfig()
    : m_strServiceIp(QStringLiteral("127.0.0.1")), m_nServicePort(2411),
      m_strUserName(QStringLiteral("admin")), m_nUserType(1), m_bSavePwd(false)
{
    // InitDB has to run first, because InitConfig reads through the pool it configures. Both
    // results are only printed as 0 or 1, and a failure leaves the defaults in place.
    const bool dbReady = InitDB();
    qDebug() << static_cast<int>(dbReady);
    const bool loaded = InitConfig();
    qDebug() << static_cast<int>(loaded);
}

bool CClientConfig::InitDB()
{
    QConnectionPool* pool = QConnectionPoolMuti::Instance()->GetPool(DB_CLIENT_CONFIG);
    pool->setDatabaseName(QString::fromStdString(ZKBSdk::CPathConfig::ClientDbName()));
    pool->setDatabaseType(QStringLiteral("QSQLITE"));

    QPooledConnection conn(DB_CLIENT_CONFIG);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return false;
    }
    QSqlQuery query(conn.database());
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sys_config (ID INT PRIMARY KEY NOT NULL, "
                                   "config_json TEXT);"))) {
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text();
        return false;
    }
    return true;
}

bool CClientConfig::InitConfig()
{
    const QString text = GetConfig(kConfigId);
    if (text.isEmpty())
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // A missing row, bad JSON or a non-object all return before any field is touched.
    if (doc.isNull() || doc.isEmpty() || !doc.isObject())
        return false;

    const QJsonObject obj = doc.object();
    // When a document is present but lacks a key, that field is set to empty, false or 0, not to
    // the constructor's default.
    m_bSavePwd = obj.value(QStringLiteral("SavePwd")).toBool(false);
    m_strServiceIp = obj.value(QStringLiteral("service_ip")).toString();
    m_nServicePort = obj.value(QStringLiteral("service_port")).toInt(0);
    m_strUserName = obj.value(QStringLiteral("user_name")).toString();
    m_nUserType = obj.value(QStringLiteral("user_type")).toInt(0);
    m_strPassword = CPasswordCodec::Decode(obj.value(QStringLiteral("password")).toString());
    return true;
}

QString CClientConfig::GetConfig(int id)
{
    QPooledConnection conn(DB_CLIENT_CONFIG);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return QString();
    }
    QSqlQuery query(conn.database());
    query.prepare(QStringLiteral("select config_json from sys_config where ID=?;"));
    query.addBindValue(id);
    if (!query.exec()) {
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text();
        return QString();
    }
    // No row for the id gives an empty string, the same as a failure.
    if (!query.next())
        return QString();
    return query.value(0).toString();
}

bool CClientConfig::SaveConfig(int id, const QString& json)
{
    QPooledConnection conn(DB_CLIENT_CONFIG);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return false;
    }
    QSqlQuery query(conn.database());
    // REPLACE over the primary key ID keeps one row per id, overwriting an earlier document.
    query.prepare(QStringLiteral("Replace into sys_config (`ID`, `config_json`) values(?,?);"));
    query.addBindValue(id);
    query.addBindValue(json);
    if (!query.exec()) {
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text();
        return false;
    }
    return true;
}

bool CClientConfig::SaveConfig()
{
    QJsonObject obj;
    obj.insert(QStringLiteral("service_ip"), m_strServiceIp);
    obj.insert(QStringLiteral("service_port"), m_nServicePort);
    obj.insert(QStringLiteral("user_name"), m_strUserName);
    obj.insert(QStringLiteral("SavePwd"), m_bSavePwd);
    // Without SavePwd the key is still written, with an empty value.
    obj.insert(QStringLiteral("password"), m_bSavePwd ? CPasswordCodec::Encode(m_strPassword) : QString());
    obj.insert(QStringLiteral("user_type"), m_nUserType);
    const QString json = QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
    return SaveConfig(kConfigId, json);
}
