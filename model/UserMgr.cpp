/*
 * Keeps a map from user name to CUser, loaded from table user, and the logged-in user as a pointer
 * into that map. The constructor loads the table once. Later Init calls refresh entries in place,
 * so pointers held elsewhere stay valid. DelUser is the only path that frees a single entry, and
 * it clears the current user when that user is the one freed. Passwords are decoded as they are
 * loaded.
 */
#include "model/UserMgr.h"

#include "config/ClientConfig.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PasswordCodec.h"
#include "sdk/PooledConnection.h"
#include "service/DiscCabinetSdk.h"

#include <QByteArray>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

QUserMgr::QUserMgr(QObject* parent) : QObject(parent)
{
    Init();
}

QUserMgr::~QUserMgr()
{
    // The current user is one of the map's objects, so it is not freed separately.
    m_pCurUser = nullptr;
    qDeleteAll(m_mapUser);
    m_mapUser.clear();
}

void QUserMgr::Init()
{
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        return;
    }
    QSqlQuery query(conn.database());
    if (!query.exec(QStringLiteral("select * from user"))) {
        LOG_ERROR << "sql exec failed; info:" << query.lastError().text();
        return;
    }
    // A name that appears twice keeps the values of its last row. Names no longer in the table
    // stay in the map; only DelUser removes them.
    while (query.next()) {
        const QString name = query.value(QStringLiteral("name")).toString();
        const QString password = CPasswordCodec::Decode(query.value(QStringLiteral("password")).toString());
        const int type = query.value(QStringLiteral("type")).toInt();

        // Keep the object of a known name: m_pCurUser and the pages hold it.
        auto it = m_mapUser.find(name);
        if (it != m_mapUser.end()) {
            CUser* user = it.value();
            user->m_strName = name;
            user->m_strPassword = password;
            user->m_nType = type;
        } else {
            CUser* user = new CUser();
            user->m_strName = name;
            user->m_strPassword = password;
            user->m_nType = type;
            m_mapUser.insert(name, user);
        }
    }
}

bool QUserMgr::CheckUserExist(const QString& name) const
{
    return m_mapUser.contains(name);
}

CUser* QUserMgr::GetUser(const QString& name) const
{
    return m_mapUser.value(name, nullptr);
}

CUser* QUserMgr::setCurUser(const QString& name)
{
    m_pCurUser = GetUser(name);
    return m_pCurUser;
}

QString QUserMgr::GetCurUserName() const
{
    if (m_pCurUser)
        return m_pCurUser->m_strName;
    // The last successful login of this run is the same person; before any,
    // the name saved by the login dialog.
    const QString loggedIn = QDiscCabinetSdk::Instance()->m_strUserName;
    return loggedIn.isEmpty() ? CClientConfig::Instance()->m_strUserName : loggedIn;
}

bool QUserMgr::CurUserIsAdmin()
{
    if (m_pCurUser)
        return m_pCurUser->m_nType == CLIENT_ADMIN;
    // Before any login, the saved name also becomes the current user, so later calls skip this
    // look-up. An unknown name leaves it null, and the look-up repeats on the next call.
    const CUser* user = setCurUser(CClientConfig::Instance()->m_strUserName);
    return user && user->m_nType == CLIENT_ADMIN;
}

void QUserMgr::DelUser(const QString& name)
{
    CUser* user = m_mapUser.take(name);
    if (!user)
        return;
    // The logged-in user must not be left pointing at freed memory.
    if (m_pCurUser == user)
        m_pCurUser = nullptr;
    delete user;
}
