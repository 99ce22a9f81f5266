#pragma once

#include "model/DiscGroup.h"
#include "sdk/Singleton.h"

#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

// Loads disc groups from the cabinet database.
class QDiscGroupMgr : public QObject, public ZKBSdk::CSingleton<QDiscGroupMgr>
{
    Q_OBJECT
public:
    explicit QDiscGroupMgr(QObject* parent = nullptr);
    ~QDiscGroupMgr() override;

    // Runs a statement that selects whole disc_group rows and appends one
    // group per row. False when the database cannot be opened or the
    // statement fails (groups appended before stay).
    bool GetDiscGroups(const QString& strSql, QVector<QDiscGroup>& vecGroups);
    // Whether a live group of exactly that name exists (in the cabinet
    // database or among the groups the manager holds).
    bool CheckIsExistName(const QString& strName);

    // Reads the slots a stored group lies in and the name of their cabinet
    // into the group. Positions the group pointed at before are freed; the
    // new ones get pPosParent as parent (the group's owner frees them
    // otherwise). False on a database failure.
    static bool UpdateDiscGroupPosition(QDiscGroup& group, QObject* pPosParent = nullptr);
    // The same on a connection the caller holds.
    static bool UpdateDiscGroupPosition(QSqlDatabase& db, QDiscGroup& group, QObject* pPosParent = nullptr);

    // Date-time text of the database ("yyyy-MM-dd hh:mm:ss") in the same
    // form, or empty when it is no date-time.
    static QString FormatDbTime(const QVariant& value);

    QMap<QString, QDiscGroup*> m_mapDiscGroup; // owned
};
