#include "Populator.h"

#include "CabinetStore.h"
#include "SlotAllocator.h"
#include "SqlTransaction.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <random>

namespace {

const int kChunk = 2000; // groups per transaction

class CGenerator
{
public:
    explicit CGenerator(std::uint64_t nSeed) : m_rng(nSeed) {}
    std::uint64_t Next() { return m_rng(); }
    int Below(int n) { return static_cast<int>(m_rng() % static_cast<std::uint64_t>(n)); }
    QString Guid()
    {
        const std::uint64_t a = m_rng();
        const std::uint64_t b = m_rng();
        char buf[40];
        std::snprintf(buf, sizeof(buf), "%08x-%04x-4%03x-%04x-%012llx", unsigned(a >> 32),
                      unsigned((a >> 16) & 0xffff), unsigned(a & 0xfff),
                      unsigned(0x8000 | ((b >> 48) & 0x3fff)),
                      static_cast<unsigned long long>(b & 0xffffffffffffULL));
        return QString::fromLatin1(buf);
    }

private:
    std::mt19937_64 m_rng;
};

QString Fail(const QSqlQuery& query)
{
    return query.lastError().text();
}

} // namespace

CPopulator::CPopulator(CCabinetStore& store, int nGroups, int nLogRows, std::uint64_t nSeed)
    : m_store(store), m_nGroups(nGroups), m_nLogRows(nLogRows), m_nSeed(nSeed)
{
}

bool CPopulator::Run(QString* pError)
{
    QSqlDatabase db = m_store.Database();
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    // Random identifiers touch index pages all over the file: keep them in memory.
    query.exec(QStringLiteral("PRAGMA cache_size=-262144"));
    CGenerator gen(m_nSeed);

    QStringList templates;
    query.exec(QStringLiteral("SELECT identifier FROM keyword_template ORDER BY identifier"));
    while (query.next())
        templates << query.value(0).toString();
    if (templates.isEmpty())
        templates << QStringLiteral("task_name");

    const char* const types[] = {"disc_box_1", "disc_box_2", "disc_box_thin", "kraft_paper_bag",
                                 "portfolio_bag"};
    int capacity[5];
    query.exec(QStringLiteral("SELECT value FROM sys_config WHERE name='dst_config'"));
    const QJsonObject dst =
        query.next() ? QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object() : QJsonObject();
    for (int i = 0; i < 5; ++i) {
        const QJsonObject info = dst.value(QLatin1String(types[i])).toObject();
        capacity[i] = qMax(1, info.value(QStringLiteral("disc_count")).toInt() *
                                  info.value(QStringLiteral("per_slot_count")).toInt());
    }
    query.exec(QStringLiteral("SELECT value FROM sys_config WHERE name='dc_config'"));
    const QJsonObject first =
        (query.next() ? QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object() : QJsonObject())
            .value(QStringLiteral("disccabinet"))
            .toArray()
            .first()
            .toObject();
    const int nLayers = qBound(1, first.value(QStringLiteral("layers")).toInt(6), 100);
    const int nColumns = qBound(1,
                                first.value(QStringLiteral("columns")).toInt(10) *
                                    qMax(1, first.value(QStringLiteral("sub_columns")).toInt(2)),
                                1000);

    // Empty slots of the live connections, in cabinet order.
    QVector<QString> freeSlots;
    query.exec(QStringLiteral(
        "SELECT c.slot_guid FROM cabinet c JOIN cabinet_connect k ON k.connect_guid = c.cabinet_guid "
        "AND k.is_del = 0 WHERE c.putin_disc <= 0 ORDER BY k.cabinet_id, c.row, c.col"));
    while (query.next())
        freeSlots << query.value(0).toString();
    query.exec(QStringLiteral("SELECT COALESCE(MAX(cabinet_id), 0) FROM cabinet_connect"));
    int nNextCabinet = query.next() ? query.value(0).toInt() + 1 : 1;
    int nFreeAt = 0;

    QSqlQuery insGroup(db), insDisc(db), insKeyword(db), insPos(db), updSlot(db), insConnect(db), insSlot(db),
        insLog(db);
    insGroup.prepare(
        QStringLiteral("INSERT INTO disc_group (group_id, sn, name, user, time, packet_type, disc_count, "
                       "slot_count, lend_status, lend_user, lend_time, lend_days, is_del) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 30, 0)"));
    insDisc.prepare(
        QStringLiteral("INSERT INTO disc (disc_id, group_id, disc_count, is_del) VALUES (?, ?, 1, 0)"));
    insKeyword.prepare(
        QStringLiteral("INSERT INTO keyword (disc_id, identifier, text, is_del) VALUES (?, ?, ?, 0)"));
    insPos.prepare(
        QStringLiteral("INSERT INTO cabinet_position (disc_group_id, slot_guid, disc_total, is_del) "
                       "VALUES (?, ?, ?, 0)"));
    updSlot.prepare(
        QStringLiteral("UPDATE cabinet SET packet_type=?, putin_disc=?, is_full=? WHERE slot_guid=?"));
    insConnect.prepare(QStringLiteral("INSERT INTO cabinet_connect (connect_guid, connect_name, cabinet_id, "
                                      "connect_type, create_time, is_del) VALUES (?, ?, ?, 1, ?, 0)"));
    insSlot.prepare(
        QStringLiteral("INSERT INTO cabinet (slot_guid, cabinet_guid, cabinet_id, row, col, packet_type, "
                       "putin_disc, is_full) VALUES (?, ?, ?, ?, ?, '', 0, 0)"));
    insLog.prepare(
        QStringLiteral("INSERT INTO sys_log (type, level, time, user_name, group_id, group_name, des_txt) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)"));

    const QStringList users = {QStringLiteral("admin"), QStringLiteral("operator"), QStringLiteral("张三"),
                               QStringLiteral("李四")};
    const QStringList words = {QStringLiteral("档案"),     QStringLiteral("影像"),
                               QStringLiteral("会议记录"), QStringLiteral("工程图纸"),
                               QStringLiteral("财务凭证"), QStringLiteral("监控录像")};
    const QDateTime base(QDate(2020, 1, 1), QTime(8, 0, 0));
    const QString fmt = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    qint64 nSeconds = 0;
    QVector<QString> groupIds;
    QVector<QString> groupNames;
    groupIds.reserve(m_nGroups);
    groupNames.reserve(m_nGroups);

    CSqlTransaction tx(db);
    for (int i = 0; i < m_nGroups; ++i) {
        if (i % kChunk == 0) {
            if ((i > 0 && !tx.Commit(pError)) || !tx.Begin(pError))
                return false;
        }
        nSeconds += 60 + gen.Below(3600);
        const QDateTime when = base.addSecs(nSeconds);
        const QString strGroupId = gen.Guid();
        const int nType = gen.Below(5);
        const int nDiscs = 1 + gen.Below(6);
        const bool bLent = gen.Below(5) == 0;
        const QString strUser = users.at(gen.Below(users.size()));
        const QString strName = QStringLiteral("%1-%2").arg(words.at(gen.Below(words.size()))).arg(i + 1);
        const int nSlots = (nDiscs + capacity[nType] - 1) / capacity[nType];
        insGroup.addBindValue(strGroupId);
        insGroup.addBindValue(when.toString(QStringLiteral("yyyyMMddhhmmss")));
        insGroup.addBindValue(strName);
        insGroup.addBindValue(strUser);
        insGroup.addBindValue(when.toString(fmt));
        insGroup.addBindValue(QLatin1String(types[nType]));
        insGroup.addBindValue(nDiscs);
        insGroup.addBindValue(nSlots);
        insGroup.addBindValue(bLent ? 1 : 0);
        insGroup.addBindValue(bLent ? users.at(gen.Below(users.size())) : QString());
        insGroup.addBindValue(bLent ? when.addSecs(3600 + gen.Below(60 * 86400)).toString(fmt) : QString());
        if (!insGroup.exec()) {
            *pError = Fail(insGroup);
            return false;
        }
        groupIds << strGroupId;
        groupNames << strName;
        for (int d = 0; d < nDiscs; ++d) {
            const QString strDiscId = gen.Guid();
            insDisc.addBindValue(strDiscId);
            insDisc.addBindValue(strGroupId);
            if (!insDisc.exec()) {
                *pError = Fail(insDisc);
                return false;
            }
            for (const QString& identifier : qAsConst(templates)) {
                insKeyword.addBindValue(strDiscId);
                insKeyword.addBindValue(identifier);
                insKeyword.addBindValue(
                    QStringLiteral("%1-%2-%3").arg(strName).arg(d + 1).arg(gen.Below(100000)));
                if (!insKeyword.exec()) {
                    *pError = Fail(insKeyword);
                    return false;
                }
            }
        }
        int nLeft = nDiscs;
        for (int s = 0; s < nSlots; ++s) {
            if (nFreeAt >= freeSlots.size()) {
                // Connect one more cabinet of the first cascade member's geometry.
                const QString strConnect = gen.Guid();
                const int nCabinet = nNextCabinet++;
                insConnect.addBindValue(strConnect);
                insConnect.addBindValue(QStringLiteral("10.%1.%2.%3")
                                            .arg(nCabinet / 65536 % 256)
                                            .arg(nCabinet / 256 % 256)
                                            .arg(nCabinet % 256));
                insConnect.addBindValue(nCabinet);
                insConnect.addBindValue(base.toString(fmt));
                if (!insConnect.exec()) {
                    *pError = Fail(insConnect);
                    return false;
                }
                freeSlots.clear();
                nFreeAt = 0;
                for (int row = 1; row <= nLayers; ++row) {
                    for (int col = 1; col <= nColumns; ++col) {
                        const QString strSlot = gen.Guid();
                        insSlot.addBindValue(strSlot);
                        insSlot.addBindValue(strConnect);
                        insSlot.addBindValue(nCabinet);
                        insSlot.addBindValue(row);
                        insSlot.addBindValue(col);
                        if (!insSlot.exec()) {
                            *pError = Fail(insSlot);
                            return false;
                        }
                        freeSlots << strSlot;
                    }
                }
            }
            const QString& strSlot = freeSlots.at(nFreeAt++);
            const int nHere = qMin(nLeft, capacity[nType]);
            nLeft -= nHere;
            insPos.addBindValue(strGroupId);
            insPos.addBindValue(strSlot);
            insPos.addBindValue(nHere);
            updSlot.addBindValue(QLatin1String(types[nType]));
            updSlot.addBindValue(nHere);
            updSlot.addBindValue(CSlotAllocator::FillState(nHere, capacity[nType]));
            updSlot.addBindValue(strSlot);
            if (!insPos.exec() || !updSlot.exec()) {
                *pError = Fail(insPos) + Fail(updSlot);
                return false;
            }
        }
    }
    if (m_nGroups > 0 && !tx.Commit(pError))
        return false;

    // Log rows spread over the same period, several per second at most.
    const qint64 nSpan = qMax<qint64>(nSeconds, 86400);
    const int levels[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2};
    const int logTypes[] = {1, 2, 3, 10, 10, 21, 30, 40};
    const QStringList verbs = {QStringLiteral("入库成功"),     QStringLiteral("出库成功"),
                               QStringLiteral("还库成功"),     QStringLiteral("用户登录"),
                               QStringLiteral("用户登录失败"), QStringLiteral("修改用户"),
                               QStringLiteral("连接光盘柜"),   QStringLiteral("修改系统设置")};
    for (int j = 0; j < m_nLogRows; ++j) {
        if (j % (kChunk * 10) == 0) {
            if ((j > 0 && !tx.Commit(pError)) || !tx.Begin(pError))
                return false;
        }
        const int k = gen.Below(8);
        const int g = groupIds.isEmpty() ? -1 : gen.Below(groupIds.size());
        const bool bGroup = k < 3 && g >= 0;
        insLog.addBindValue(logTypes[k]);
        insLog.addBindValue(levels[gen.Below(10)]);
        insLog.addBindValue(base.addSecs(nSpan * j / qMax(1, m_nLogRows)).toString(fmt));
        insLog.addBindValue(users.at(gen.Below(users.size())));
        insLog.addBindValue(bGroup ? groupIds.at(g) : QString());
        insLog.addBindValue(bGroup ? groupNames.at(g) : QString());
        insLog.addBindValue(bGroup ? QStringLiteral("光盘组【%1】%2").arg(groupNames.at(g), verbs.at(k))
                                   : verbs.at(k));
        if (!insLog.exec()) {
            *pError = Fail(insLog);
            return false;
        }
    }
    if (m_nLogRows > 0 && !tx.Commit(pError))
        return false;
    query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return true;
}
