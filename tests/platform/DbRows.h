#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

// Reads rows of an SQLite file the way the client does: its own connection,
// opened for the query and closed afterwards. Columns by name.
QVector<QVariantMap> DbRows(const QString& dbPath, const QString& sql,
                            const QVariantList& binds = QVariantList());
// The first column of the first row, or an invalid variant.
QVariant DbValue(const QString& dbPath, const QString& sql, const QVariantList& binds = QVariantList());
