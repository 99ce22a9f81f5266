#pragma once

#include "model/DiscPos.h"

#include <QJsonObject>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVector>

class QDiscInfo;

// One archived set of discs: the unit that is put in, lent and returned.
//
// Ownership of discs and positions, the one rule every caller follows:
// - A group is a plain value that points at its QDiscInfo and QDiscPos
//   objects but never owns them; copies share the same objects, and
//   destroying a group (or a copy) frees nothing.
// - The object that builds the group (a model node, the put-in dialog) owns
//   them through QObject parents: it gives itself as parent to the discs it
//   creates and as pPosParent wherever positions are read, and they go with
//   it when it is destroyed.
// - Replacing positions (ParsePosJsonObject, UpdateDiscGroupPosition) only
//   drops the group's pointers; the replaced objects stay alive with their
//   parent, so a copy taken before the replacement stays readable.
// - DeleteObjects() and its two halves are for an owner that gave no parent
//   and knows that no copy of the group is left.
class QDiscGroup
{
public:
    // A new group: fresh identifier, package "disc_box_1", the configured
    // lending period.
    QDiscGroup();
    QDiscGroup(const QDiscGroup& other) = default;
    QDiscGroup& operator=(const QDiscGroup& other) = default;

    // Status text of a put-in: 2 "放入中", 3 "放入成功", else "等待中".
    static QString FormatStatus(int nStatus);
    // Slots the discs need in the group's package type; 0 when the package
    // type is not configured or has a capacity of 0.
    int GetDiscPos() const;
    // The body of the put-in request (token, group fields and discs).
    QJsonObject FormatToJsonObject() const;
    // That body as indented JSON text.
    QString FormatToJson() const;
    // Takes over "pos" and "connect_name" of an add-disc reply for this
    // group. False (nothing changes) for an empty object or a reply for
    // another group; elements that are not non-empty objects are skipped.
    // New positions get pPosParent as parent; the replaced ones are not
    // freed (see the ownership rule above).
    bool ParsePosJsonObject(const QJsonObject& obj, QObject* pPosParent = nullptr);
    // Drops a disc from the map; the disc object stays with its owner.
    void DelDiscInfo(const QString& strDiscId);

    // Ownership helpers for whoever built the group.
    void DeleteDiscInfos(); // frees every disc and empties the map
    void DeleteDiscPos();   // frees every position and empties the vector
    void DeleteObjects();   // both

    QString m_strGroupId;
    QString m_strGroupSn;
    QString m_strGroupName;
    QString m_strUser;
    QString m_strTime; // "yyyy-MM-dd hh:mm:ss"
    QString m_strPacketType;
    qint32 m_nDiscCount = 0;
    qint32 m_nLendStatus = 0; // 0 in the cabinet, 1 lent
    QString m_strLendTime;    // "yyyy-MM-dd hh:mm:ss"
    QString m_strLendUser;
    qint32 m_nLendDays = 0;
    QMap<QString, QDiscInfo*> m_mapDiscInfo; // disc identifier -> disc
    QVector<QDiscPos*> m_vecDiscPos;
    qint32 m_nSlotCount = 0;
    qint32 m_nPutStatus = 0; // 0/1 under way, 2 succeeded, 3 failed, 4 cancelled
    qint32 m_nMergePosition = 0;
    QString m_strConnectName; // name (address) of the cabinet holding the group
};

// Groups travel in item data (combo boxes, the library model's user role + 1).
Q_DECLARE_METATYPE(QDiscGroup*)
