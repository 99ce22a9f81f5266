#pragma once

#include "model/DiscPos.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVector>

class QDiscInfo;

// One archived set of discs: the unit that is put in, lent and returned.
//
// A plain value class. It points at its discs and positions but does not
// own them: whoever built the group (the put-in dialog, a model node) owns
// them and frees them with DeleteObjects() (or through QObject parents)
// when it drops the group. Copies share the same objects.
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
    // The positions it replaces are freed; new ones get pPosParent as parent.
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
