/*
 * Runs one prepared statement and logs any failure under the caller's signature and line, not this
 * helper's.
 */
#include "sdk/SqlHelper.h"

#include "sdk/Logger.h"

#include <QSqlError>
#include <QSqlQuery>

bool QSqlHelper::Exec(const _SQL_CALLER& caller, QSqlQuery& query, const QString& sql,
                      const QVariantList& values)
{
    if (!query.prepare(sql)) {
        ZKB_LOG_AT(ZKBSdk::LL_ERROR, caller.pszSignature, caller.nLine)
            << "sql exec failed; info:" << query.lastError().text();
        return false;
    }
    // Values bind positionally, so their order must match the placeholders in sql.
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        ZKB_LOG_AT(ZKBSdk::LL_ERROR, caller.pszSignature, caller.nLine)
            << "sql exec failed; info:" << query.lastError().text();
        return false;
    }
    return true;
}
