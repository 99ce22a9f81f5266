/*
 * Loads and stores settings shared with the cabinet service through the name/value table
 * sys_config of the cabinet database, read over pool DB_CABINET. Row "dst_config" holds the
 * package types, which fill m_mapDiscPacket under the five keys of PacketTypeKeys. Row
 * "sys_config" holds the system settings, which SaveSysConfig writes back under the same keys
 * InitSysConfig reads. Backup times travel as "HH:mm" text.
 */
#include "config/GlobalConfig.h"

#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace {
const char kSysConfig[] = "sys_config";
const char kDstConfig[] = "dst_config";
const char kTimeFormat[] = "HH:mm";
const char kDefaultBackupTime[] = "00:30";
} // namespace

CGlobalConfig::CGlobalConfig()
    : m_nPort(80), m_nLendDays(30),
      m_tmBackupTime(QTime::fromString(QLatin1String(kDefaultBackupTime), QLatin1String(kTimeFormat))),
      m_nBackupMaxDay(15), m_bMergePosition(false), m_bFirstMergeDisc(true),
      m_strPackageType(QStringLiteral("disc_box_1"))
{
}

bool CGlobalConfig::InitConfig()
{
    // The results are ignored, so a missing or unreadable row just leaves the defaults or the
    // earlier values.
    InitDiscBoxConfig();
    InitSysConfig();
    return true;
}

QStringList CGlobalConfig::PacketTypeKeys()
{
    return {QStringLiteral("disc_box_1"), QStringLiteral("disc_box_2"), QStringLiteral("disc_box_thin"),
            QStringLiteral("kraft_paper_bag"), QStringLiteral("portfolio_bag")};
}

bool CGlobalConfig::InitDiscBoxConfig()
{
    const QString text = GetConfig(QLatin1String(kDstConfig));
    if (text.isEmpty())
        return false;
    const QJsonObject obj = GetObject(text);
    if (obj.isEmpty())
        return false;
    const QStringList keys = PacketTypeKeys();
    // A key missing from the object leaves its map entry as it was, and the call still returns
    // true. Only the five listed keys are ever read.
    for (const QString& key : keys)
        FarseDiscBoxConfig(obj, key);
    return true;
}

bool CGlobalConfig::FarseDiscBoxConfig(const QJsonObject& obj, const QString& key)
{
    if (obj.isEmpty())
        return false;
    const QJsonObject member = obj.value(key).toObject();
    if (member.isEmpty())
        return false;
    _DiscPacketInfo info;
    info.strType = key;
    info.nDiscCount = member.value(QStringLiteral("disc_count")).toInt(0);
    info.nPerSlotCount = member.value(QStringLiteral("per_slot_count")).toInt(0);
    // insert replaces an entry with the same key, so reloading refreshes it.
    m_mapDiscPacket.insert(key, info);
    return true;
}

bool CGlobalConfig::InitSysConfig()
{
    const QString text = GetConfig(QLatin1String(kSysConfig));
    if (text.isEmpty())
        return false;
    const QJsonObject obj = GetObject(text);
    if (obj.isEmpty())
        return false;

    // A missing key sets that field to 0 or empty, not to the constructor's default.
    // merge_position and first_merge_disc are numbers, and any non-zero one means true.
    m_nPort = obj.value(QStringLiteral("port")).toInt(0);
    m_nBackupMaxDay = obj.value(QStringLiteral("backup_max_day")).toInt(0);
    m_bMergePosition = obj.value(QStringLiteral("merge_position")).toInt(0) != 0;
    m_bFirstMergeDisc = obj.value(QStringLiteral("first_merge_disc")).toInt(0) != 0;
    m_strBackupDir = obj.value(QStringLiteral("backup_dir")).toString();
    m_strPackageType = obj.value(QStringLiteral("package_type")).toString();
    // A stored time that does not read ("25:00", "", a number) leaves the
    // time in force: the daily backup must never lose its hour.
    const QJsonValue backupTime = obj.value(QStringLiteral("backup_time"));
    const QTime time = QTime::fromString(backupTime.toString(), QLatin1String(kTimeFormat));
    if (time.isValid())
        m_tmBackupTime = time;
    else
        LOG_WARN << "invalid backup_time \"" << backupTime.toVariant().toString() << "\", kept at "
                 << m_tmBackupTime.toString(QLatin1String(kTimeFormat));
    return true;
}

bool CGlobalConfig::SaveSysConfig()
{
    QJsonObject obj;
    obj.insert(QStringLiteral("port"), m_nPort);
    obj.insert(QStringLiteral("backup_dir"), m_strBackupDir);
    // Never store an empty time: one that is not valid is stored as the default.
    QTime backupTime = m_tmBackupTime;
    // Example: a default-constructed QTime is not valid, so "00:30" is written instead.
    if (!backupTime.isValid()) {
        LOG_WARN << "invalid backup time, stored as " << kDefaultBackupTime;
        backupTime = QTime::fromString(QLatin1String(kDefaultBackupTime), QLatin1String(kTimeFormat));
    }
    obj.insert(QStringLiteral("backup_time"), backupTime.toString(QLatin1String(kTimeFormat)));
    obj.insert(QStringLiteral("backup_max_day"), m_nBackupMaxDay);
    // Stored as 1 or 0 to match the numeric reading in InitSysConfig.
    obj.insert(QStringLiteral("merge_position"), m_bMergePosition ? 1 : 0);
    obj.insert(QStringLiteral("package_type"), m_strPackageType);
    obj.insert(QStringLiteral("first_merge_disc"), m_bFirstMergeDisc ? 1 : 0);
    const QString json = QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
    return SaveConfig(QLatin1String(kSysConfig), json);
}

QString CGlobalConfig::GetConfig(const QString& name)
{
    // Uses the pool that CCabinetDb::InitPool points at the cabinet database file.
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return QString();
    }
    QSqlQuery query(conn.database());
    query.prepare(QStringLiteral("select value from sys_config where name=?"));
    query.addBindValue(name);
    if (!query.exec()) {
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text();
        return QString();
    }
    if (!query.next())
        return QString();
    return query.value(0).toString();
}

bool CGlobalConfig::SaveConfig(const QString& name, const QString& value)
{
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return false;
    }
    QSqlQuery query(conn.database());
    // The row's whole JSON text is replaced; stored keys are not merged with the new ones.
    query.prepare(QStringLiteral("Replace into sys_config (`name`, `value`) values(?,?)"));
    query.addBindValue(name);
    query.addBindValue(value);
    if (!query.exec()) {
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text();
        return false;
    }
    return true;
}

QJsonObject CGlobalConfig::GetObject(const QString& text)
{
    // Read as UTF-8 so that a non-Latin-1 backup folder survives a reload.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // Text that is JSON but not an object, such as an array, also ends as an empty object, since
    // object() of an array document is empty.
    if (doc.isNull() || doc.isEmpty())
        return QJsonObject();
    return doc.object();
}

_DiscPacketInfo* CGlobalConfig::GetDiscBoxInfoByType(const QString& key)
{
    auto it = m_mapDiscPacket.find(key);
    // The pointer refers to the entry inside m_mapDiscPacket, so writes through it change the
    // loaded settings.
    return it == m_mapDiscPacket.end() ? nullptr : &it.value();
}

int CGlobalConfig::GetDiscTotalByPacketType(const QString& key)
{
    const _DiscPacketInfo* info = GetDiscBoxInfoByType(key);
    // Example: disc_count 2 and per_slot_count 50 give 100 discs per slot; an unloaded type gives
    // 0.
    return info ? info->nDiscCount * info->nPerSlotCount : 0;
}

QString CGlobalConfig::FormatDiscBox(const QString& key)
{
    if (key == QLatin1String("disc_box_2"))
        return QStringLiteral("标准光盘盒(2片装)");
    if (key == QLatin1String("disc_box_thin"))
        return QStringLiteral("超薄光盘盒(1片装)");
    if (key == QLatin1String("kraft_paper_bag"))
        return QStringLiteral("普通牛皮纸袋(7片装)");
    if (key == QLatin1String("portfolio_bag"))
        return QStringLiteral("普通档案袋(7片装)");
    // "disc_box_1" and every unknown key fall through to this name.
    return QStringLiteral("标准光盘盒(1片装)");
}
