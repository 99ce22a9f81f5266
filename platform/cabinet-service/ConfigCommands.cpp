/*
 * Saves the system settings. Config checks every field and requires an administrator. Then, in one
 * transaction, it merges the fields into the "sys_config" JSON, saves it and logs the change.
 */
#include "ConfigCommands.h"

#include "RequestReader.h"
#include "ServiceErrors.h"
#include "SqlTransaction.h"

#include <QTime>

namespace {

// Only these five packing keys are accepted.
bool IsPacketType(const QString& str)
{
    for (const char* key :
         {"disc_box_1", "disc_box_2", "disc_box_thin", "kraft_paper_bag", "portfolio_bag"}) {
        if (str == QLatin1String(key))
            return true;
    }
    return false;
}

} // namespace

QJsonObject CConfigCommands::Config(CRequestReader& req, const QString& strCaller)
{
    const QString strBackupDir = req.String("backup_dir");
    const QString strBackupTime = req.String("backup_time");
    const int nMaxDay = req.Int("backup_max_day", 0, 36500);
    req.OptString("user");
    const int nMerge = req.Int("merge_position", 0, 1);
    const int nFirstMerge = req.Int("first_merge_disc", 0, 1);
    const QString strPacketType = req.String("package_type");
    // Runs only while the reader reports no earlier problem; backup_time must parse as "HH:mm", so
    // "02:30" passes and "25:00" fails.
    if (req.Ok() && !QTime::fromString(strBackupTime, QStringLiteral("HH:mm")).isValid())
        req.Reject(QStringLiteral("字段取值无效：backup_time"));
    if (req.Ok() && !IsPacketType(strPacketType))
        req.Reject(QStringLiteral("字段取值无效：package_type"));
    ORVO_CHECK_REQUEST(req);

    QSqlDatabase db = m_ctx.m_store.Database();
    // Validation comes first, so a malformed request is reported as such even from a
    // non-administrator.
    if (!m_ctx.IsAdmin(db, strCaller))
        return CServiceContext::Reply(ERR_PERMISSION, QStringLiteral("非管理员不能操作该功能"));
    CSqlTransaction tx(db);
    if (!tx.Begin())
        return CServiceContext::DatabaseError();
    // Starting from the stored object keeps any keys this command does not set; port becomes 80
    // only when absent.
    QJsonObject config = m_ctx.LoadJsonConfig(db, QStringLiteral("sys_config"));
    config.insert(QStringLiteral("backup_dir"), strBackupDir);
    config.insert(QStringLiteral("backup_time"), strBackupTime);
    config.insert(QStringLiteral("backup_max_day"), nMaxDay);
    config.insert(QStringLiteral("merge_position"), nMerge);
    config.insert(QStringLiteral("first_merge_disc"), nFirstMerge);
    config.insert(QStringLiteral("package_type"), strPacketType);
    if (!config.contains(QStringLiteral("port")))
        config.insert(QStringLiteral("port"), 80);
    // Any failed step returns before Commit.
    if (!m_ctx.SaveJsonConfig(db, QStringLiteral("sys_config"), config) ||
        !m_ctx.AddLog(
            db, LogEvents::SettingsChanged(strBackupDir, strBackupTime, nMaxDay, nMerge != 0, strPacketType),
            strCaller) ||
        !tx.Commit())
        return CServiceContext::DatabaseError();
    return CServiceContext::Reply();
}
