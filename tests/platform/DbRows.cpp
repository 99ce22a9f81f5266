/*
 * Runs one SQL statement against an SQLite file on a connection that exists only for that call and
 * passes each result row to a callback. DbRows collects every row as a map keyed by column name;
 * DbValue keeps the first column of the first row.
 */
#include "DbRows.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>
#include <functional>

namespace {

void RunQuery(const QString& dbPath, const QString& sql, const QVariantList& binds,
              const std::function<void(QSqlQuery&)>& onRow)
{
    // The atomic counter gives each call its own connection name, "dbrows-0", "dbrows-1" and so
    // on, so no two calls share one.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("dbrows-%1").arg(serial++);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        // A 5000 ms busy timeout lets the read wait while another process holds a lock instead of
        // failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(sql);
            for (const QVariant& bind : binds)
                query.addBindValue(bind);
            // A failed statement only warns; no rows follow, so DbRows returns an empty vector and
            // DbValue an invalid variant.
            if (!query.exec())
                qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
            while (query.next())
                onRow(query);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

QVector<QVariantMap> DbRows(const QString& dbPath, const QString& sql, const QVariantList& binds)
{
    QVector<QVariantMap> rows;
    RunQuery(dbPath, sql, binds, [&](QSqlQuery& query) {
        QVariantMap row;
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), record.value(i));
        rows << row;
    });
    return rows;
}

QVariant DbValue(const QString& dbPath, const QString& sql, const QVariantList& binds)
{
    QVariant value;
    bool bFirst = true;
    RunQuery(dbPath, sql, binds, [&](QSqlQuery& query) {
        // Later rows are read but ignored.
        if (bFirst)
            value = query.value(0);
        bFirst = false;
    });
    return value;
}
