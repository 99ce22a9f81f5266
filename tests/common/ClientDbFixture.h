#pragma once

#include <QString>
#include <QTemporaryDir>

// An empty working directory for the local settings database: the process
// changes into a temporary folder and pool 0 forgets its idle connections,
// so "ZKBDCManager.db" is made afresh there. The old directory comes back
// when the fixture ends.
class ClientDbFixture
{
public:
    ClientDbFixture();
    ~ClientDbFixture();
    ClientDbFixture(const ClientDbFixture&) = delete;
    ClientDbFixture& operator=(const ClientDbFixture&) = delete;

    bool isValid() const { return m_bValid; }
    QString dirPath() const { return m_dir.path(); }
    // Full path of the settings database in the folder.
    QString dbPath() const;
    // Drops pool 0's idle connections, as a restart of the program would.
    static void Restart();

private:
    QTemporaryDir m_dir;
    QString m_strOldDir;
    bool m_bValid = false;
};
