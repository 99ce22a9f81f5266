/*
 * Owns the SQLite file behind the service. Prepare creates the folder and switches the file to
 * WAL. In one transaction it then creates the tables and seeds a new database. Database gives each
 * thread a connection under a unique name and records that name, so CloseAll can remove them all.
 * SplitScript cuts a script into statements that ExecScript runs in order.
 */
#include "CabinetStore.h"

#include "CabinetSql.h"
#include "SqlTransaction.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace {
std::atomic<int> g_nStoreSerial{0};
}

CCabinetStore::CCabinetStore(const QString& strPath) : m_strPath(strPath) {}

CCabinetStore::~CCabinetStore()
{
    CloseAll();
}

QString CCabinetStore::NowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QSqlDatabase CCabinetStore::Database()
{
    // One name per store and thread; the serial keeps two stores apart.
    thread_local QString tlName;
    thread_local const CCabinetStore* tlOwner = nullptr;
    // Only the last store used on a thread is remembered, so a new connection opens after CloseAll
    // removed the name or after this thread used another store.
    if (tlOwner == this && QSqlDatabase::contains(tlName))
        return QSqlDatabase::database(tlName, false);

    static std::atomic<int> nextId{0};
    const QString name = QStringLiteral("orvodcsvc-%1-%2").arg(g_nStoreSerial.load()).arg(nextId++);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_strPath);
    // The timeout is in milliseconds and applies while another connection holds a lock.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    // A connection that fails to open is still registered and returned closed; Prepare detects
    // this through isOpen.
    if (db.open()) {
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listConnections << name;
    }
    tlName = name;
    tlOwner = this;
    return db;
}

void CCabinetStore::CloseAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const QString& name : qAsConst(m_listConnections))
        QSqlDatabase::removeDatabase(name);
    m_listConnections.clear();
    ++g_nStoreSerial;
}

// pError must be non-null, since every failure path writes to it; pbNew may be null.
bool CCabinetStore::Prepare(QString* pError, bool* pbNew)
{
    const QFileInfo info(m_strPath);
    if (!QDir().mkpath(info.absolutePath())) {
        *pError = QStringLiteral("cannot create folder %1").arg(info.absolutePath());
        return false;
    }
    QSqlDatabase db = Database();
    if (!db.isOpen()) {
        *pError = QStringLiteral("cannot open %1: %2").arg(m_strPath, db.lastError().text());
        return false;
    }
    QSqlQuery query(db);
    // Runs before the transaction begins, as SQLite cannot switch to WAL inside one.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        *pError = QStringLiteral("%1: %2").arg(m_strPath, query.lastError().text());
        return false;
    }
    CSqlTransaction tx(db);
    if (!tx.Begin(pError))
        return false;
    if (!query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='user'"))) {
        *pError = query.lastError().text();
        return false;
    }
    // A database without a "user" table counts as new; finish frees this statement before the
    // scripts run.
    const bool bNew = !query.next();
    query.finish();
    // The schema script runs on every Prepare, so its statements must succeed on tables that
    // already exist; the seed runs only for a new database.
    if (!ExecScript(db, QString::fromUtf8(g_szCabinetSchemaSql), pError))
        return false;
    if (bNew && !ExecScript(db, QString::fromUtf8(g_szCabinetSeedSql), pError))
        return false;
    if (pbNew)
        *pbNew = bNew;
    return tx.Commit(pError);
}

QStringList CCabinetStore::SplitScript(const QString& strScript)
{
    QStringList list;
    QString current;
    QChar quote;
    bool bLineComment = false;
    bool bBlockComment = false;
    // Three states are tracked: a line comment, a block comment, or a quote whose closing
    // character sits in quote.
    for (int i = 0; i < strScript.size(); ++i) {
        const QChar c = strScript.at(i);
        const QChar next = i + 1 < strScript.size() ? strScript.at(i + 1) : QChar();
        if (bLineComment) {
            if (c == QLatin1Char('\n')) {
                bLineComment = false;
                // The newline ending a line comment is kept, so statements keep their line breaks.
                current += c;
            }
            continue;
        }
        if (bBlockComment) {
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                bBlockComment = false;
                ++i;
            }
            continue;
        }
        if (!quote.isNull()) {
            current += c;
            // A doubled quote as in 'it''s' closes and at once reopens the quote, so the literal
            // stays whole.
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            bLineComment = true;
            continue;
        }
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            bBlockComment = true;
            ++i;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
            quote = c;
        else if (c == QLatin1Char('['))
            quote = QLatin1Char(']');
        if (c == QLatin1Char(';')) {
            // Empty pieces, as between ";;" or after a trailing ";", are dropped, and the ";"
            // itself is not kept.
            if (!current.trimmed().isEmpty())
                list << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        list << current.trimmed();
    return list;
}

// Stops at the first failing statement and quotes its first 80 characters in the error; statements
// already run are undone only by the caller's transaction, if any.
bool CCabinetStore::ExecScript(QSqlDatabase& db, const QString& strScript, QString* pError)
{
    const QStringList statements = SplitScript(strScript);
    for (const QString& statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            *pError = QStringLiteral("%1 [%2]").arg(query.lastError().text(), statement.left(80));
            return false;
        }
    }
    return true;
}
