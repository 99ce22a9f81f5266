#pragma once

#include "model/User.h"
#include "sdk/Singleton.h"

#include <QMap>
#include <QObject>
#include <QString>

// The client's cache of table user and keeper of the logged-in user.
class QUserMgr : public QObject, public ZKBSdk::CSingleton<QUserMgr>
{
    Q_OBJECT
public:
    // Loads the users once.
    explicit QUserMgr(QObject* parent = nullptr);
    ~QUserMgr() override;

    // (Re)reads table user; objects of names already known are kept and
    // updated in place. An unreachable database leaves the cache as it was.
    void Init();
    const QMap<QString, CUser*>& GetAllUser() const { return m_mapUser; }
    bool CheckUserExist(const QString& name) const;
    // The user of that name, or null.
    CUser* GetUser(const QString& name) const;
    // Makes that user the logged-in one (null when unknown) and returns it.
    CUser* setCurUser(const QString& name);
    CUser* GetCurUser() const { return m_pCurUser; }
    // The name the pages give the operator ("入库人", lending, log rows):
    // the logged-in user's, or, when no account of the cabinet database
    // matches the login, the name saved at the last login.
    QString GetCurUserName() const;
    // Whether the logged-in user is an administrator; before any login the
    // user name saved in the client configuration is taken.
    bool CurUserIsAdmin();
    // Removes and frees that user; nothing when absent.
    void DelUser(const QString& name);

private:
    CUser* m_pCurUser = nullptr;
    QMap<QString, CUser*> m_mapUser;
};
