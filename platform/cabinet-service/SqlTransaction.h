#pragma once

#include <QSqlDatabase>
#include <QString>

// One write transaction: "BEGIN IMMEDIATE" takes the write lock at once, so
// two writers never deadlock while upgrading; rolled back unless committed.
class CSqlTransaction
{
public:
    explicit CSqlTransaction(QSqlDatabase& db) : m_db(db) {}
    ~CSqlTransaction();
    CSqlTransaction(const CSqlTransaction&) = delete;
    CSqlTransaction& operator=(const CSqlTransaction&) = delete;

    bool Begin(QString* pError = nullptr);
    bool Commit(QString* pError = nullptr);
    void Rollback();

private:
    QSqlDatabase& m_db;
    bool m_bActive = false;
};
