/*
 * Names a user type: CLIENT_ADMIN is administrator, and every other value is operator.
 */
#include "model/User.h"

CUser::CUser(QObject* parent) : QObject(parent) {}

QString CUser::TypeName(int type)
{
    return type == CLIENT_ADMIN ? QStringLiteral("管理员") : QStringLiteral("操作员");
}
