/*
 * Wraps one write transaction on a borrowed connection: Begin opens it, and Commit or, failing
 * that, the destructor ends it, so any early return rolls back.
 */
#include "SqlTransaction.h"

#include <QSqlError>
#include <QSqlQuery>

CSqlTransaction::~CSqlTransaction()
{
    Rollback();
}

bool CSqlTransaction::Begin(QString* pError)
{
    QSqlQuery query(m_db);
    // On failure nothing is open and m_bActive stays false, so later Commit fails and Rollback
    // does nothing.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        if (pError)
            *pError = query.lastError().text();
        return false;
    }
    m_bActive = true;
    return true;
}

bool CSqlTransaction::Commit(QString* pError)
{
    // Commit without a successful Begin reports false and leaves pError untouched.
    if (!m_bActive)
        return false;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("COMMIT"))) {
        if (pError)
            *pError = query.lastError().text();
        // A failed COMMIT leaves the transaction open in SQLite, so it is rolled back here.
        Rollback();
        return false;
    }
    m_bActive = false;
    return true;
}

void CSqlTransaction::Rollback()
{
    if (!m_bActive)
        return;
    QSqlQuery query(m_db);
    // The result is ignored; the flag is cleared either way.
    query.exec(QStringLiteral("ROLLBACK"));
    m_bActive = false;
}
