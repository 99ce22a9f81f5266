/*
 * Builds a per-test SQLite cabinet database in a temporary folder and gives tests helpers to fill
 * and read it. The constructor runs build, which applies the schema script through the raw SQLite
 * API, opens the fixture's own named Qt connection, points the cabinet path setting at the file
 * and initialises the cabinet pool. Tests then call runScript, exec, scalar, rows or the add
 * helpers; each records its last failure in m_strError. The destructor closes the fixture's
 * connection, drops idle pool connections and clears the cabinet path, so a later fixture starts
 * from an empty setting.
 */
#include "CabinetDbFixture.h"

#include "config/CabinetDb.h"
#include "sdk/ConnectionPool.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PathConfig.h"

#include <QAtomicInt>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <sqlite3.h>

namespace {
// A counter shared by all fixtures gives each one a distinct connection name, CabinetDbFixture-0,
// then CabinetDbFixture-1. The atomic add keeps the names distinct across threads.
QAtomicInt s_fixtureNumber;
}

QString CabinetDbFixture::SchemaPath()
{
    // ORVO_SOURCE_DIR is fixed at build time, so the scripts are read from the source tree.
    return QStringLiteral(ORVO_SOURCE_DIR "/platform/cabinet-service/schema.sql");
}

QString CabinetDbFixture::SeedPath()
{
    return QStringLiteral(ORVO_SOURCE_DIR "/platform/cabinet-service/seed.sql");
}

bool CabinetDbFixture::runScript(const QString& file)
{
    QFile script(file);
    if (!script.open(QIODevice::ReadOnly)) {
        m_strError = QStringLiteral("cannot read ") + file;
        return false;
    }
    const QByteArray text = script.readAll();

    // A script is many statements: run it with SQLite itself.
    sqlite3* handle = nullptr;
    // The script gets its own handle on m_strPath. Because of SQLITE_OPEN_CREATE, the schema
    // script in build also creates the file.
    const QByteArray path = m_strPath.toUtf8();
    if (sqlite3_open_v2(path.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        m_strError = QString::fromUtf8(sqlite3_errmsg(handle));
        // sqlite3_open_v2 can return a handle even when it fails, so the handle is closed here
        // too; closing a null handle does nothing.
        sqlite3_close(handle);
        return false;
    }
    // Waits up to 5 s for locks held by other connections, such as the fixture's own or the
    // pool's, instead of failing at once.
    sqlite3_busy_timeout(handle, 5000);
    // Test files need no crash safety; skipping the syncs keeps set-up fast.
    sqlite3_exec(handle, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    char* message = nullptr;
    // sqlite3_exec runs the statements of the text in order and stops at the first error.
    // Statements that ran before the error stay applied.
    const int rc = sqlite3_exec(handle, text.constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
        m_strError = file + QStringLiteral(": ") + QString::fromUtf8(message ? message : "");
    // sqlite3_free accepts null, so it can be called whether or not an error message was set.
    sqlite3_free(message);
    sqlite3_close(handle);
    return rc == SQLITE_OK;
}

// Only unused connections are closed; a connection a test still holds keeps its file open.
void CabinetDbFixture::ReleaseIdleConnections(int databaseId)
{
    QConnectionPool* pool = QConnectionPoolMuti::Instance()->GetPool(databaseId);
    const QStringList names = pool->unusedConnectionNames();
    for (const QString& name : names) {
        {
            // The handle lives in its own block so it is destroyed before removeDatabase, which
            // warns while a QSqlDatabase for that name still exists.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

CabinetDbFixture::CabinetDbFixture()
    : m_strConnection(QStringLiteral("CabinetDbFixture-%1").arg(s_fixtureNumber.fetchAndAddRelaxed(1)))
{
    // The result is stored, not thrown, so tests must check isValid before using the fixture.
    m_bValid = build();
}

CabinetDbFixture::~CabinetDbFixture()
{
    {
        // Same scoping as in ReleaseIdleConnections: the handle must be gone before the name is
        // removed.
        QSqlDatabase db = QSqlDatabase::database(m_strConnection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_strConnection);
    // Idle pool connections on this file are dropped, so the next fixture's pool opens its own
    // file.
    ReleaseIdleConnections(DB_CABINET);
    ZKBSdk::CPathConfig::SetCabinetDbPath(std::string());
}

bool CabinetDbFixture::build()
{
    if (!m_dir.isValid()) {
        m_strError = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return false;
    }
    m_strPath = m_dir.filePath(QStringLiteral("OrvoCabinet.db"));

    // The schema is applied before the Qt connection opens, so the file already has its tables
    // when the connection and the pool first see it.
    if (!runScript(SchemaPath()))
        return false;

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_strConnection);
    db.setDatabaseName(m_strPath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        m_strError = db.lastError().text();
        return false;
    }
    QSqlQuery(QStringLiteral("PRAGMA synchronous=OFF"), db);

    // The path must be set before InitPool so the pool uses this file. Idle connections that the
    // pool or an earlier fixture opened are then released, so the next borrow opens this file.
    ZKBSdk::CPathConfig::SetCabinetDbPath(m_strPath.toStdString());
    CCabinetDb::InitPool();
    ReleaseIdleConnections(DB_CABINET);
    return true;
}

QSqlDatabase CabinetDbFixture::database() const
{
    return QSqlDatabase::database(m_strConnection, false);
}

// Values bind to the ? marks by position, in list order.
bool CabinetDbFixture::exec(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(database());
    if (!query.prepare(sql)) {
        m_strError = query.lastError().text();
        return false;
    }
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        m_strError = query.lastError().text();
        return false;
    }
    return true;
}

QVariant CabinetDbFixture::scalar(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(database());
    if (!query.prepare(sql)) {
        m_strError = query.lastError().text();
        return QVariant();
    }
    for (const QVariant& v : values)
        query.addBindValue(v);
    // A query with no rows also returns an invalid QVariant. In that case lastError is empty, so
    // m_strError becomes an empty string.
    if (!query.exec() || !query.next()) {
        m_strError = query.lastError().text();
        return QVariant();
    }
    return query.value(0);
}

// A failed prepare or exec returns an empty list, the same as a query with no rows.
QList<QVariantMap> CabinetDbFixture::rows(const QString& sql, const QVariantList& values)
{
    QList<QVariantMap> result;
    QSqlQuery query(database());
    if (!query.prepare(sql)) {
        m_strError = query.lastError().text();
        return result;
    }
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        m_strError = query.lastError().text();
        return result;
    }
    while (query.next()) {
        const QSqlRecord record = query.record();
        QVariantMap row;
        // Keys are the column names the query reports, so an alias becomes the key, and a repeated
        // name keeps the last column's value.
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), record.value(i));
        result.append(row);
    }
    return result;
}

bool CabinetDbFixture::insertRow(const QString& table, const QVariantMap& values)
{
    QStringList columns;
    QStringList marks;
    QVariantList bound;
    // QVariantMap iterates in key order, so columns, marks and values stay aligned: {b: 2, a: 1}
    // gives ("a","b") VALUES (?,?) bound to 1 and 2.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Column names are double-quoted so that names such as row or user still parse as columns;
        // the table name is quoted the same way below.
        columns.append(QLatin1Char('"') + it.key() + QLatin1Char('"'));
        marks.append(QStringLiteral("?"));
        bound.append(it.value());
    }
    return exec(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                    .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                bound);
}

namespace {
// base is a copy, so keys in extra replace the defaults without changing the caller's map.
QVariantMap Merge(QVariantMap base, const QVariantMap& extra)
{
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        base.insert(it.key(), it.value());
    return base;
}
} // namespace

bool CabinetDbFixture::addGroup(const QString& groupId, const QString& name, int discCount, int slotCount,
                                const QVariantMap& extra)
{
    // Defaults for every column; extra can replace any of them, group_id and name included.
    QVariantMap row{{QStringLiteral("group_id"), groupId},
                    {QStringLiteral("sn"), QStringLiteral("20240101120000")},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("user"), QStringLiteral("admin")},
                    {QStringLiteral("time"), QStringLiteral("2024-01-01 12:00:00")},
                    {QStringLiteral("packet_type"), QStringLiteral("disc_box_1")},
                    {QStringLiteral("disc_count"), discCount},
                    {QStringLiteral("slot_count"), slotCount},
                    {QStringLiteral("lend_status"), 0},
                    {QStringLiteral("lend_user"), QString(QLatin1String(""))},
                    {QStringLiteral("lend_time"), QString(QLatin1String(""))},
                    {QStringLiteral("lend_days"), 0},
                    {QStringLiteral("is_del"), 0}};
    return insertRow(QStringLiteral("disc_group"), Merge(row, extra));
}

bool CabinetDbFixture::addDisc(const QString& discId, const QString& groupId, const QVariantMap& extra)
{
    QVariantMap row{{QStringLiteral("disc_id"), discId},
                    {QStringLiteral("group_id"), groupId},
                    {QStringLiteral("disc_count"), 1},
                    {QStringLiteral("is_del"), 0}};
    return insertRow(QStringLiteral("disc"), Merge(row, extra));
}

bool CabinetDbFixture::addKeyword(const QString& discId, const QString& identifier, const QString& text)
{
    return insertRow(QStringLiteral("keyword"), {{QStringLiteral("disc_id"), discId},
                                                 {QStringLiteral("identifier"), identifier},
                                                 {QStringLiteral("text"), text},
                                                 {QStringLiteral("is_del"), 0}});
}

bool CabinetDbFixture::addConnect(const QString& connectGuid, const QString& name, int cabinetId)
{
    return insertRow(QStringLiteral("cabinet_connect"), {{QStringLiteral("connect_guid"), connectGuid},
                                                         {QStringLiteral("connect_name"), name},
                                                         {QStringLiteral("cabinet_id"), cabinetId},
                                                         {QStringLiteral("is_del"), 0}});
}

bool CabinetDbFixture::addSlot(const QString& slotGuid, const QString& cabinetGuid, int row, int col,
                               const QString& packetType, int putinDisc, int isFull, int cabinetId)
{
    return insertRow(QStringLiteral("cabinet"), {{QStringLiteral("slot_guid"), slotGuid},
                                                 {QStringLiteral("cabinet_guid"), cabinetGuid},
                                                 {QStringLiteral("cabinet_id"), cabinetId},
                                                 {QStringLiteral("row"), row},
                                                 {QStringLiteral("col"), col},
                                                 {QStringLiteral("packet_type"), packetType},
                                                 {QStringLiteral("putin_disc"), putinDisc},
                                                 {QStringLiteral("is_full"), isFull}});
}

bool CabinetDbFixture::addPosition(const QString& groupId, const QString& slotGuid, int discTotal)
{
    return insertRow(QStringLiteral("cabinet_position"), {{QStringLiteral("disc_group_id"), groupId},
                                                          {QStringLiteral("slot_guid"), slotGuid},
                                                          {QStringLiteral("disc_total"), discTotal},
                                                          {QStringLiteral("is_del"), 0}});
}

bool CabinetDbFixture::addUser(const QString& name, const QString& password, int type)
{
    // The password is stored as Base64 of its UTF-8 bytes: "abc" is stored as "YWJj".
    return insertRow(QStringLiteral("user"),
                     {{QStringLiteral("name"), name},
                      {QStringLiteral("password"), QString::fromLatin1(password.toUtf8().toBase64())},
                      {QStringLiteral("type"), type}});
}

bool CabinetDbFixture::setSysConfig(const QString& name, const QString& value)
{
    // REPLACE INTO removes any row that conflicts on a unique key before inserting. If name is
    // unique, a second call with the same name overwrites the value instead of adding a row.
    return exec(QStringLiteral("REPLACE INTO sys_config (name, value) VALUES (?, ?)"), {name, value});
}
