#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// A cabinet database for one test: a real SQLite file in a temporary
// folder, built from the cabinet service's schema, with the cabinet path
// seam and pool 2 pointed at it. The fixture keeps its own connection for
// setting up rows and checking results; the code under test uses pool 2.
class CabinetDbFixture
{
public:
    CabinetDbFixture();
    ~CabinetDbFixture();
    CabinetDbFixture(const CabinetDbFixture&) = delete;
    CabinetDbFixture& operator=(const CabinetDbFixture&) = delete;

    // False when the file could not be built; errorString() says why.
    bool isValid() const { return m_bValid; }
    QString errorString() const { return m_strError; }
    QString path() const { return m_strPath; }
    QString dirPath() const { return m_dir.path(); }
    QSqlDatabase database() const;

    // Runs an SQL script file of many statements on the database.
    bool runScript(const QString& file);
    // Adds the rows of a fresh installation (users, package types, settings,
    // one cabinet with its slots, keyword templates).
    bool applySeed() { return runScript(SeedPath()); }

    // One statement with bound values; false (and errorString) on failure.
    bool exec(const QString& sql, const QVariantList& values = QVariantList());
    // First column of the first row, or an invalid QVariant.
    QVariant scalar(const QString& sql, const QVariantList& values = QVariantList());
    // All rows of a query as column-name maps.
    QList<QVariantMap> rows(const QString& sql, const QVariantList& values = QVariantList());
    // INSERT of the given columns into a table.
    bool insertRow(const QString& table, const QVariantMap& values);

    // Insert helpers; extra columns override or add to the defaults.
    bool addGroup(const QString& groupId, const QString& name, int discCount = 1, int slotCount = 1,
                  const QVariantMap& extra = QVariantMap());
    bool addDisc(const QString& discId, const QString& groupId, const QVariantMap& extra = QVariantMap());
    bool addKeyword(const QString& discId, const QString& identifier, const QString& text);
    bool addConnect(const QString& connectGuid, const QString& name, int cabinetId);
    bool addSlot(const QString& slotGuid, const QString& cabinetGuid, int row, int col,
                 const QString& packetType, int putinDisc, int isFull, int cabinetId = 1);
    bool addPosition(const QString& groupId, const QString& slotGuid, int discTotal);
    // Stores the password as Base64 of its UTF-8 bytes, as the service does.
    bool addUser(const QString& name, const QString& password, int type);
    bool setSysConfig(const QString& name, const QString& value);

    // The schema and seed files of the cabinet service.
    static QString SchemaPath();
    static QString SeedPath();
    // Closes and unregisters the idle connections of a pool, so that the
    // next borrow opens the file the pool names now.
    static void ReleaseIdleConnections(int databaseId);

private:
    bool build();

    QTemporaryDir m_dir;
    QString m_strPath;
    QString m_strConnection;
    QString m_strError;
    bool m_bValid = false;
};
