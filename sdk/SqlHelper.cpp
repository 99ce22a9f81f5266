#include "sdk/SqlHelper.h"

#include "sdk/Logger.h"

#include <QSqlError>
#include <QSqlQuery>

bool QSqlHelper::Exec(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    if (!query.prepare(sql)) {
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text();
        return false;
    }
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text();
        return false;
    }
    return true;
}
