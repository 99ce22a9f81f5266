/*
 * Changes into the temporary folder before dropping idle client-pool connections, and on exit
 * drops them again before going back, so no pooled connection outlives the folder it opened in.
 */
#include "ClientDbFixture.h"

#include "CabinetDbFixture.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/PathConfig.h"

#include <QDir>

ClientDbFixture::ClientDbFixture() : m_strOldDir(QDir::currentPath())
{
    m_bValid = m_dir.isValid() && QDir::setCurrent(m_dir.path());
    Restart();
}

ClientDbFixture::~ClientDbFixture()
{
    Restart();
    QDir::setCurrent(m_strOldDir);
}

QString ClientDbFixture::dbPath() const
{
    return m_dir.filePath(QString::fromStdString(ZKBSdk::CPathConfig::ClientDbName()));
}

void ClientDbFixture::Restart()
{
    CabinetDbFixture::ReleaseIdleConnections(DB_CLIENT_CONFIG);
}
