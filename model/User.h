#pragma once

#include <QObject>
#include <QString>

// User type as stored in column type of table user and sent as "type".
// Every value other than CLIENT_ADMIN is an operator.
enum CLIENT_TYPE
{
    CLIENT_OPERATOR = 0, // "操作员"
    CLIENT_ADMIN = 1,    // "管理员"
};

// One account of table user, password already decoded.
class CUser : public QObject
{
    Q_OBJECT
public:
    explicit CUser(QObject* parent = nullptr);

    bool IsAdmin() const { return m_nType == CLIENT_ADMIN; }
    // "管理员" or "操作员".
    static QString TypeName(int type);

    QString m_strName;
    QString m_strPassword;
    qint32 m_nType = CLIENT_OPERATOR;
};
