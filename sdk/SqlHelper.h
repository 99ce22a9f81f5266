#pragma once

#include <QString>
#include <QVariantList>

class QSqlQuery;

// Where a statement is run from: its failures are logged under the calling
// operation's signature and line, as every other record is.
struct _SQL_CALLER
{
    const char* pszSignature;
    int nLine;
};
#define SQL_CALLER (_SQL_CALLER{__PRETTY_FUNCTION__, __LINE__})

class QSqlHelper
{
public:
    // Prepares one statement, binds the values in order and runs it; a
    // failure is logged at the caller with "sql exec failed; info:" and
    // reported as false.
    static bool Exec(const _SQL_CALLER& caller, QSqlQuery& query, const QString& sql,
                     const QVariantList& values = QVariantList());
    // A null text binds as SQL NULL, which NOT NULL text columns refuse; bind "" instead.
    static QString NotNull(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }
};
