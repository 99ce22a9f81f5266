/*
 * Fills an empty cabinet database with a repeatable demo history: connections and the cabinet
 * layout, disc groups with their discs, keywords and slot positions, every slot with its fill, and
 * a log that mixes each group's own events with other events. Every value comes from generators
 * seeded from m_nSeed, so the same seed, group count and time give the same rows. CPlanner yields
 * each group's plan twice: a first pass only counts slots to size the cabinets, and the writing
 * pass draws the same plans again. Run then writes the groups, keeping slot fill in memory vectors
 * and a compact _WRITTEN record per group. It then writes every slot from those vectors and merges
 * the group events with the other events into the log in time order. Each phase commits in
 * batches, and each commit is followed by a WAL checkpoint and the observer callback.
 */
#include "Populator.h"

#include "CabinetLimits.h"
#include "CabinetStore.h"
#include "LogEvents.h"
#include "SlotAllocator.h"
#include "SqlTransaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Seconds in one day; every span and lend age below is measured in seconds.
const qint64 kDay = 86400;
const qint64 kSpan = 180 * kDay; // put-ins over the last six months
// The lend period written to every lent group; the overdue states are placed relative to it.
const int kLendDays = 30;
// Packet types in the order of a plan's nType (0 to 4). The same names are the keys read from
// dst_config for the slot capacities.
const char* const kTypes[] = {"disc_box_1", "disc_box_2", "disc_box_thin", "kraft_paper_bag",
                              "portfolio_bag"};
// The text form of every stored time except the group's sn.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// Lending state of a generated group.
enum STATE : std::uint8_t
{
    IN_CABINET,
    LENT,
    // Lent 32 to 36 days ago, so 2 to 6 days past the 30-day period.
    OVERDUE_DAYS,
    // Lent 75 to 150 days ago, so 45 to 120 days past the period.
    OVERDUE_MONTHS,
    RETURNED
};

// Soft deletion of a generated group.
enum DELETION : std::uint8_t
{
    LIVE,
    DELETED,        // as the client deletes: positions retired, slots emptied
    DELETED_PARTWAY // positions and slot counts left behind for the data repair
};

// Wraps a 64-bit Mersenne Twister, so one seed always gives the same sequence of draws.
class CGenerator
{
public:
    explicit CGenerator(std::uint64_t nSeed) : m_rng(nSeed) {}
    // Draws by modulo into [0, n). For n of 1 or less it returns 0 without consuming a number, so
    // the stream moves the same way whenever the same n values are asked for.
    int Below(qint64 n) { return n <= 1 ? 0 : static_cast<int>(m_rng() % static_cast<std::uint64_t>(n)); }
    qint64 Below64(qint64 n)
    {
        return n <= 1 ? 0 : static_cast<qint64>(m_rng() % static_cast<std::uint64_t>(n));
    }

private:
    std::mt19937_64 m_rng;
};

// Scrambles 64 bits with steps that can each be undone: an add, xor with a right shift, and a
// multiply by an odd constant. Distinct inputs therefore give distinct outputs, and nearby seeds
// or serials give unrelated values.
std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A GUID-like identifier that depends only on the seed, a kind and a serial:
// a row can be named again later without keeping its identifier.
QString GuidOf(std::uint64_t nSeed, std::uint64_t nKind, std::uint64_t nSerial)
{
    // The kind and serial are chained through Mix before the seed enters. The fixed 4 and the
    // 0x8000 to 0xbfff group give the text the usual GUID shape, 36 characters, which fits buf.
    // Kinds used here: 1 group, 2 disc, 3 unstored put-in, 10 connection, 11 deleted connection.
    const std::uint64_t a = Mix(nSeed ^ Mix(nKind ^ Mix(nSerial)));
    const std::uint64_t b = Mix(a ^ nKind);
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%08x-%04x-4%03x-%04x-%012llx", unsigned(a >> 32),
                  unsigned((a >> 16) & 0xffff), unsigned(a & 0xfff), unsigned(0x8000 | ((b >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(b & 0xffffffffffffULL));
    return QString::fromLatin1(buf);
}

// Writes cabinet, row and column in decimal into a fixed GUID-shaped text. Because of this, a
// position and its slot row name the same slot without a lookup. Example: cabinet 3, row 2, column
// 15 gives 5107a003-0002-4000-8000-000000000015.
QString SlotGuid(int nCabinet, int nRow, int nCol)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "5107a%03d-%04d-4000-8000-%012d", nCabinet, nRow, nCol);
    return QString::fromLatin1(buf);
}

// The address of a generated connection: its last number is 100 plus the cabinet number. Cabinet 1
// keeps an existing name when one is found.
QString Address(int nCabinet)
{
    return QStringLiteral("192.168.1.%1").arg(100 + nCabinet);
}

// One group as planned: drawn from its own random stream, so that a first
// pass can count the slots before anything is written.
struct _PLAN
{
    // tPut values rise with the group index; the log's upper_bound relies on that order.
    qint64 tPut = 0; // seconds since the epoch
    // Set only for lent, overdue and returned groups; zero otherwise.
    qint64 tLend = 0;
    // Set only for RETURNED groups.
    qint64 tReturn = 0;
    // Index into kTypes and into the capacity table.
    int nType = 0;
    int nDiscs = 1;
    STATE eState = IN_CABINET;
    DELETION eDeletion = LIVE;
    bool bForced = false;
    // Index into Words(), used for the group's name.
    int nWord = 0;
};

// What the log needs of a written group.
struct _WRITTEN
{
    qint64 tPut;
    qint64 tLend;
    qint64 tReturn;
    int nDiscs;
    std::uint16_t nSlots;
    std::uint8_t nCabinet;
    std::uint8_t eState;
    std::uint8_t nWord;
    std::uint8_t nUser;
    std::uint8_t nLendUser;
    bool bForced;
};

// The group name is one of these words plus the one-based group index, so no two groups get the
// same name.
const QStringList& Words()
{
    static const QStringList words = {QStringLiteral("会议记录"), QStringLiteral("工程图纸"),
                                      QStringLiteral("财务凭证"), QStringLiteral("监控录像"),
                                      QStringLiteral("人事档案"), QStringLiteral("影像资料"),
                                      QStringLiteral("科研数据"), QStringLiteral("合同文本")};
    return words;
}

// Index 0 is the actor of the management events below. Indices 2 and 3 are added to the user table
// when absent.
const QStringList& Users()
{
    static const QStringList users = {QStringLiteral("admin"), QStringLiteral("operator"),
                                      QStringLiteral("张三"), QStringLiteral("李四")};
    return users;
}

// Rebuilds the name from the stored word and index, so log rows match the group row without
// keeping the string.
QString GroupName(const _WRITTEN& w, int i)
{
    return QStringLiteral("%1-%2").arg(Words().at(w.nWord), QString::number(i + 1));
}

// Produces each group's plan. Next must be called with i = 0, 1, 2, … on a fresh planner, because
// each call draws its numbers in a fixed order and the next plan depends on them.
class CPlanner
{
public:
    // The salted seed gives the planner its own stream, apart from placement and the log. That way
    // placement draws cannot shift the plans between the two passes.
    CPlanner(std::uint64_t nSeed, int nGroups, qint64 tNow)
        : m_gen(Mix(nSeed ^ 0x6772)), m_nGroups(nGroups), m_tNow(tNow), m_tStart(tNow - kSpan)
    {
    }

    _PLAN Next(int i)
    {
        _PLAN p;
        // Spaces put-ins evenly over the span less two hours, then adds jitter below half a step.
        // With 1000 groups, the step is (15552000 − 7200) / 1000 = 15544 s. Put times therefore
        // rise strictly with i, and the last one is at least two hours before now.
        const qint64 nStep = qMax<qint64>(1, (kSpan - 2 * 3600) / qMax(1, m_nGroups));
        p.tPut = m_tStart + i * nStep + m_gen.Below64(qMax<qint64>(1, nStep / 2));
        const int r = m_gen.Below(100);
        // Types 0 to 4 with chances of 35, 15, 20, 15 and 15 percent.
        p.nType = r < 35 ? 0 : r < 50 ? 1 : r < 70 ? 2 : r < 85 ? 3 : 4;
        const int nSmall = 1 + m_gen.Below(5);
        const int nLarge = 6 + m_gen.Below(7);
        // Both counts are drawn every time to keep the draw count fixed. One group in ten takes 6
        // to 12 discs, the others 1 to 5.
        p.nDiscs = m_gen.Below(10) == 0 ? nLarge : nSmall;
        p.bForced = m_gen.Below(20) == 0;
        p.nWord = m_gen.Below(Words().size());
        const int nState = m_gen.Below(100);
        const int nDelete = m_gen.Below(100);
        // Drawn before any choice is made, so the number of draws per plan does not depend on the
        // state.
        const qint64 a = m_gen.Below64(1 << 30);
        const qint64 b = m_gen.Below64(1 << 30);
        // Before adjustment: 7% overdue by months, 7% overdue by days, 14% lent, 12% returned and
        // 60% in the cabinet.
        STATE eState = nState < 7    ? OVERDUE_MONTHS
                       : nState < 14 ? OVERDUE_DAYS
                       : nState < 28 ? LENT
                       : nState < 40 ? RETURNED
                                     : IN_CABINET;
        // 2% deleted and 2% deleted partway.
        p.eDeletion = nDelete < 2 ? DELETED : nDelete < 4 ? DELETED_PARTWAY : LIVE;
        // Every state at least once, whatever the size.
        if (m_nGroups >= 10) {
            // nAt is the tenth of the index range that holds i.
            const int nAt = static_cast<int>(qint64(i) * 10 / m_nGroups);
            // True for the first index of each tenth, since that index is the ceiling of nAt·n/10.
            // With 25 groups these are 0, 3, 5, 8, 10, 13, 15, 18, 20 and 23. So exactly ten
            // groups get a fixed state, which Lend may still lower for a group too young for it.
            if (i == (qint64(nAt) * m_nGroups + 9) / 10) {
                const STATE forced[] = {IN_CABINET,   OVERDUE_MONTHS, IN_CABINET, IN_CABINET, IN_CABINET,
                                        OVERDUE_DAYS, IN_CABINET,     RETURNED,   IN_CABINET, LENT};
                eState = forced[nAt];
                // Tenths 3 and 4 give one deletion of each kind. Tenth 2 is kept live; other
                // tenths keep their drawn deletion.
                p.eDeletion = nAt == 3 ? DELETED : nAt == 4 ? DELETED_PARTWAY : nAt == 2 ? LIVE : p.eDeletion;
                if (nAt == 2) { // one full slot
                    p.nType = 3;
                    p.nDiscs = 7;
                }
            }
        }
        // A deleted group is never lent, so Lend sees it as in the cabinet.
        if (p.eDeletion != LIVE)
            eState = IN_CABINET;
        Lend(&p, eState, a, b);
        return p;
    }

private:
    // Moves a state down when the group is too young for it: months to days, days to lent, lent to
    // in-cabinet. Every lend time is at least two hours after the put-in, and an overdue lend is
    // at least a day after it.
    void Lend(_PLAN* p, STATE eState, qint64 a, qint64 b) const
    {
        const qint64 nAge = m_tNow - p->tPut;
        qint64 nAgo = 0; // how long ago it was lent
        if (eState == OVERDUE_MONTHS) {
            nAgo = (75 + a % 76) * kDay + b % kDay;
            // Example: a group put in 100 days ago with nAgo of 120 days cannot have been lent
            // then, so it falls to OVERDUE_DAYS.
            if (nAgo > nAge - kDay)
                eState = OVERDUE_DAYS;
        }
        if (eState == OVERDUE_DAYS) {
            nAgo = (kLendDays + 2 + a % 5) * kDay + b % kDay;
            if (nAgo > nAge - kDay)
                eState = LENT;
        }
        if (eState == LENT) {
            // A plain lend lies between one hour and at most 27 days ago, and never later than two
            // hours after the put-in, so it is not yet overdue.
            const qint64 nMax = qMin<qint64>((kLendDays - 3) * kDay, nAge - 7200);
            nAgo = 3600 + (nMax > 3600 ? b % (nMax - 3600) : 0);
            if (nAge < 3 * 3600)
                eState = IN_CABINET;
        }
        if (eState == RETURNED) {
            if (nAge < 3 * kDay) {
                eState = IN_CABINET;
            } else {
                // Lent within the first half of the group's age. Example: a 10-day-old group is
                // lent between one hour and five days after its put-in.
                p->tLend = p->tPut + 3600 + a % (nAge / 2);
                const qint64 nLeft = m_tNow - p->tLend - kDay - 3600;
                // The return comes at least a day after the lend and at least an hour before now.
                // In the example, a lend on day 4 returns between day 5 and just under day 10.
                p->tReturn = p->tLend + kDay + (nLeft > 1 ? b % nLeft : 0);
            }
        }
        if (eState == LENT || eState == OVERDUE_DAYS || eState == OVERDUE_MONTHS)
            p->tLend = m_tNow - nAgo;
        p->eState = eState;
    }

    CGenerator m_gen;
    int m_nGroups;
    qint64 m_tNow;
    qint64 m_tStart;
};

// Runs statements that return nothing or one value, and finishes each, so
// that no read transaction outlives the statement.
class CSql
{
public:
    explicit CSql(QSqlDatabase& db) : m_db(db) {}
    bool Exec(const QString& sql, const QVariantList& binds = QVariantList(), QVariant* pValue = nullptr)
    {
        QSqlQuery query(m_db);
        query.prepare(sql);
        for (const QVariant& v : binds)
            query.addBindValue(v);
        if (!query.exec()) {
            // Keeps the first 60 characters of the statement so the error shows which one failed.
            m_strError = query.lastError().text() + QStringLiteral(" [") + sql.left(60) + QLatin1Char(']');
            return false;
        }
        if (pValue)
            *pValue = query.next() ? query.value(0) : QVariant();
        query.finish();
        return true;
    }
    const QString& Error() const { return m_strError; }

private:
    QSqlDatabase& m_db;
    QString m_strError;
};

// A prepared insert, run once per row.
class CInsert
{
public:
    // Prepared once and reused for every row of its table. Values are bound by position in the
    // order of the placeholders.
    CInsert(QSqlDatabase& db, const QString& sql) : m_query(db) { m_query.prepare(sql); }
    bool Run(std::initializer_list<QVariant> values, QString* pError)
    {
        for (const QVariant& v : values)
            m_query.addBindValue(v);
        if (m_query.exec())
            return true;
        *pError = m_query.lastError().text();
        return false;
    }

private:
    QSqlQuery m_query;
};

// Events of the log that are not a group's own put-in, take-out or return.
enum MISC_KIND
{
    M_LOGIN,
    M_LOGIN_REFUSED,
    M_PUTIN_CANCELLED,
    M_PUTIN_FAILED,
    M_LEND_CANCELLED,
    M_LEND_FAILED,
    M_RETURN_CANCELLED,
    M_RETURN_FAILED,
    M_USER_ADDED,
    M_USER_MODIFIED,
    M_USER_DELETED,
    M_CONNECTED,
    M_CONNECTION_MODIFIED,
    M_CONNECTION_DELETED,
    M_ALL_DISCONNECTED,
    M_LINK_LOST,
    M_LINK_BACK,
    M_SETTINGS,
    M_CASCADE_ADDED,
    M_KINDS
};
// Relative chances of each MISC_KIND, in enum order, summing to 69. Logins take 40 of them, about
// 58%.
const int kMiscWeight[M_KINDS] = {40, 6, 3, 2, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1};

const QStringList& Remarks()
{
    // Free text as operators type it, quotes and wildcards included.
    static const QStringList remarks = {QStringLiteral("复核后归档"),
                                        QStringLiteral("外借前请联系档案室"),
                                        QStringLiteral("O'Brien 交来的补充资料"),
                                        QStringLiteral("100%_done"),
                                        QStringLiteral("光盘组 '测试' \"双引号\""),
                                        QStringLiteral("<b>html</b>&amp;"),
                                        QStringLiteral("%1 %2 %n placeholders"),
                                        QStringLiteral("{\"json\": [1, 2]}")};
    return remarks;
}

const QStringList& Departments()
{
    static const QStringList list = {QStringLiteral("办公室"), QStringLiteral("财务部"),
                                     QStringLiteral("工程部"), QStringLiteral("保卫处"),
                                     QStringLiteral("信息中心")};
    return list;
}

} // namespace

CPopulator::CPopulator(CCabinetStore& store, int nGroups, int nLogRows, std::uint64_t nSeed)
    : m_store(store), m_nGroups(nGroups), m_nLogRows(nLogRows), m_nSeed(nSeed)
{
}

// Uses the fixed demo sizes and seed, so every demo database is the same for the same time.
CPopulator CPopulator::Demo(CCabinetStore& store)
{
    return CPopulator(store, kDemoGroups, kDemoLogRows, kDemoSeed);
}

bool CPopulator::Run(QString* pError)
{
    QSqlDatabase db = m_store.Database();
    CSql sql(db);
    auto fail = [&](const QString& error) {
        *pError = error;
        return false;
    };
    // A set m_now makes a run repeat exactly; otherwise the current time is used.
    const qint64 tNow = (m_now.isValid() ? m_now : QDateTime::currentDateTime()).toSecsSinceEpoch();
    auto timeText = [](qint64 t) { return QDateTime::fromSecsSinceEpoch(t).toString(kTimeFormat); };

    // Gives up durability for write speed while generating.
    sql.Exec(QStringLiteral("PRAGMA synchronous=OFF"));
    // Random identifiers touch index pages all over the file: keep them in memory.
    sql.Exec(QStringLiteral("PRAGMA cache_size=-262144"));
    QVariant value;
    // COUNT(*) counts deleted groups too. Any existing group stops the run, since the seeded
    // identifiers would repeat.
    if (!sql.Exec(QStringLiteral("SELECT COUNT(*) FROM disc_group"), {}, &value))
        return fail(sql.Error());
    if (value.toLongLong() > 0)
        return fail(QStringLiteral("the database holds disc groups already; generate into a new one"));

    // Discs per slot of each type, computed as disc_count times per_slot_count from dst_config and
    // clamped to 1 to 250, so it fits the 8-bit slot table. Example: 5 and 2 give 10. A missing
    // entry gives 0 and so 1.
    int capacity[5];
    if (!sql.Exec(QStringLiteral("SELECT value FROM sys_config WHERE name='dst_config'"), {}, &value))
        return fail(sql.Error());
    const QJsonObject dst = QJsonDocument::fromJson(value.toString().toUtf8()).object();
    for (int i = 0; i < 5; ++i) {
        const QJsonObject info = dst.value(QLatin1String(kTypes[i])).toObject();
        capacity[i] = qBound(1,
                             info.value(QStringLiteral("disc_count")).toInt() *
                                 info.value(QStringLiteral("per_slot_count")).toInt(),
                             250);
    }

    // ---- How many cabinets of which size: count the slots first.
    qint64 nSlotsNeeded = 0;
    {
        // Same seed, count and time as the writing planner below, so the plans are identical.
        // Example: 12 discs at capacity 5 need 3 slots.
        CPlanner planner(m_nSeed, m_nGroups, tNow);
        for (int i = 0; i < m_nGroups; ++i) {
            const _PLAN p = planner.Next(i);
            nSlotsNeeded += (p.nDiscs + capacity[p.nType] - 1) / capacity[p.nType];
        }
    }
    // A quarter more than needed, so every cabinet keeps empty slots.
    const qint64 nWanted = nSlotsNeeded + nSlotsNeeded / 4 + 1;
    int nLayers = 6;
    int nColumns = 10;
    const int nSubColumns = 2;
    // The default cabinet has 6 layers of 10 columns with 2 sub-columns, so 120 slots. Example:
    // 1000 slots needed gives 1251 wanted and 11 cabinets.
    int nCabinets = static_cast<int>(qMax<qint64>(kMinCabinets, (nWanted + 119) / 120));
    // Past the cabinet limit, the number of cabinets stays at the limit and each cabinet grows
    // instead. It gets 10 layers and enough columns; when the columns exceed kMaxColumns, it gets
    // more layers up to kMaxLayers. Example: 500 slots per cabinet gives 25 columns.
    if (nCabinets > kMaxCabinetId) {
        nCabinets = kMaxCabinetId;
        const qint64 nPer = (nWanted + nCabinets - 1) / nCabinets;
        nLayers = 10;
        qint64 nCols = (nPer + nLayers * nSubColumns - 1) / (nLayers * nSubColumns);
        if (nCols > kMaxColumns) {
            nLayers = static_cast<int>(qMin<qint64>(kMaxLayers, (nPer + kMaxColumns * nSubColumns - 1) /
                                                                    (kMaxColumns * nSubColumns)));
            nCols = (nPer + nLayers * nSubColumns - 1) / (nLayers * nSubColumns);
        }
        if (nCols > kMaxColumns)
            return fail(
                QStringLiteral("%1 groups do not fit into %2 cabinets").arg(m_nGroups).arg(nCabinets));
        nColumns = static_cast<int>(nCols);
    }
    // Kept so the caller can read how many cabinets were built.
    m_nCabinets = nCabinets;
    const int nRowSlots = nColumns * nSubColumns;
    const int nPerCabinet = nLayers * nRowSlots;

    // ---- Layout: connections, cascade, templates, users.
    CSqlTransaction tx(db);
    if (!tx.Begin(pError))
        return false;
    // Indexed by cabinet number 1 to nCabinets; index 0 is unused.
    QVector<QString> connectGuid(nCabinets + 1);
    QString strFirstName = Address(1);
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT connect_guid, connect_name FROM cabinet_connect "
                                     "WHERE cabinet_id=1 AND is_del=0"));
        // A live connection of cabinet 1 keeps its identifier and name through the rebuild;
        // otherwise defaults are generated.
        if (query.exec() && query.next()) {
            connectGuid[1] = query.value(0).toString();
            strFirstName = query.value(1).toString();
        }
        query.finish();
    }
    if (!sql.Exec(QStringLiteral("DELETE FROM cabinet")) ||
        !sql.Exec(QStringLiteral("DELETE FROM cabinet_connect")))
        return fail(sql.Error());
    CInsert insConnect(db,
                       QStringLiteral("INSERT INTO cabinet_connect (connect_guid, connect_name, cabinet_id, "
                                      "connect_type, create_time, is_del) VALUES (?, ?, ?, 1, ?, ?)"));
    QJsonArray members;
    // Connections date from a week before the earliest possible put-in, and cabinet c is added c
    // minutes later.
    const qint64 tInstalled = tNow - kSpan - 7 * kDay;
    for (int c = 1; c <= nCabinets; ++c) {
        if (connectGuid[c].isEmpty())
            connectGuid[c] = GuidOf(m_nSeed, 10, c);
        if (!insConnect.Run(
                {connectGuid[c], c == 1 ? strFirstName : Address(c), c, timeText(tInstalled + c * 60), 0},
                pError))
            return false;
        // dc_config numbers cabinets from zero.
        members.append(QJsonObject{{QStringLiteral("index"), c - 1},
                                   {QStringLiteral("type"), 1},
                                   {QStringLiteral("layers"), nLayers},
                                   {QStringLiteral("columns"), nColumns},
                                   {QStringLiteral("sub_columns"), nSubColumns}});
    }
    // Cabinet 2 had another address once; that connection was deleted.
    const QString strOldAddress = QStringLiteral("192.168.1.52");
    // The deleted row (is_del 1) is what the log's connection-deleted events name.
    if (!insConnect.Run({GuidOf(m_nSeed, 11, 2), strOldAddress, 2, timeText(tInstalled), 1}, pError))
        return false;
    const QString dcConfig = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("disccabinet"), members}}).toJson(QJsonDocument::Indented));
    // The layout overwrites any earlier dc_config. Templates and users are added only when absent,
    // so existing ones stay.
    if (!sql.Exec(QStringLiteral("INSERT OR REPLACE INTO sys_config (name, value) VALUES ('dc_config', ?)"),
                  {dcConfig}) ||
        !sql.Exec(QStringLiteral("INSERT OR IGNORE INTO keyword_template (identifier, name, type, child_key, "
                                 "disc_group_name) VALUES ('barcode', '条码编号', 1, 'barcode', 0), "
                                 "('dept', '归档部门', 0, 'dept', 0), ('remark', '备注', 0, '', 0)")) ||
        !sql.Exec(
            QStringLiteral("INSERT OR IGNORE INTO user (name, password, type) VALUES (?, 'MTIzNDU2', 0), "
                           "(?, 'MTIzNDU2', 0)"),
            {Users().at(2), Users().at(3)}))
        return fail(sql.Error());
    // Existing templates are read back too, and each disc gets one keyword per template.
    QStringList templates;
    {
        QSqlQuery query(db);
        query.exec(QStringLiteral("SELECT identifier FROM keyword_template ORDER BY identifier"));
        while (query.next())
            templates << query.value(0).toString();
    }
    if (!tx.Commit(pError))
        return false;

    // Truncating the WAL after each commit keeps the log file from growing. The observer, when
    // set, learns of the progress.
    auto checkpoint = [&]() {
        sql.Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (m_observer)
            m_observer();
    };
    checkpoint();

    // ---- Groups, discs, keywords, positions.
    std::vector<std::uint8_t> slotDiscs(static_cast<size_t>(nCabinets) * nPerCabinet, 0);
    std::vector<std::uint8_t> slotType(slotDiscs.size(), 0);
    // The next unused slot index per cabinet. It only grows, so a group's slots are contiguous.
    std::vector<int> nextFree(nCabinets + 1, 0);
    std::vector<_WRITTEN> written;
    written.reserve(static_cast<size_t>(m_nGroups));

    CInsert insGroup(db,
                     QStringLiteral("INSERT INTO disc_group (group_id, sn, name, user, time, packet_type, "
                                    "disc_count, slot_count, lend_status, lend_user, lend_time, lend_days, "
                                    "is_del) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    CInsert insDisc(
        db, QStringLiteral("INSERT INTO disc (disc_id, group_id, disc_count, is_del) VALUES (?, ?, 1, ?)"));
    CInsert insKeyword(
        db, QStringLiteral("INSERT INTO keyword (disc_id, identifier, text, is_del) VALUES (?, ?, ?, ?)"));
    CInsert insPos(
        db, QStringLiteral("INSERT INTO cabinet_position (disc_group_id, slot_guid, disc_total, is_del) "
                           "VALUES (?, ?, ?, ?)"));

    CPlanner planner(m_nSeed, m_nGroups, tNow);
    // Placement, users and keyword draws have their own stream, apart from the planner.
    CGenerator gen(Mix(m_nSeed ^ 0x64657461));
    qint64 nDiscSerial = 0;
    for (int i = 0; i < m_nGroups; ++i) {
        // Commits every m_nBatch groups; m_nBatch must be positive since it divides.
        if (i % m_nBatch == 0) {
            if (i > 0) {
                if (!tx.Commit(pError))
                    return false;
                checkpoint();
            }
            if (!tx.Begin(pError))
                return false;
        }
        const _PLAN p = planner.Next(i);
        const int nCap = capacity[p.nType];
        const int nSlots = (p.nDiscs + nCap - 1) / nCap;
        // Earlier cabinets are chosen more often; a full one passes the group on.
        int nCabinet = 1;
        {
            // Cabinet c gets weight nCabinets − c + 1. Example with 4 cabinets: total 10, where r
            // 0–3 gives 1, 4–6 gives 2, 7–8 gives 3 and 9 gives 4.
            const int nTotal = nCabinets * (nCabinets + 1) / 2;
            int r = gen.Below(nTotal);
            while (r >= nCabinets - nCabinet + 1) {
                r -= nCabinets - nCabinet + 1;
                ++nCabinet;
            }
            // Steps to the next cabinet, wrapping, until one has room. After every cabinet has
            // been tried, the run fails.
            int nTried = 0;
            while (nextFree[nCabinet] + nSlots > nPerCabinet && ++nTried <= nCabinets)
                nCabinet = nCabinet % nCabinets + 1;
            if (nTried > nCabinets)
                return fail(QStringLiteral("no cabinet has %1 free slots").arg(nSlots));
        }
        // Both user draws are taken even for a group that is not lent, so later draws stay
        // aligned.
        _WRITTEN w{p.tPut,
                   p.tLend,
                   p.tReturn,
                   p.nDiscs,
                   static_cast<std::uint16_t>(nSlots),
                   static_cast<std::uint8_t>(nCabinet),
                   static_cast<std::uint8_t>(p.eState),
                   static_cast<std::uint8_t>(p.nWord),
                   static_cast<std::uint8_t>(gen.Below(Users().size())),
                   static_cast<std::uint8_t>(gen.Below(Users().size())),
                   p.bForced};
        // A returned group is written as not lent; its take-out and return appear only in the log.
        const bool bLent = p.eState == LENT || p.eState == OVERDUE_DAYS || p.eState == OVERDUE_MONTHS;
        // Both kinds of deletion mark the group, its discs and its keywords as deleted.
        const int nDel = p.eDeletion == LIVE ? 0 : 1;
        const QString strGroupId = GuidOf(m_nSeed, 1, static_cast<std::uint64_t>(i));
        const QString strName = GroupName(w, i);
        const QDateTime put = QDateTime::fromSecsSinceEpoch(p.tPut);
        if (!insGroup.Run({strGroupId, put.toString(QStringLiteral("yyyyMMddhhmmss")), strName,
                           Users().at(w.nUser), put.toString(kTimeFormat), QLatin1String(kTypes[p.nType]),
                           p.nDiscs, nSlots, bLent ? 1 : 0,
                           bLent ? Users().at(w.nLendUser) : QString(QLatin1String("")),
                           bLent ? timeText(p.tLend) : QString(QLatin1String("")), kLendDays, nDel},
                          pError))
            return false;
        for (int d = 0; d < p.nDiscs; ++d) {
            // The disc serial runs across all groups, so no two discs share a serial.
            const QString strDiscId = GuidOf(m_nSeed, 2, static_cast<std::uint64_t>(nDiscSerial++));
            if (!insDisc.Run({strDiscId, strGroupId, nDel}, pError))
                return false;
            // All four draws happen before the template loop, so extra templates change no other
            // value. The chances are 60% for a barcode, 50% for a department and 10% for a remark.
            const int nBarcode = gen.Below(10);
            const int nDept = gen.Below(Departments().size() * 2);
            const int nRemark = gen.Below(Remarks().size() * 10);
            const qint64 nCode = gen.Below64(100000000000LL);
            for (const QString& identifier : qAsConst(templates)) {
                QString text;
                if (identifier == QLatin1String("task_name"))
                    text = strName;
                else if (identifier == QLatin1String("archive_no"))
                    text = QStringLiteral("DA-%1-%2-%3")
                               .arg(put.toString(QStringLiteral("yyyy")))
                               .arg(i + 1, 6, 10, QLatin1Char('0'))
                               .arg(d + 1);
                else if (identifier == QLatin1String("barcode"))
                    text = nBarcode < 6 ? QStringLiteral("69%1").arg(nCode, 11, 10, QLatin1Char('0'))
                                        : QString();
                else if (identifier == QLatin1String("dept"))
                    text = nDept < Departments().size() ? Departments().at(nDept) : QString();
                else if (identifier == QLatin1String("remark"))
                    text = nRemark < Remarks().size() ? Remarks().at(nRemark) : QString();
                else
                    text = QStringLiteral("%1-%2").arg(strName, QString::number(d + 1));
                // An empty field is not stored, as most put-ins leave some empty.
                if (!text.isEmpty() && !insKeyword.Run({strDiscId, identifier, text, nDel}, pError))
                    return false;
            }
        }
        // Only a full deletion retires the positions. A partway deletion leaves them live and
        // counted in the slot fill.
        const int nPosDel = p.eDeletion == DELETED ? 1 : 0;
        int nLeft = p.nDiscs;
        for (int s = 0; s < nSlots; ++s) {
            const int nIndex = nextFree[nCabinet]++;
            // Example with 20 slots per row: index 25 is row 2, column 6.
            const int nRow = nIndex / nRowSlots + 1;
            const int nCol = nIndex % nRowSlots + 1;
            // The slots fill in order, with the rest in the last one. Example: 12 discs at
            // capacity 5 give 5, 5 and 2.
            const int nHere = qMin(nLeft, nCap);
            nLeft -= nHere;
            if (!insPos.Run({strGroupId, SlotGuid(nCabinet, nRow, nCol), nHere, nPosDel}, pError))
                return false;
            // A retired position leaves its slot empty. The slot is not reused, since nextFree
            // only grows.
            if (nPosDel == 0) {
                const size_t at = static_cast<size_t>(nCabinet - 1) * nPerCabinet + nIndex;
                slotDiscs[at] = static_cast<std::uint8_t>(nHere);
                slotType[at] = static_cast<std::uint8_t>(p.nType);
            }
        }
        written.push_back(w);
    }
    // Commits only when the loop opened a transaction.
    if (m_nGroups > 0) {
        if (!tx.Commit(pError))
            return false;
        checkpoint();
    }

    // ---- Slots with the discs they hold.
    {
        // Writes every slot of every cabinet, empty ones included.
        CInsert insSlot(db,
                        QStringLiteral("INSERT INTO cabinet (slot_guid, cabinet_guid, cabinet_id, row, col, "
                                       "packet_type, putin_disc, is_full) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        const int nSlotBatch = m_nBatch * 10;
        int nInBatch = 0;
        if (!tx.Begin(pError))
            return false;
        for (int c = 1; c <= nCabinets; ++c) {
            for (int nIndex = 0; nIndex < nPerCabinet; ++nIndex) {
                // Commits after each nSlotBatch rows. nInBatch restarts at 1 because the current
                // row starts the new batch.
                if (nInBatch++ == nSlotBatch) {
                    if (!tx.Commit(pError))
                        return false;
                    checkpoint();
                    if (!tx.Begin(pError))
                        return false;
                    nInBatch = 1;
                }
                const size_t at = static_cast<size_t>(c - 1) * nPerCabinet + nIndex;
                const int nDiscs = slotDiscs[at];
                const int nType = slotType[at];
                if (!insSlot.Run(
                        {SlotGuid(c, nIndex / nRowSlots + 1, nIndex % nRowSlots + 1), connectGuid[c], c,
                         nIndex / nRowSlots + 1, nIndex % nRowSlots + 1,
                         nDiscs > 0 ? QString(QLatin1String(kTypes[nType])) : QString(QLatin1String("")),
                         nDiscs, CSlotAllocator::FillState(nDiscs, capacity[nType])},
                        pError))
                    return false;
            }
        }
        if (!tx.Commit(pError))
            return false;
        checkpoint();
    }

    // ---- The log: each group's own events, and everything else around them.
    struct _EVENT
    {
        qint64 t;
        int nGroup; // -1: not a group's own event
        int nKind;  // group events: 1 put in, 2 take out, 3 return; else MISC_KIND
    };
    // Each group has a put-in. Any state other than in-cabinet adds a take-out, and only a
    // returned group adds a return.
    std::vector<_EVENT> own;
    for (int i = 0; i < static_cast<int>(written.size()); ++i) {
        const _WRITTEN& w = written[static_cast<size_t>(i)];
        own.push_back({w.tPut, i, 1});
        if (w.eState != IN_CABINET)
            own.push_back({w.tLend, i, 2});
        if (w.eState == RETURNED)
            own.push_back({w.tReturn, i, 3});
    }
    std::sort(own.begin(), own.end(), [](const _EVENT& a, const _EVENT& b) { return a.t < b.t; });
    // With more events than log rows, the oldest are dropped so exactly m_nLogRows remain.
    if (static_cast<qint64>(own.size()) > m_nLogRows)
        own.erase(own.begin(), own.end() - m_nLogRows); // the newest are kept
    // The rows left over are filled with other events; none when group events fill the log.
    const int nMisc = m_nLogRows - static_cast<int>(own.size());
    const int nWeights = [] {
        int n = 0;
        for (int w : kMiscWeight)
            n += w;
        return n;
    }();
    // Every kind of event lies within the last weeks, where the log page looks first.
    const int nStride = qMax(1, nMisc / (8 * M_KINDS));
    const qint64 tStart = tNow - kSpan;
    // Other events are spread evenly over the span, each in the middle of its step.
    const qint64 nMiscStep = nMisc > 0 ? qMax<qint64>(1, kSpan / nMisc) : 1;
    CGenerator logGen(Mix(m_nSeed ^ 0x6c6f67));

    CInsert insLog(db,
                   QStringLiteral("INSERT INTO sys_log (type, level, time, user_name, group_id, group_name, "
                                  "des_txt) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    // Merges two time-ordered streams: the sorted group events and the evenly spaced other events.
    // The row counts add up to m_nLogRows, so both streams run out together and rows are written
    // in time order.
    size_t nOwnAt = 0;
    int nMiscAt = 0;
    const int nLogBatch = m_nBatch * 10;
    for (int j = 0; j < m_nLogRows; ++j) {
        if (j % nLogBatch == 0) {
            if (j > 0) {
                if (!tx.Commit(pError))
                    return false;
                checkpoint();
            }
            if (!tx.Begin(pError))
                return false;
        }
        const qint64 tMisc = tStart + nMiscAt * nMiscStep + nMiscStep / 2;
        // A group event goes first when it is due no later than the next other event, or when the
        // other events are used up.
        const bool bOwn = nMiscAt >= nMisc || (nOwnAt < own.size() && own[nOwnAt].t <= tMisc);
        _LOG_EVENT event;
        // Drawn for every row, even when replaced, so the stream stays aligned.
        QString strUser = Users().at(logGen.Below(Users().size()));
        QString strGroupId = QLatin1String("");
        QString strGroupName = QLatin1String("");
        qint64 t = 0;
        if (bOwn) {
            const _EVENT& e = own[nOwnAt++];
            const _WRITTEN& w = written[static_cast<size_t>(e.nGroup)];
            t = e.t;
            strGroupId = GuidOf(m_nSeed, 1, static_cast<std::uint64_t>(e.nGroup));
            strGroupName = GroupName(w, e.nGroup);
            // The put-in is logged under the group's user; take-out and return go under the lend
            // user.
            strUser = Users().at(e.nKind == 1 ? w.nUser : w.nLendUser);
            event = e.nKind == 1
                        ? LogEvents::PutInDone(strGroupName, w.nDiscs, w.nCabinet, w.nSlots, w.bForced)
                    : e.nKind == 2 ? LogEvents::LendDone(strGroupName, kLendDays)
                                   : LogEvents::ReturnDone(strGroupName);
        } else {
            const int k = nMiscAt++;
            t = tMisc;
            int nKind = M_LOGIN;
            if ((nMisc - 1 - k) % nStride == 0 && (nMisc - 1 - k) / nStride < M_KINDS) {
                nKind = (nMisc - 1 - k) / nStride;
            } else {
                // Weighted pick. Example: r = 45 is past login's 40, leaving 5, which is below 6,
                // so the kind is LOGIN_REFUSED.
                int r = logGen.Below(nWeights);
                while (r >= kMiscWeight[nKind])
                    r -= kMiscWeight[nKind++];
            }
            // A group that was in the cabinet by then.
            const auto upper = std::upper_bound(written.begin(), written.end(), t,
                                                [](qint64 tv, const _WRITTEN& w) { return tv < w.tPut; });
            const int nKnown = static_cast<int>(upper - written.begin());
            const int nGroup = nKnown > 0 ? logGen.Below(nKnown) : -1;
            const int nOp = nKind == M_LEND_CANCELLED || nKind == M_LEND_FAILED       ? 2
                            : nKind == M_RETURN_CANCELLED || nKind == M_RETURN_FAILED ? 3
                                                                                      : 1;
            const int nCabinet = 1 + logGen.Below(nCabinets);
            switch (nKind) {
            case M_PUTIN_CANCELLED:
            case M_PUTIN_FAILED:
                // A cancelled or failed put-in names a group that was never stored, keyed by the
                // event's index.
                strGroupId = GuidOf(m_nSeed, 3, static_cast<std::uint64_t>(k));
                strGroupName = QStringLiteral("%1-%2").arg(Words().at(logGen.Below(Words().size())),
                                                           QStringLiteral("未入库%1").arg(k + 1));
                break;
            case M_LEND_CANCELLED:
            case M_LEND_FAILED:
            case M_RETURN_CANCELLED:
            case M_RETURN_FAILED:
                if (nGroup >= 0) {
                    strGroupId = GuidOf(m_nSeed, 1, static_cast<std::uint64_t>(nGroup));
                    strGroupName = GroupName(written[static_cast<size_t>(nGroup)], nGroup);
                } else {
                    // With no group stored yet, a take-out or return failure becomes a login.
                    nKind = M_LOGIN;
                }
                break;
            default:
                break;
            }
            const bool bFailed =
                nKind == M_PUTIN_FAILED || nKind == M_LEND_FAILED || nKind == M_RETURN_FAILED;
            const QString strAddress = nCabinet == 1 ? strFirstName : Address(nCabinet);
            switch (nKind) {
            case M_LOGIN:
                event = LogEvents::LoginDone();
                break;
            case M_LOGIN_REFUSED:
                event = LogEvents::LoginRefused();
                break;
            case M_PUTIN_CANCELLED:
            case M_PUTIN_FAILED:
            case M_LEND_CANCELLED:
            case M_LEND_FAILED:
            case M_RETURN_CANCELLED:
            case M_RETURN_FAILED:
                // Status 3 marks a failure and 4 a cancellation. Half the failures carry the
                // lost-link reason.
                event = LogEvents::OperationEnded(
                    nOp, strGroupName, bFailed ? 3 : 4,
                    bFailed && logGen.Below(2) == 0 ? QStringLiteral("光盘柜连接中断") : QString());
                break;
            case M_USER_ADDED:
                strUser = Users().at(0);
                event = LogEvents::UserAdded(Users().at(2 + logGen.Below(2)));
                break;
            case M_USER_MODIFIED:
                event = LogEvents::UserModified(strUser);
                break;
            case M_USER_DELETED:
                strUser = Users().at(0);
                event = LogEvents::UserDeleted(QStringLiteral("临时账户"));
                break;
            case M_CONNECTED:
                strUser = Users().at(0);
                event = LogEvents::Connected(nCabinet, strAddress);
                break;
            case M_CONNECTION_MODIFIED:
                strUser = Users().at(0);
                event = LogEvents::ConnectionModified(nCabinet, strAddress);
                break;
            case M_CONNECTION_DELETED:
                strUser = Users().at(0);
                // Names cabinet 2 with the address of its deleted connection row.
                event = LogEvents::ConnectionDeleted(2, strOldAddress);
                break;
            case M_ALL_DISCONNECTED:
                // Events of the system itself carry no user.
                strUser = QLatin1String("");
                event = LogEvents::AllDisconnected();
                break;
            case M_LINK_LOST:
                strUser = QLatin1String("");
                event = LogEvents::LinkLost(nCabinet, strAddress);
                break;
            case M_LINK_BACK:
                strUser = QLatin1String("");
                event = LogEvents::LinkBack(nCabinet, strAddress);
                break;
            case M_SETTINGS:
                strUser = Users().at(0);
                event =
                    LogEvents::SettingsChanged(QStringLiteral("/media/backup"), QStringLiteral("00:30"), 15,
                                               logGen.Below(2) == 0, QLatin1String(kTypes[logGen.Below(5)]));
                break;
            // Only M_CASCADE_ADDED reaches here, since every other kind has its own case.
            default:
                strUser = Users().at(0);
                event = LogEvents::CascadeAdded(nCabinet, nLayers, nRowSlots);
                break;
            }
        }
        if (!insLog.Run(
                {event.nType, event.nLevel, timeText(t), strUser, strGroupId, strGroupName, event.strDesc},
                pError))
            return false;
    }
    // Commits the last log batch when one was opened.
    if (m_nLogRows > 0) {
        if (!tx.Commit(pError))
            return false;
        checkpoint();
    }
    return true;
}
