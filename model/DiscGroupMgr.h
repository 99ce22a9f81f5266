#pragma once

#include "model/DiscGroup.h"
#include "sdk/Singleton.h"

#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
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
    // Whether the name is taken: by a live group of the cabinet database,
    // a group the manager holds, or one of strlstUnsaved (the caller's own
    // groups that are not stored yet, such as the rest of a put-in batch).
    // Exact and case-sensitive. A name that cannot be checked (database
    // unreachable, statement failed) counts as taken, so no duplicate slips
    // through on a failed read.
    bool CheckIsExistName(const QString& strName, const QStringList& strlstUnsaved = QStringList());

    // Reads the slots a stored group lies in and the name of their cabinet
    // into the group. The new positions get pPosParent as parent; the ones
    // they replace are not freed (ownership rule in DiscGroup.h). False on a
    // database failure, the group unchanged.
    static bool UpdateDiscGroupPosition(QDiscGroup& group, QObject* pPosParent = nullptr);
    // The same on a connection the caller holds.
    static bool UpdateDiscGroupPosition(QSqlDatabase& db, QDiscGroup& group, QObject* pPosParent = nullptr);

    // Overwrites the group's stored fields from the current disc_group row.
    static void ReadGroupRow(const QSqlQuery& query, QDiscGroup& group);

    // Date-time text of the database ("yyyy-MM-dd hh:mm:ss") in the same
    // form, or empty when it is no date-time.
    static QString FormatDbTime(const QVariant& value);

    QMap<QString, QDiscGroup*> m_mapDiscGroup; // owned
};
