/*
 * Builds disc groups, turns them into the body of a put-in request and takes the cabinet's reply
 * back into them. The constructor gives each new group an identifier, a default package type and a
 * lending period. GetDiscPos reads the package's capacities from the global configuration to size
 * the group in slots. ParsePosJsonObject accepts only a reply that carries this group's
 * identifier, and replaces the positions and cabinet name from it.
 */
#include "model/DiscGroup.h"

#include "config/GlobalConfig.h"
#include "model/DiscInfo.h"
#include "service/DiscCabinetSdk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUuid>

// The lending period is copied when the group is made, so a later change of the configured period
// leaves existing groups as they are.
QDiscGroup::QDiscGroup()
    : m_strGroupId(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_strPacketType(QStringLiteral("disc_box_1")), m_nLendDays(CGlobalConfig::Instance()->m_nLendDays)
{
}

QString QDiscGroup::FormatStatus(int nStatus)
{
    switch (nStatus) {
    case 2:
        return QStringLiteral("放入中");
    case 3:
        return QStringLiteral("放入成功");
    default:
        return QStringLiteral("等待中");
    }
}

int QDiscGroup::GetDiscPos() const
{
    const _DiscPacketInfo* info = CGlobalConfig::Instance()->GetDiscBoxInfoByType(m_strPacketType);
    // A zero or negative disc count, or a package capacity of zero, gives 0 slots instead of a
    // division by zero.
    if (!info || info->nDiscCount <= 0 || info->nPerSlotCount <= 0 || m_nDiscCount <= 0)
        return 0;
    // 64-bit so that no count can overflow the rounding up.
    const qint64 packages = (qint64(m_nDiscCount) + info->nDiscCount - 1) / info->nDiscCount;
    // Both steps round up: 25 discs in packages of 10 make 3 packages, and 3 packages at 2 per
    // slot make 2 slots.
    const qint64 slotCount = (packages + info->nPerSlotCount - 1) / info->nPerSlotCount;
    return int(slotCount);
}

QJsonObject QDiscGroup::FormatToJsonObject() const
{
    QJsonArray discs;
    // Discs come in the map's key order (disc identifier); null entries are left out of the array.
    for (auto it = m_mapDiscInfo.constBegin(); it != m_mapDiscInfo.constEnd(); ++it) {
        if (it.value())
            discs.append(it.value()->FormatToJsonObject());
    }
    QJsonObject obj;
    // The token is read from the SDK at each call.
    obj.insert(QStringLiteral("token"), QDiscCabinetSdk::Instance()->m_strToken);
    obj.insert(QStringLiteral("group_id"), m_strGroupId);
    obj.insert(QStringLiteral("group_name"), m_strGroupName);
    obj.insert(QStringLiteral("group_sn"), m_strGroupSn);
    obj.insert(QStringLiteral("packet_type"), m_strPacketType);
    obj.insert(QStringLiteral("user"), m_strUser);
    // slot_count is the stored field, not the value GetDiscPos computes.
    obj.insert(QStringLiteral("slot_count"), m_nSlotCount);
    obj.insert(QStringLiteral("merge_position"), m_nMergePosition);
    obj.insert(QStringLiteral("discs"), discs);
    return obj;
}

QString QDiscGroup::FormatToJson() const
{
    return QString::fromUtf8(QJsonDocument(FormatToJsonObject()).toJson(QJsonDocument::Indented));
}

bool QDiscGroup::ParsePosJsonObject(const QJsonObject& obj, QObject* pPosParent)
{
    if (obj.isEmpty())
        return false;
    // A reply that carries no text id (or another one) is not for this group.
    const QJsonValue groupId = obj.value(QStringLiteral("group_id"));
    if (!groupId.isString() || groupId.toString() != m_strGroupId)
        return false;

    // Only the pointers go: a copy of this group may still show the old slots.
    m_vecDiscPos.clear();
    const QJsonArray pos = obj.value(QStringLiteral("pos")).toArray();
    for (const QJsonValue& value : pos) {
        if (!value.isObject())
            continue;
        const QJsonObject slot = value.toObject();
        if (slot.isEmpty())
            continue;
        // A missing cabinet, row or column key reads as 0.
        m_vecDiscPos.append(new QDiscPos(slot.value(QStringLiteral("cabinet")).toInt(),
                                         slot.value(QStringLiteral("row")).toInt(),
                                         slot.value(QStringLiteral("column")).toInt(), pPosParent));
    }
    // Set even when the key is absent, which leaves an empty name; a reply without "pos" likewise
    // leaves the group with no positions.
    m_strConnectName = obj.value(QStringLiteral("connect_name")).toString();
    return true;
}

void QDiscGroup::DelDiscInfo(const QString& strDiscId)
{
    m_mapDiscInfo.remove(strDiscId);
}

void QDiscGroup::DeleteDiscInfos()
{
    qDeleteAll(m_mapDiscInfo);
    // Emptied after freeing so the group keeps no pointers to freed discs.
    m_mapDiscInfo.clear();
}

void QDiscGroup::DeleteDiscPos()
{
    qDeleteAll(m_vecDiscPos);
    m_vecDiscPos.clear();
}

void QDiscGroup::DeleteObjects()
{
    DeleteDiscInfos();
    DeleteDiscPos();
}
