#pragma once

#include <QString>
#include <QVariantList>

class QSqlQuery;

class QSqlHelper
{
public:
    // Prepares one statement, binds the values in order and runs it; a
    // failure is logged with "sql exec failed; info:" and reported as false.
    static bool Exec(QSqlQuery& query, const QString& sql, const QVariantList& values = QVariantList());
    // A null text binds as SQL NULL, which NOT NULL text columns refuse; bind "" instead.
    static QString NotNull(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }
};
