/*
 * Handles login and the adding, changing and deleting of accounts. A login checks the user table
 * and then keeps a random token mapped to the user name in the context's in-memory session table;
 * UserOf resolves a token back to its user. ModifyUser reads the account and the number of
 * administrators first, then applies permission and protection rules. Each write and its log row
 * go into one transaction, so a failed log entry leaves no change.
 */
#include "UserCommands.h"

#include "RequestReader.h"
#include "ServiceErrors.h"
#include "SqlTransaction.h"

#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <climits>

// Only tokens issued by Login since the service started are found, and deleting a user removes
// that user's tokens.
bool CUserCommands::UserOf(const QString& strToken, QString* pUser) const
{
    const auto it = m_ctx.m_hashSession.constFind(strToken);
    if (it == m_ctx.m_hashSession.constEnd())
        return false;
    *pUser = it.value();
    return true;
}

// The caller argument is ignored, since a login needs no token.
QJsonObject CUserCommands::Login(CRequestReader& req, const QString&)
{
    const QString strName = req.String("user_name");
    const QString strPassword = req.String("password");
    ORVO_CHECK_REQUEST(req);
    QSqlDatabase db = m_ctx.m_store.Database();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT password, type FROM user WHERE name=?"));
    query.addBindValue(strName);
    if (!query.exec())
        return CServiceContext::DatabaseError();
    const bool bKnown = query.next();
    // The table holds passwords in Base64, while the login sends plain text, so the decoded bytes
    // are compared with the UTF-8 bytes of the given password.
    const QByteArray stored =
        bKnown ? QByteArray::fromBase64(query.value(0).toString().toLatin1()) : QByteArray();
    const int nType = bKnown ? query.value(1).toInt() : 0;
    query.finish();
    // Unknown user and wrong password get the same reply and the same refused-login log row.
    if (!bKnown || stored != strPassword.toUtf8()) {
        m_ctx.AddLog(db, LogEvents::LoginRefused(), strName);
        return CServiceContext::Reply(ERR_LOGIN, QStringLiteral("用户名或密码错误"));
    }
    // Id128 gives 32 hex digits without braces or dashes.
    const QString strToken = QUuid::createUuid().toString(QUuid::Id128);
    m_ctx.m_hashSession.insert(strToken, strName);
    m_ctx.AddLog(db, LogEvents::LoginDone(), strName);
    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("token"), strToken);
    reply.insert(QStringLiteral("user_name"), strName);
    reply.insert(QStringLiteral("type"), nType);
    return reply;
}

QJsonObject CUserCommands::ModifyUser(CRequestReader& req, const QString& strCaller)
{
    const int nOperator = req.Int("operator_type", 0, 2); // 0 modify, 1 add, 2 delete
    const QString strName = req.String("user_name");
    const QString strPassword = req.String("password");
    const int nType = req.Int("type", INT_MIN, INT_MAX);
    ORVO_CHECK_REQUEST(req);
    if (strName.isEmpty())
        return CServiceContext::Reply(ERR_BAD_VALUE, QStringLiteral("用户名不能为空"));
    // Abort mode makes any non-Base64 character fail instead of being skipped. A password that
    // decodes to nothing counts as missing, except on delete, where it is not used.
    const auto decoded =
        QByteArray::fromBase64Encoding(strPassword.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const bool bPasswordOk =
        decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && !decoded.decoded.isEmpty();
    if (nOperator != 2 && !bPasswordOk)
        return CServiceContext::Reply(ERR_BAD_VALUE, QStringLiteral("密码不能为空且须为Base64编码"));

    QSqlDatabase db = m_ctx.m_store.Database();
    const bool bAdmin = m_ctx.IsAdmin(db, strCaller);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT password, type FROM user WHERE name=?"));
    query.addBindValue(strName);
    if (!query.exec())
        return CServiceContext::DatabaseError();
    const bool bExists = query.next();
    const QString strOldPassword = bExists ? query.value(0).toString() : QString();
    const int nOldType = bExists ? query.value(1).toInt() : 0;
    query.finish();

    QSqlQuery admins(db);
    // The count is taken before any change, so it covers the account being deleted or demoted.
    if (!admins.exec(QStringLiteral("SELECT COUNT(*) FROM user WHERE type=1")) || !admins.next())
        return CServiceContext::DatabaseError();
    const int nAdmins = admins.value(0).toInt();
    admins.finish();

    // Re-encoding the decoded bytes stores one canonical Base64 form of what the client sent.
    const QString strStored = QString::fromLatin1(decoded.decoded.toBase64());
    QJsonObject reply = CServiceContext::Reply();
    reply.insert(QStringLiteral("user_name"), strName);
    // Returns taken before Begin leave the transaction inactive, so its destructor does nothing;
    // failures after Begin are rolled back by it.
    CSqlTransaction tx(db);
    if (nOperator == 1) {
        if (!bAdmin)
            return CServiceContext::Reply(ERR_PERMISSION, QStringLiteral("非管理员不能操作该功能"));
        if (bExists)
            return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("用户已存在"));
        query.prepare(QStringLiteral("INSERT INTO user (name, password, type) VALUES (?, ?, ?)"));
        query.addBindValue(strName);
        query.addBindValue(strStored);
        query.addBindValue(nType);
        // Insert and log row commit together, and any failed step answers the database error with
        // nothing written.
        if (!tx.Begin() || !query.exec() || !m_ctx.AddLog(db, LogEvents::UserAdded(strName), strCaller) ||
            !tx.Commit())
            return CServiceContext::DatabaseError();
        reply.insert(QStringLiteral("password"), strStored);
        reply.insert(QStringLiteral("type"), nType);
        return reply;
    }
    // Delete and modify both need the account to exist.
    if (!bExists)
        return CServiceContext::Reply(ERR_NOT_FOUND, QStringLiteral("用户不存在"));
    if (nOperator == 2) {
        if (!bAdmin)
            return CServiceContext::Reply(ERR_PERMISSION, QStringLiteral("非管理员不能操作该功能"));
        if (strName == QLatin1String("admin"))
            return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("该用户为保留账户，不允许删除！"));
        if (strName == strCaller)
            return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("不能删除当前登录的用户"));
        // The last administrator stays.
        if (nOldType == 1 && nAdmins <= 1)
            return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("不能删除最后一个管理员"));
        query.prepare(QStringLiteral("DELETE FROM user WHERE name=?"));
        query.addBindValue(strName);
        if (!tx.Begin() || !query.exec() || !m_ctx.AddLog(db, LogEvents::UserDeleted(strName), strCaller) ||
            !tx.Commit())
            return CServiceContext::DatabaseError();
        // Sessions are dropped only after the commit, so a failed delete keeps the user logged in.
        for (auto it = m_ctx.m_hashSession.begin(); it != m_ctx.m_hashSession.end();) {
            if (it.value() == strName)
                it = m_ctx.m_hashSession.erase(it);
            else
                ++it;
        }
        // A delete answers with the removed account's stored password and type.
        reply.insert(QStringLiteral("password"), strOldPassword);
        reply.insert(QStringLiteral("type"), nOldType);
        return reply;
    }
    // Modify: administrators change any account, others only their own
    // password; the reserved account and the last administrator stay administrators.
    if (!bAdmin && strName != strCaller)
        return CServiceContext::Reply(ERR_PERMISSION, QStringLiteral("非管理员不能操作该功能"));
    // A non-administrator may send only their own current type. A type change away from
    // administrator is refused for the reserved account and for the last administrator.
    if (nType != nOldType) {
        if (!bAdmin)
            return CServiceContext::Reply(ERR_PERMISSION, QStringLiteral("非管理员不能修改用户类型"));
        if (nOldType == 1 && (strName == QLatin1String("admin") || nAdmins <= 1))
            return CServiceContext::Reply(ERR_CONFLICT, QStringLiteral("不能取消该用户的管理员权限"));
    }
    // Modify always writes the password as well, which is why it is required even when only the
    // type changes.
    query.prepare(QStringLiteral("UPDATE user SET password=?, type=? WHERE name=?"));
    query.addBindValue(strStored);
    query.addBindValue(nType);
    query.addBindValue(strName);
    if (!tx.Begin() || !query.exec() || !m_ctx.AddLog(db, LogEvents::UserModified(strName), strCaller) ||
        !tx.Commit())
        return CServiceContext::DatabaseError();
    reply.insert(QStringLiteral("password"), strStored);
    reply.insert(QStringLiteral("type"), nType);
    return reply;
}
