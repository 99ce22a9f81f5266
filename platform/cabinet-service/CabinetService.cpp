#include "CabinetService.h"

#include "ServiceErrors.h"
#include "SqlTransaction.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <climits>

namespace {

const char* const kPacketTypes[] = {"disc_box_1", "disc_box_2", "disc_box_thin", "kraft_paper_bag",
                                    "portfolio_bag"};

bool IsPacketType(const QString& str)
{
    for (const char* key : kPacketTypes) {
        if (str == QLatin1String(key))
            return true;
    }
    return false;
}

QString OperationName(int nOperation)
{
    switch (nOperation) {
    case 1:
        return QStringLiteral("入库");
    case 2:
        return QStringLiteral("出库");
    default:
        return QStringLiteral("还库");
    }
}

// A null QString binds as SQL NULL; stored texts are '' instead.
QString Text(const QString& str)
{
    return str.isNull() ? QString(QLatin1String("")) : str;
}

QJsonObject DatabaseError()
{
    return CCabinetService::Reply(ERR_DATABASE, QStringLiteral("数据库操作失败"));
}

} // namespace

#define ORVO_CHECK_REQUEST(req)                                                                              \
    do {                                                                                                     \
        if (!(req).Ok())                                                                                     \
            return Reply((req).ErrorCode(), (req).Error());                                                  \
    } while (0)

CCabinetService::CCabinetService(CCabinetStore& store, const _OPTIONS& options)
    : m_store(store), m_options(options)
{
}

CCabinetService::~CCabinetService()
{
    Stop();
}

void CCabinetService::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable())
        return;
    m_bStop = false;
    m_thread = std::thread(&CCabinetService::RunSimulator, this);
}

void CCabinetService::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

QJsonObject CCabinetService::Reply(int nErrorCode, const QString& strMsg)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("error_code"), nErrorCode);
    obj.insert(QStringLiteral("error_msg"), strMsg);
    return obj;
}

QString CCabinetService::NewGuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

const std::vector<CCabinetService::_ENDPOINT>& CCabinetService::Endpoints()
{
    static const std::vector<_ENDPOINT> endpoints = {
        {"/dc-api/login", false, false, &CCabinetService::Login},
        {"/dc-api/get-slots", true, false, &CCabinetService::GetSlots},
        {"/dc-api/connect", false, false, &CCabinetService::Connect},
        {"/dc-api/disconnect", false, true, &CCabinetService::Disconnect},
        {"/dc-api/query-connect-status", false, true, &CCabinetService::QueryConnectStatus},
        {"/dc-api/query-connect-status-v2", false, true, &CCabinetService::QueryConnectStatusV2},
        {"/dc-api/disconnect-v2", false, false, &CCabinetService::DisconnectV2},
        {"/dc-api/query-disc-group", false, false, &CCabinetService::QueryDiscGroup},
        {"/dc-api/cancel-oper", false, false, &CCabinetService::CancelOper},
        {"/dc-api/force-add-disc", false, false, &CCabinetService::ForceAddDisc},
        {"/dc-api/modify-user", true, false, &CCabinetService::ModifyUser},
        {"/dc-api/add-disc", true, false, &CCabinetService::AddDisc},
        {"/dc-api/lend-return-disc", true, false, &CCabinetService::LendReturnDisc},
        {"/dc-api/check-oper", true, false, &CCabinetService::CheckOper},
        {"/dc-api/config", true, false, &CCabinetService::Config},
        {"/dc-api/test-cabinet", true, false, &CCabinetService::TestCabinet},
        {"/dc-api/add-cabinet", true, false, &CCabinetService::AddCabinet},
    };
    return endpoints;
}

QStringList CCabinetService::Paths()
{
    QStringList list;
    for (const _ENDPOINT& endpoint : Endpoints())
        list << QLatin1String(endpoint.szPath);
    return list;
}

QJsonObject CCabinetService::Handle(const QString& strPath, const QByteArray& body)
{
    const auto& endpoints = Endpoints();
    const auto it = std::find_if(endpoints.begin(), endpoints.end(),
                                 [&](const _ENDPOINT& e) { return strPath == QLatin1String(e.szPath); });
    if (it == endpoints.end())
        return Reply(ERR_NOT_FOUND, QStringLiteral("未知的命令"));

    QJsonObject obj;
    if (body.trimmed().isEmpty()) {
        if (!it->bEmptyBodyOk)
            return Reply(ERR_BAD_JSON, QStringLiteral("请求内容为空"));
    } else {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return Reply(ERR_BAD_JSON, QStringLiteral("请求内容不是有效的JSON对象"));
        obj = doc.object();
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    CompleteDueOperations();
    QString strUser;
    if (it->bToken) {
        const QJsonValue token = obj.value(QStringLiteral("token"));
        if (!token.isString() || !m_hashSession.contains(token.toString()))
            return Reply(ERR_TOKEN, QStringLiteral("未登录或登录已失效，请重新登录"));
        strUser = m_hashSession.value(token.toString());
    }
    CRequestReader req(obj);
    return (this->*(it->handler))(req, strUser);
}

// ---------------------------------------------------------------------------
// Helpers

bool CCabinetService::IsAdmin(QSqlDatabase& db, const QString& strUser)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT type FROM user WHERE name=?"));
    query.addBindValue(strUser);
    return query.exec() && query.next() && query.value(0).toInt() == 1;
}

QJsonObject CCabinetService::LoadJsonConfig(QSqlDatabase& db, const QString& strName)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT value FROM sys_config WHERE name=?"));
    query.addBindValue(strName);
    if (!query.exec() || !query.next())
        return QJsonObject();
    return QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object();
}

bool CCabinetService::SaveJsonConfig(QSqlDatabase& db, const QString& strName, const QJsonObject& obj)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO sys_config (name, value) VALUES (?, ?)"));
    query.addBindValue(strName);
    query.addBindValue(QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented)));
    return query.exec();
}

int CCabinetService::Capacity(QSqlDatabase& db, const QString& strPacketType)
{
    const QJsonObject info = LoadJsonConfig(db, QStringLiteral("dst_config")).value(strPacketType).toObject();
    int nDiscs = 0;
    int nPerSlot = 0;
    if (!CRequestReader::ToInt(info.value(QStringLiteral("disc_count")), 1, 10000, &nDiscs) ||
        !CRequestReader::ToInt(info.value(QStringLiteral("per_slot_count")), 1, 10000, &nPerSlot))
        return 0;
    return nDiscs * nPerSlot;
}

bool CCabinetService::AddLog(QSqlDatabase& db, int nType, int nLevel, const QString& strUser,
                             const QString& strGroupId, const QString& strGroupName, const QString& strDesc)
{
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO sys_log (type, level, time, user_name, group_id, group_name, des_txt) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(nType);
    query.addBindValue(nLevel);
    query.addBindValue(CCabinetStore::NowText());
    query.addBindValue(Text(strUser));
    query.addBindValue(Text(strGroupId));
    query.addBindValue(Text(strGroupName));
    query.addBindValue(Text(strDesc));
    if (query.exec())
        return true;
    qWarning("sys_log write failed: %s", qPrintable(query.lastError().text()));
    return false;
}

QVector<CCabinetService::_CONNECTION> CCabinetService::LiveConnections(QSqlDatabase& db, bool* pOk)
{
    QVector<_CONNECTION> list;
    QSqlQuery query(db);
    *pOk =
        query.exec(QStringLiteral("SELECT connect_guid, connect_name, cabinet_id, connect_type "
                                  "FROM cabinet_connect WHERE is_del=0 ORDER BY cabinet_id, connect_name"));
    while (query.next())
        list << _CONNECTION{query.value(0).toString(), query.value(1).toString(), query.value(2).toInt(),
                            query.value(3).toInt(), true};
    return list;
}

CCabinetService::_GEOMETRY CCabinetService::GeometryFor(QSqlDatabase& db, int nCabinetId)
{
    // Cabinet number n is cascade index n - 1; a cabinet without an entry of
    // its own is taken to be of the same model as the first one.
    const QJsonArray members =
        LoadJsonConfig(db, QStringLiteral("dc_config")).value(QStringLiteral("disccabinet")).toArray();
    QJsonObject chosen;
    for (const QJsonValue& value : members) {
        const QJsonObject member = value.toObject();
        if (chosen.isEmpty())
            chosen = member;
        if (member.value(QStringLiteral("index")).toInt(-1) == nCabinetId - 1) {
            chosen = member;
            break;
        }
    }
    _GEOMETRY geometry;
    int nLayers = 0;
    int nColumns = 0;
    if (CRequestReader::ToInt(chosen.value(QStringLiteral("layers")), 1, 100, &nLayers) &&
        CRequestReader::ToInt(chosen.value(QStringLiteral("columns")), 1, 1000, &nColumns)) {
        geometry.nLayers = nLayers;
        geometry.nColumns = nColumns;
        if (!CRequestReader::ToInt(chosen.value(QStringLiteral("sub_columns")), 0, 100,
                                   &geometry.nSubColumns))
            geometry.nSubColumns = 1;
        if (!CRequestReader::ToInt(chosen.value(QStringLiteral("type")), INT_MIN, INT_MAX, &geometry.nType))
            geometry.nType = 1;
    }
    return geometry;
}

bool CCabinetService::CreateSlots(QSqlDatabase& db, const QString& strGuid, int nCabinetId,
                                  const _GEOMETRY& geometry)
{
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO cabinet (slot_guid, cabinet_guid, cabinet_id, row, col, packet_type, "
                       "putin_disc, is_full) VALUES (?, ?, ?, ?, ?, '', 0, 0)"));
    for (int row = 1; row <= geometry.nLayers; ++row) {
        for (int col = 1; col <= geometry.Columns(); ++col) {
            query.addBindValue(NewGuid());
            query.addBindValue(strGuid);
            query.addBindValue(nCabinetId);
            query.addBindValue(row);
            query.addBindValue(col);
            if (!query.exec())
                return false;
        }
    }
    return true;
}

QJsonArray CCabinetService::PositionsOf(QSqlDatabase& db, const QString& strGroupId, _CONNECTION* pConnection)
{
    QJsonArray pos;
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT c.cabinet_id, c.row, c.col, c.cabinet_guid, k.connect_name, k.is_del FROM cabinet_position p "
        "JOIN cabinet c ON c.slot_guid = p.slot_guid LEFT JOIN cabinet_connect k ON k.connect_guid = "
        "c.cabinet_guid "
        "WHERE p.disc_group_id=? AND p.is_del=0 ORDER BY p.id"));
    query.addBindValue(strGroupId);
    query.exec();
    while (query.next()) {
        QJsonObject one;
        one.insert(QStringLiteral("cabinet"), query.value(0).toInt());
        one.insert(QStringLiteral("row"), query.value(1).toInt());
        one.insert(QStringLiteral("column"), query.value(2).toInt());
        pos.append(one);
        if (pConnection) {
            pConnection->nCabinetId = query.value(0).toInt();
            pConnection->strGuid = query.value(3).toString();
            pConnection->strName = query.value(4).toString();
            pConnection->bLive = !query.value(5).isNull() && query.value(5).toInt() == 0;
        }
    }
    return pos;
}

QSet<QString> CCabinetService::ReservedSlots() const
{
    QSet<QString> set;
    for (const auto& entry : m_mapOperation) {
        if (entry.second.nStatus == 1 && entry.second.nOperation == 1) {
            for (const _SLOT_STATE& slot : entry.second.vecSlots)
                set.insert(slot.strSlotGuid);
        }
    }
    return set;
}

bool CCabinetService::ConnectionBusy(const QString& strGuid) const
{
    return std::any_of(m_mapOperation.begin(), m_mapOperation.end(), [&](const auto& entry) {
        return entry.second.nStatus == 1 && entry.second.strConnectGuid == strGuid;
    });
}

// ---------------------------------------------------------------------------
// Operations at the cabinet

void CCabinetService::FinishOperation(_OPERATION& op, int nStatus, const QString& strActor, bool bForced)
{
    QSqlDatabase db = m_store.Database();
    const int nLogType = op.nOperation == 1 ? LOG_PUT_IN : op.nOperation == 2 ? LOG_TAKE_OUT : LOG_RETURN;
    const QString strOp = OperationName(op.nOperation);
    if (nStatus == 2) {
        QString error;
        const bool bOk = op.nOperation == 1 ? WritePutIn(db, op, bForced, &error) : WriteLend(db, op, &error);
        if (!bOk) {
            nStatus = 3;
            AddLog(db, nLogType, LEVEL_ERROR, op.strUser, op.strGroupId, op.strGroupName,
                   QStringLiteral("光盘组【%1】%2失败：数据库写入失败").arg(op.strGroupName, strOp));
            qWarning("operation of group %s failed to write: %s", qPrintable(op.strGroupId),
                     qPrintable(error));
        }
    } else {
        const QString strHow = nStatus == 4 ? QStringLiteral("已取消") : QStringLiteral("失败");
        AddLog(db, nLogType, nStatus == 4 ? LEVEL_WARNING : LEVEL_ERROR,
               strActor.isEmpty() ? op.strUser : strActor, op.strGroupId, op.strGroupName,
               QStringLiteral("光盘组【%1】%2%3").arg(op.strGroupName, strOp, strHow));
    }
    op.nStatus = nStatus;
    op.finished = Clock::now();
}

bool CCabinetService::WritePutIn(QSqlDatabase& db, const _OPERATION& op, bool bForced, QString* pError)
{
    CSqlTransaction tx(db);
    if (!tx.Begin(pError))
        return false;
    const QJsonObject& req = op.request;
    const QString strPacketType = req.value(QStringLiteral("packet_type")).toString();
    const int nCapacity = Capacity(db, strPacketType);
    int nDiscTotal = 0;
    for (int n : op.vecDiscs)
        nDiscTotal += n;

    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO disc_group (group_id, sn, name, user, time, packet_type, disc_count, "
                       "slot_count, lend_status, lend_user, lend_time, lend_days, is_del) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, '', '', 30, 0)"));
    query.addBindValue(op.strGroupId);
    query.addBindValue(Text(req.value(QStringLiteral("group_sn")).toString()));
    query.addBindValue(Text(op.strGroupName));
    query.addBindValue(Text(op.strUser));
    query.addBindValue(CCabinetStore::NowText());
    query.addBindValue(strPacketType);
    query.addBindValue(nDiscTotal);
    query.addBindValue(op.vecSlots.size());
    if (!query.exec()) {
        *pError = query.lastError().text();
        return false;
    }

    QSqlQuery disc(db);
    disc.prepare(
        QStringLiteral("INSERT INTO disc (disc_id, group_id, disc_count, is_del) VALUES (?, ?, ?, 0)"));
    QSqlQuery keyword(db);
    keyword.prepare(QStringLiteral("INSERT OR REPLACE INTO keyword (disc_id, identifier, text, is_del) "
                                   "VALUES (?, ?, ?, 0)"));
    const QJsonArray discs = req.value(QStringLiteral("discs")).toArray();
    for (const QJsonValue& value : discs) {
        const QJsonObject obj = value.toObject();
        const QString strDiscId = NewGuid();
        disc.addBindValue(strDiscId);
        disc.addBindValue(op.strGroupId);
        disc.addBindValue(obj.value(QStringLiteral("disc_count")).toInt());
        if (!disc.exec()) {
            *pError = disc.lastError().text();
            return false;
        }
        const QJsonArray keywords = obj.value(QStringLiteral("keywords")).toArray();
        for (const QJsonValue& kw : keywords) {
            keyword.addBindValue(strDiscId);
            keyword.addBindValue(kw.toObject().value(QStringLiteral("identifier")).toString());
            keyword.addBindValue(Text(kw.toObject().value(QStringLiteral("text")).toString()));
            if (!keyword.exec()) {
                *pError = keyword.lastError().text();
                return false;
            }
        }
    }

    QSqlQuery position(db);
    position.prepare(
        QStringLiteral("INSERT INTO cabinet_position (disc_group_id, slot_guid, disc_total, is_del) "
                       "VALUES (?, ?, ?, 0)"));
    QSqlQuery slot(db);
    slot.prepare(QStringLiteral("SELECT putin_disc FROM cabinet WHERE slot_guid=?"));
    QSqlQuery fill(db);
    fill.prepare(
        QStringLiteral("UPDATE cabinet SET putin_disc=?, packet_type=?, is_full=? WHERE slot_guid=?"));
    for (int i = 0; i < op.vecSlots.size(); ++i) {
        const QString& strSlot = op.vecSlots.at(i).strSlotGuid;
        position.addBindValue(op.strGroupId);
        position.addBindValue(strSlot);
        position.addBindValue(op.vecDiscs.at(i));
        slot.addBindValue(strSlot);
        if (!position.exec() || !slot.exec() || !slot.next()) {
            *pError = QStringLiteral("slot %1: %2").arg(strSlot, position.lastError().text());
            return false;
        }
        // Counted from the stored state: a correction made meanwhile is kept.
        const int nPutin = qMax(0, slot.value(0).toInt()) + op.vecDiscs.at(i);
        slot.finish();
        fill.addBindValue(nPutin);
        fill.addBindValue(strPacketType);
        fill.addBindValue(CSlotAllocator::FillState(nPutin, nCapacity));
        fill.addBindValue(strSlot);
        if (!fill.exec()) {
            *pError = fill.lastError().text();
            return false;
        }
    }
    const QString strDesc = QStringLiteral("光盘组【%1】入库成功，共%2张光盘，存放于%3号光盘柜%4个盘仓%5")
                                .arg(op.strGroupName)
                                .arg(nDiscTotal)
                                .arg(op.nCabinetId)
                                .arg(op.vecSlots.size())
                                .arg(bForced ? QStringLiteral("（手动确认）") : QString());
    if (!AddLog(db, LOG_PUT_IN, LEVEL_INFO, op.strUser, op.strGroupId, op.strGroupName, strDesc)) {
        *pError = QStringLiteral("sys_log");
        return false;
    }
    return tx.Commit(pError);
}

bool CCabinetService::WriteLend(QSqlDatabase& db, const _OPERATION& op, QString* pError)
{
    CSqlTransaction tx(db);
    if (!tx.Begin(pError))
        return false;
    QSqlQuery query(db);
    if (op.nOperation == 2) {
        query.prepare(
            QStringLiteral("UPDATE disc_group SET lend_status=1, lend_user=?, lend_time=?, lend_days=? "
                           "WHERE group_id=? AND is_del=0 AND lend_status=0"));
        query.addBindValue(Text(op.strUser));
        query.addBindValue(CCabinetStore::NowText());
        query.addBindValue(op.nLendDays);
    } else {
        query.prepare(QStringLiteral("UPDATE disc_group SET lend_status=0, lend_user='', lend_time='' "
                                     "WHERE group_id=? AND is_del=0 AND lend_status=1"));
    }
    query.addBindValue(op.strGroupId);
    if (!query.exec() || query.numRowsAffected() != 1) {
        *pError = query.lastError().isValid() ? query.lastError().text()
                                              : QStringLiteral("group changed meanwhile");
        return false;
    }
    const QString strDesc =
        op.nOperation == 2
            ? QStringLiteral("光盘组【%1】出库成功，借阅期限%2天").arg(op.strGroupName).arg(op.nLendDays)
            : QStringLiteral("光盘组【%1】还库成功").arg(op.strGroupName);
    if (!AddLog(db, op.nOperation == 2 ? LOG_TAKE_OUT : LOG_RETURN, LEVEL_INFO, op.strUser, op.strGroupId,
                op.strGroupName, strDesc)) {
        *pError = QStringLiteral("sys_log");
        return false;
    }
    return tx.Commit(pError);
}

void CCabinetService::CompleteDueOperations()
{
    const Clock::time_point now = Clock::now();
    for (auto& entry : m_mapOperation) {
        _OPERATION& op = entry.second;
        if (op.nStatus == 1 && op.bTimed && op.due <= now)
            FinishOperation(op, m_options.nCompleteStatus, op.strUser, false);
    }
}

void CCabinetService::PruneOperations()
{
    // Ended operations stay to be polled for an hour.
    const Clock::time_point limit = Clock::now() - std::chrono::hours(1);
    for (auto it = m_mapOperation.begin(); it != m_mapOperation.end();) {
        if (it->second.nStatus != 1 && it->second.finished < limit)
            it = m_mapOperation.erase(it);
        else
            ++it;
    }
}

void CCabinetService::RunSimulator()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
        CompleteDueOperations();
        bool bAny = false;
        Clock::time_point next = Clock::now() + std::chrono::hours(1);
        for (const auto& entry : m_mapOperation) {
            if (entry.second.nStatus == 1 && entry.second.bTimed && entry.second.due < next) {
                next = entry.second.due;
                bAny = true;
            }
        }
        if (bAny)
            m_cv.wait_until(lock, next);
        else
            m_cv.wait(lock);
    }
}

QJsonObject CCabinetService::SimPress(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return Reply(ERR_BAD_JSON, QStringLiteral("请求内容不是有效的JSON对象"));
    CRequestReader req(doc.object());
    const QString strGroupId = req.String("group_id");
    const int nStatus = req.Int("status", 2, 4);
    ORVO_CHECK_REQUEST(req);

    std::lock_guard<std::mutex> lock(m_mutex);
    CompleteDueOperations();
    const auto it = m_mapOperation.find(strGroupId);
    if (it == m_mapOperation.end())
        return Reply(ERR_NOT_FOUND, QStringLiteral("该光盘组没有操作"));
    if (it->second.nStatus != 1)
        return Reply(ERR_CONFLICT, QStringLiteral("操作已结束"));
    FinishOperation(it->second, nStatus, it->second.strUser, false);
    QJsonObject reply = Reply();
    reply.insert(QStringLiteral("status"), it->second.nStatus);
    return reply;
}

QJsonObject CCabinetService::SimOperations()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CompleteDueOperations();
    QJsonArray list;
    for (const auto& entry : m_mapOperation) {
        const _OPERATION& op = entry.second;
        QJsonObject obj;
        obj.insert(QStringLiteral("group_id"), op.strGroupId);
        obj.insert(QStringLiteral("group_name"), op.strGroupName);
        obj.insert(QStringLiteral("operation"), op.nOperation);
        obj.insert(QStringLiteral("status"), op.nStatus);
        obj.insert(QStringLiteral("user"), op.strUser);
        obj.insert(QStringLiteral("connect_name"), op.strConnectName);
        obj.insert(QStringLiteral("pos"), op.arrPos);
        list.append(obj);
    }
    QJsonObject reply = Reply();
    reply.insert(QStringLiteral("operations"), list);
    return reply;
}

// ---------------------------------------------------------------------------
// Commands

QJsonObject CCabinetService::Login(CRequestReader& req, const QString&)
{
    const QString strName = req.String("user_name");
    const QString strPassword = req.String("password");
    ORVO_CHECK_REQUEST(req);
    QSqlDatabase db = m_store.Database();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT password, type FROM user WHERE name=?"));
    query.addBindValue(strName);
    if (!query.exec())
        return DatabaseError();
    const bool bKnown = query.next();
    const QByteArray stored =
        bKnown ? QByteArray::fromBase64(query.value(0).toString().toLatin1()) : QByteArray();
    const int nType = bKnown ? query.value(1).toInt() : 0;
    query.finish();
    if (!bKnown || stored != strPassword.toUtf8()) {
        AddLog(db, LOG_LOGIN, LEVEL_WARNING, strName, QString(), QString(),
               QStringLiteral("用户登录失败：用户名或密码错误"));
        return Reply(ERR_LOGIN, QStringLiteral("用户名或密码错误"));
    }
    const QString strToken = QUuid::createUuid().toString(QUuid::Id128);
    m_hashSession.insert(strToken, strName);
    AddLog(db, LOG_LOGIN, LEVEL_INFO, strName, QString(), QString(), QStringLiteral("用户登录"));
    QJsonObject reply = Reply();
    reply.insert(QStringLiteral("token"), strToken);
    reply.insert(QStringLiteral("user_name"), strName);
    reply.insert(QStringLiteral("type"), nType);
    return reply;
}

QJsonObject CCabinetService::GetSlots(CRequestReader&, const QString&)
{
    QSqlDatabase db = m_store.Database();
    QSqlQuery query(db);
    if (!query.exec(
            QStringLiteral("SELECT COUNT(*), COALESCE(SUM(c.putin_disc > 0), 0) FROM cabinet c "
                           "JOIN cabinet_connect k ON k.connect_guid = c.cabinet_guid AND k.is_del = 0")) ||
        !query.next())
        return DatabaseError();
    QJsonObject reply = Reply();
    reply.insert(QStringLiteral("total"), query.value(0).toInt());
    reply.insert(QStringLiteral("used"), query.value(1).toInt());
    return reply;
}

QJsonObject CCabinetService::Connect(CRequestReader& req, const QString&)
{
    const QString strName = req.String("connect_name");
    const int nType = req.Int("connect_type", 1, 2);
    const int nOperator = req.Int("connect_operator", 0, 2);
    const int nCabinetId = req.Int("cabinet_id", 1, 99);
    const QString strGuid = req.OptString("connect_guid");
    const QString strUser = req.OptString("user_name");
    const bool bModify = req.OptFlag("connect_modify", false);
    if (strName.trimmed().isEmpty())
        req.Reject(QStringLiteral("光盘柜地址不能为空"));
    ORVO_CHECK_REQUEST(req);

    QJsonObject reply = Reply();
    reply.insert(QStringLiteral("status"), 1);
    reply.insert(QStringLiteral("connect_name"), strName);
    reply.insert(QStringLiteral("cabinet_id"), nCabinetId);
    reply.insert(QStringLiteral("connect_guid"), strGuid);
    reply.insert(QStringLiteral("communcation_type"), nType);
    reply.insert(QStringLiteral("connect_type"), nType);
    // A test only tries the link; the simulated cabinets always answer.
    if (nOperator == 2)
        return reply;

    QSqlDatabase db = m_store.Database();
    QSqlQuery query(db);
    if (bModify) {
        query.prepare(QStringLiteral("SELECT 1 FROM cabinet_connect WHERE connect_guid=? AND is_del=0"));
        query.addBindValue(strGuid);
        if (!query.exec())
            return DatabaseError();
        if (!query.next())
            return Reply(ERR_NOT_FOUND, QStringLiteral("光盘柜连接不存在"));
        query.finish();
    }
    query.prepare(QStringLiteral("SELECT 1 FROM cabinet_connect WHERE is_del=0 AND connect_guid<>? "
                                 "AND (connect_name=? OR cabinet_id=?)"));
    query.addBindValue(bModify ? strGuid : Text(QString()));
    query.addBindValue(strName);
    query.addBindValue(nCabinetId);
    if (!query.exec())
        return DatabaseError();
    if (query.next())
        return Reply(ERR_CONFLICT, QStringLiteral("当前光盘柜号/Ip地址已经被使用"));
    query.finish();

    CSqlTransaction tx(db);
    if (!tx.Begin())
        return DatabaseError();
    QString strNewGuid = strGuid;
    if (bModify) {
        query.prepare(
            QStringLiteral("UPDATE cabinet_connect SET connect_name=?, connect_type=?, cabinet_id=? "
                           "WHERE connect_guid=?"));
        query.addBindValue(strName);
        query.addBindValue(nType);
        query.addBindValue(nCabinetId);
        query.addBindValue(strGuid);
        QSqlQuery slotQuery(db);
        slotQuery.prepare(QStringLiteral("UPDATE cabinet SET cabinet_id=? WHERE cabinet_guid=?"));
        slotQuery.addBindValue(nCabinetId);
        slotQuery.addBindValue(strGuid);
        if (!query.exec() || !slotQuery.exec() ||
            !AddLog(db, LOG_CONNECT_MODIFY, LEVEL_INFO, strUser, QString(), QString(),
                    QStringLiteral("修改光盘柜连接：%1号光盘柜，地址%2").arg(nCabinetId).arg(strName)))
            return DatabaseError();
    } else {
        strNewGuid = NewGuid();
        query.prepare(QStringLiteral("INSERT INTO cabinet_connect (connect_guid, connect_name, cabinet_id, "
                                     "connect_type, create_time, is_del) VALUES (?, ?, ?, ?, ?, 0)"));
        query.addBindValue(strNewGuid);
        query.addBindValue(strName);
        query.addBindValue(nCabinetId);
        query.addBindValue(nType);
        query.addBindValue(CCabinetStore::NowText());
        if (!query.exec() || !CreateSlots(db, strNewGuid, nCabinetId, GeometryFor(db, nCabinetId)) ||
            !AddLog(db, LOG_CONNECT, LEVEL_INFO, strUser, QString(), QString(),
                    QStringLiteral("连接光盘柜：%1号光盘柜，地址%2").arg(nCabinetId).arg(strName)))
            return DatabaseError();
    }
    if (!tx.Commit())
        return DatabaseError();
    m_setOffline.remove(strNewGuid);
    reply.insert(QStringLiteral("connect_guid"), strNewGuid);
    return reply;
}

QJsonObject CCabinetService::Disconnect(CRequestReader&, const QString&)
{
    QSqlDatabase db = m_store.Database();
    bool bOk = false;
    const QVector<_CONNECTION> connections = LiveConnections(db, &bOk);
    if (!bOk)
        return DatabaseError();
    QJsonObject reply = Reply();
    if (connections.isEmpty()) {
        reply.insert(QStringLiteral("error_msg"), QStringLiteral("未连接光盘柜"));
        reply.insert(QStringLiteral("status"), 0);
        return reply;
    }
    for (const _CONNECTION& connection : connections)
        m_setOffline.insert(connection.strGuid);
    AddLog(db, LOG_DISCONNECT, LEVEL_WARNING, QString(), QString(), QString(),
           QStringLiteral("断开全部光盘柜连接"));
    reply.insert(QStringLiteral("status"), 1);
    return reply;
}

QJsonObject CCabinetService::QueryConnectStatus(CRequestReader&, const QString&)
{
    QSqlDatabase db = m_store.Database();
    bool bOk = false;
    const QVector<_CONNECTION> connections = LiveConnections(db, &bOk);
    if (!bOk)
        return DatabaseError();
    QJsonObject reply = Reply();
    if (connections.isEmpty()) {
        reply.insert(QStringLiteral("error_msg"), QStringLiteral("未连接光盘柜"));
        reply.insert(QStringLiteral("status"), 0);
        return reply;
    }
    const _CONNECTION& first = connections.first();
    reply.insert(QStringLiteral("status"), m_setOffline.contains(first.strGuid) ? 0 : 1);
    reply.insert(QStringLiteral("connect_name"), first.strName);
    reply.insert(QStringLiteral("connect_type"), first.nType);
    reply.insert(QStringLiteral("connect_guid"), first.strGuid);
    reply.insert(QStringLiteral("cabinet_id"), first.nCabinetId);
    return reply;
}

QJsonObject CCabinetService::QueryConnectStatusV2(CRequestReader&, const QString&)
{
    QSqlDatabase db = m_store.Database();
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral(
            "SELECT k.connect_guid, k.connect_name, k.cabinet_id, k.connect_type, COUNT(c.slot_guid), "
            "COALESCE(SUM(c.putin_disc > 0), 0) FROM cabinet_connect k "
            "LEFT JOIN cabinet c ON c.cabinet_guid = k.connect_guid WHERE k.is_del=0 "
            "GROUP BY k.connect_guid ORDER BY k.cabinet_id, k.connect_name")))
        return DatabaseError();
    QJsonArray devices;
    while (query.next()) {
        const QString strGuid = query.value(0).toString();
        QJsonObject device;
        device.insert(QStringLiteral("connect_guid"), strGuid);
        device.insert(QStringLiteral("connect_name"), query.value(1).toString());
        device.insert(QStringLiteral("cabinet_id"), query.value(2).toInt());
        device.insert(QStringLiteral("communcation_type"), query.value(3).toInt());
        device.insert(QStringLiteral("connect_type"), query.value(3).toInt());
        device.insert(QStringLiteral("total_count"), query.value(4).toInt());
        device.insert(QStringLiteral("used_count"), query.value(5).toInt());
        device.insert(QStringLiteral("status"), m_setOffline.contains(strGuid) ? 0 : 1);
        devices.append(device);
    }
    QJsonObject reply = Reply();
    reply.insert(QStringLiteral("devices"), devices);
    return reply;
}

QJsonObject CCabinetService::DisconnectV2(CRequestReader& req, const QString&)
{
    const QString strGuid = req.String("connect_guid");
    const QString strUser = req.OptString("user_name");
    ORVO_CHECK_REQUEST(req);
    QSqlDatabase db = m_store.Database();
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT connect_name, cabinet_id FROM cabinet_connect WHERE connect_guid=? AND is_del=0"));
    query.addBindValue(strGuid);
    if (!query.exec())
        return DatabaseError();
    if (!query.next())
        return Reply(ERR_NOT_FOUND, QStringLiteral("光盘柜连接不存在"));
    const QString strName = query.value(0).toString();
    const int nCabinetId = query.value(1).toInt();
    query.finish();
    if (ConnectionBusy(strGuid))
        return Reply(ERR_CONFLICT, QStringLiteral("光盘柜正在操作中，不能删除"));

    CSqlTransaction tx(db);
    query.prepare(QStringLiteral("UPDATE cabinet_connect SET is_del=1 WHERE connect_guid=?"));
    query.addBindValue(strGuid);
    if (!tx.Begin() || !query.exec() ||
        !AddLog(db, LOG_CONNECT_DELETE, LEVEL_WARNING, strUser, QString(), QString(),
                QStringLiteral("删除光盘柜连接：%1号光盘柜，地址%2").arg(nCabinetId).arg(strName)) ||
        !tx.Commit())
        return DatabaseError();
    m_setOffline.remove(strGuid);
    QJsonObject reply = Reply();
    reply.insert(QStringLiteral("status"), 1);
    return reply;
}

QJsonObject CCabinetService::QueryDiscGroup(CRequestReader& req, const QString&)
{
    const QString strGroupId = req.String("groupId");
    ORVO_CHECK_REQUEST(req);
    QSqlDatabase db = m_store.Database();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT name, lend_status FROM disc_group WHERE group_id=? AND is_del=0"));
    query.addBindValue(strGroupId);
    if (!query.exec())
        return DatabaseError();
    if (!query.next())
        return Reply(ERR_NOT_FOUND, QStringLiteral("光盘组不存在"));
    QJsonObject reply = Reply();
    reply.insert(QStringLiteral("status"), 1);
    reply.insert(QStringLiteral("group_id"), strGroupId);
    reply.insert(QStringLiteral("group_name"), query.value(0).toString());
    reply.insert(QStringLiteral("lend_status"), query.value(1).toInt());
    query.finish();
    _CONNECTION connection;
    reply.insert(QStringLiteral("pos"), PositionsOf(db, strGroupId, &connection));
    reply.insert(QStringLiteral("connect_name"), connection.strName);
    return reply;
}

QJsonObject CCabinetService::CancelOper(CRequestReader& req, const QString&)
{
    const QString strGroupId = req.String("group_id");
    const QString strUser = req.OptString("user");
    ORVO_CHECK_REQUEST(req);
    const auto it = m_mapOperation.find(strGroupId);
    if (it == m_mapOperation.end())
        return Reply(ERR_NOT_FOUND, QStringLiteral("该光盘组没有操作"));
    if (it->second.nStatus != 1)
        return Reply(ERR_CONFLICT, QStringLiteral("操作已结束"));
    FinishOperation(it->second, 4, strUser, false);
    QJsonObject reply = Reply();
    reply.insert(QStringLiteral("status"), 4);
    return reply;
}

QJsonObject CCabinetService::ForceAddDisc(CRequestReader& req, const QString&)
{
    const QString strGroupId = req.String("group_id");
    const QString strUser = req.OptString("user");
    ORVO_CHECK_REQUEST(req);
    const auto it = m_mapOperation.find(strGroupId);
    if (it == m_mapOperation.end())
        return Reply(ERR_NOT_FOUND, QStringLiteral("该光盘组没有操作"));
    if (it->second.nStatus != 1)
        return Reply(ERR_CONFLICT, QStringLiteral("操作已结束"));
    FinishOperation(it->second, 2, strUser, true);
    if (it->second.nStatus != 2)
        return DatabaseError();
    QJsonObject reply = Reply();
    reply.insert(QStringLiteral("status"), 2);
    return reply;
}

QJsonObject CCabinetService::ModifyUser(CRequestReader& req, const QString& strCaller)
{
    const int nOperator = req.Int("operator_type", 0, 2); // 0 modify, 1 add, 2 delete
    const QString strName = req.String("user_name");
    const QString strPassword = req.String("password");
    const int nType = req.Int("type", INT_MIN, INT_MAX);
    ORVO_CHECK_REQUEST(req);
    if (strName.isEmpty())
        return Reply(ERR_BAD_VALUE, QStringLiteral("用户名不能为空"));
    const auto decoded =
        QByteArray::fromBase64Encoding(strPassword.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const bool bPasswordOk =
        decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && !decoded.decoded.isEmpty();
    if (nOperator != 2 && !bPasswordOk)
        return Reply(ERR_BAD_VALUE, QStringLiteral("密码不能为空且须为Base64编码"));

    QSqlDatabase db = m_store.Database();
    const bool bAdmin = IsAdmin(db, strCaller);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT password, type FROM user WHERE name=?"));
    query.addBindValue(strName);
    if (!query.exec())
        return DatabaseError();
    const bool bExists = query.next();
    const QString strOldPassword = bExists ? query.value(0).toString() : QString();
    const int nOldType = bExists ? query.value(1).toInt() : 0;
    query.finish();

    QSqlQuery admins(db);
    if (!admins.exec(QStringLiteral("SELECT COUNT(*) FROM user WHERE type=1")) || !admins.next())
        return DatabaseError();
    const int nAdmins = admins.value(0).toInt();
    admins.finish();

    const QString strStored = QString::fromLatin1(decoded.decoded.toBase64());
    QJsonObject reply = Reply();
    reply.insert(QStringLiteral("user_name"), strName);
    CSqlTransaction tx(db);
    if (nOperator == 1) {
        if (!bAdmin)
            return Reply(ERR_PERMISSION, QStringLiteral("非管理员不能操作该功能"));
        if (bExists)
            return Reply(ERR_CONFLICT, QStringLiteral("用户已存在"));
        query.prepare(QStringLiteral("INSERT INTO user (name, password, type) VALUES (?, ?, ?)"));
        query.addBindValue(strName);
        query.addBindValue(strStored);
        query.addBindValue(nType);
        if (!tx.Begin() || !query.exec() ||
            !AddLog(db, LOG_USER_ADD, LEVEL_INFO, strCaller, QString(), QString(),
                    QStringLiteral("添加用户【%1】").arg(strName)) ||
            !tx.Commit())
            return DatabaseError();
        reply.insert(QStringLiteral("password"), strStored);
        reply.insert(QStringLiteral("type"), nType);
        return reply;
    }
    if (!bExists)
        return Reply(ERR_NOT_FOUND, QStringLiteral("用户不存在"));
    if (nOperator == 2) {
        if (!bAdmin)
            return Reply(ERR_PERMISSION, QStringLiteral("非管理员不能操作该功能"));
        if (strName == QLatin1String("admin"))
            return Reply(ERR_CONFLICT, QStringLiteral("该用户为保留账户，不允许删除！"));
        if (strName == strCaller)
            return Reply(ERR_CONFLICT, QStringLiteral("不能删除当前登录的用户"));
        if (nOldType == 1 && nAdmins <= 1)
            return Reply(ERR_CONFLICT, QStringLiteral("不能删除最后一个管理员"));
        query.prepare(QStringLiteral("DELETE FROM user WHERE name=?"));
        query.addBindValue(strName);
        if (!tx.Begin() || !query.exec() ||
            !AddLog(db, LOG_USER_DELETE, LEVEL_WARNING, strCaller, QString(), QString(),
                    QStringLiteral("删除用户【%1】").arg(strName)) ||
            !tx.Commit())
            return DatabaseError();
        for (auto it = m_hashSession.begin(); it != m_hashSession.end();) {
            if (it.value() == strName)
                it = m_hashSession.erase(it);
            else
                ++it;
        }
        reply.insert(QStringLiteral("password"), strOldPassword);
        reply.insert(QStringLiteral("type"), nOldType);
        return reply;
    }
    // Modify: administrators change any account, others only their own
    // password; the reserved account and the last administrator stay administrators.
    if (!bAdmin && strName != strCaller)
        return Reply(ERR_PERMISSION, QStringLiteral("非管理员不能操作该功能"));
    if (nType != nOldType) {
        if (!bAdmin)
            return Reply(ERR_PERMISSION, QStringLiteral("非管理员不能修改用户类型"));
        if (nOldType == 1 && (strName == QLatin1String("admin") || nAdmins <= 1))
            return Reply(ERR_CONFLICT, QStringLiteral("不能取消该用户的管理员权限"));
    }
    query.prepare(QStringLiteral("UPDATE user SET password=?, type=? WHERE name=?"));
    query.addBindValue(strStored);
    query.addBindValue(nType);
    query.addBindValue(strName);
    if (!tx.Begin() || !query.exec() ||
        !AddLog(db, LOG_USER_MODIFY, LEVEL_INFO, strCaller, QString(), QString(),
                QStringLiteral("修改用户【%1】").arg(strName)) ||
        !tx.Commit())
        return DatabaseError();
    reply.insert(QStringLiteral("password"), strStored);
    reply.insert(QStringLiteral("type"), nType);
    return reply;
}

QJsonObject CCabinetService::AddDisc(CRequestReader& req, const QString&)
{
    const QString strGroupId = req.String("group_id");
    const QString strGroupName = req.String("group_name");
    req.String("group_sn");
    const QString strPacketType = req.String("packet_type");
    const QString strUser = req.String("user");
    const int nSlotCount = req.Int("slot_count", 1, 100000);
    const int nMerge = req.Int("merge_position", 0, 1);
    const QJsonArray discs = req.Array("discs");
    ORVO_CHECK_REQUEST(req);
    if (strGroupId.trimmed().isEmpty() || strGroupId.size() > 128)
        return Reply(ERR_BAD_VALUE, QStringLiteral("光盘组编号无效"));
    if (discs.isEmpty())
        return Reply(ERR_BAD_VALUE, QStringLiteral("光盘组中没有光盘"));
    int nDiscs = 0;
    for (int i = 0; i < discs.size(); ++i) {
        const QString strWhere = QStringLiteral("discs[%1]").arg(i);
        const QJsonObject disc = discs.at(i).toObject();
        int nCount = 0;
        if (!discs.at(i).isObject() || !disc.value(QStringLiteral("keywords")).isArray())
            return Reply(ERR_BAD_FIELD, QStringLiteral("字段类型错误：%1").arg(strWhere));
        if (!CRequestReader::ToInt(disc.value(QStringLiteral("disc_count")), 1, 10000, &nCount))
            return Reply(ERR_BAD_FIELD, QStringLiteral("字段类型错误：%1.disc_count").arg(strWhere));
        nDiscs += nCount;
        const QJsonArray keywords = disc.value(QStringLiteral("keywords")).toArray();
        for (const QJsonValue& keyword : keywords) {
            const QJsonObject kw = keyword.toObject();
            if (!kw.value(QStringLiteral("identifier")).isString() ||
                !kw.value(QStringLiteral("text")).isString() ||
                kw.value(QStringLiteral("identifier")).toString().isEmpty())
                return Reply(ERR_BAD_FIELD, QStringLiteral("字段类型错误：%1.keywords").arg(strWhere));
        }
    }

    QSqlDatabase db = m_store.Database();
    const int nCapacity = Capacity(db, strPacketType);
    if (nCapacity <= 0)
        return Reply(ERR_BAD_VALUE, QStringLiteral("未配置的光盘盒类型：%1").arg(strPacketType));
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT 1 FROM disc_group WHERE group_id=?"));
    query.addBindValue(strGroupId);
    if (!query.exec())
        return DatabaseError();
    if (query.next())
        return Reply(ERR_CONFLICT, QStringLiteral("光盘组已存在"));
    query.finish();
    const auto running = m_mapOperation.find(strGroupId);
    if (running != m_mapOperation.end() && running->second.nStatus == 1)
        return Reply(ERR_CONFLICT, QStringLiteral("该光盘组正在操作中"));

    CSlotAllocator::_REQUEST alloc;
    alloc.strPacketType = strPacketType;
    alloc.nCapacity = nCapacity;
    alloc.nDiscs = nDiscs;
    alloc.nSlotCount = nSlotCount;
    alloc.bMerge = nMerge != 0;
    alloc.bFirstMerge =
        LoadJsonConfig(db, QStringLiteral("sys_config")).value(QStringLiteral("first_merge_disc")).toInt(1) !=
        0;

    bool bOk = false;
    const QVector<_CONNECTION> connections = LiveConnections(db, &bOk);
    if (!bOk)
        return DatabaseError();
    const QSet<QString> reserved = ReservedSlots();
    bool bOnline = false;
    _OPERATION op;
    QSqlQuery slotQuery(db);
    slotQuery.prepare(QStringLiteral("SELECT slot_guid, row, col, packet_type, putin_disc FROM cabinet "
                                     "WHERE cabinet_guid=? ORDER BY row, col"));
    // The whole group goes into one cabinet, the first that can take it.
    for (const _CONNECTION& connection : connections) {
        if (m_setOffline.contains(connection.strGuid))
            continue;
        bOnline = true;
        slotQuery.addBindValue(connection.strGuid);
        if (!slotQuery.exec())
            return DatabaseError();
        QVector<_SLOT_STATE> vecSlots;
        while (slotQuery.next()) {
            if (!reserved.contains(slotQuery.value(0).toString()))
                vecSlots << _SLOT_STATE{slotQuery.value(0).toString(), slotQuery.value(1).toInt(),
                                        slotQuery.value(2).toInt(), slotQuery.value(3).toString(),
                                        slotQuery.value(4).toInt()};
        }
        const QVector<_SLOT_ALLOC> chosen = CSlotAllocator::Allocate(vecSlots, alloc);
        if (chosen.isEmpty())
            continue;
        for (const _SLOT_ALLOC& a : chosen) {
            op.vecSlots << vecSlots.at(a.nSlot);
            op.vecDiscs << a.nDiscs;
            QJsonObject pos;
            pos.insert(QStringLiteral("cabinet"), connection.nCabinetId);
            pos.insert(QStringLiteral("row"), vecSlots.at(a.nSlot).nRow);
            pos.insert(QStringLiteral("column"), vecSlots.at(a.nSlot).nCol);
            op.arrPos.append(pos);
        }
        op.strConnectGuid = connection.strGuid;
        op.strConnectName = connection.strName;
        op.nCabinetId = connection.nCabinetId;
        break;
    }
    if (!bOnline)
        return Reply(ERR_OFFLINE, QStringLiteral("光盘柜未连接"));
    if (op.vecSlots.isEmpty())
        return Reply(ERR_NO_SLOT, QStringLiteral("空闲盘仓不足"));

    op.strGroupId = strGroupId;
    op.strGroupName = strGroupName;
    op.strUser = strUser;
    op.nOperation = 1;
    op.request = req.Object();
    return StartOperation(op);
}

QJsonObject CCabinetService::LendReturnDisc(CRequestReader& req, const QString&)
{
    const QString strGroupId = req.String("group_id");
    const int nOperation = req.Int("operation", 2, 3);
    const QString strUser = req.String("user");
    const int nLendDays =
        nOperation == 2 ? req.Int("lend_days", 1, 36500) : req.OptInt("lend_days", 30, 0, 36500);
    ORVO_CHECK_REQUEST(req);

    QSqlDatabase db = m_store.Database();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT name, lend_status FROM disc_group WHERE group_id=? AND is_del=0"));
    query.addBindValue(strGroupId);
    if (!query.exec())
        return DatabaseError();
    if (!query.next())
        return Reply(ERR_NOT_FOUND, QStringLiteral("光盘组不存在"));
    const QString strGroupName = query.value(0).toString();
    const int nLendStatus = query.value(1).toInt();
    query.finish();
    if (nOperation == 2 && nLendStatus != 0)
        return Reply(ERR_CONFLICT, QStringLiteral("光盘组已出库"));
    if (nOperation == 3 && nLendStatus != 1)
        return Reply(ERR_CONFLICT, QStringLiteral("光盘组未出库"));
    const auto running = m_mapOperation.find(strGroupId);
    if (running != m_mapOperation.end() && running->second.nStatus == 1)
        return Reply(ERR_CONFLICT, QStringLiteral("该光盘组正在操作中"));

    _CONNECTION connection;
    _OPERATION op;
    op.arrPos = PositionsOf(db, strGroupId, &connection);
    if (!op.arrPos.isEmpty() && (!connection.bLive || m_setOffline.contains(connection.strGuid)))
        return Reply(ERR_OFFLINE, QStringLiteral("光盘组所在光盘柜未连接"));
    op.strGroupId = strGroupId;
    op.strGroupName = strGroupName;
    op.strUser = strUser;
    op.nOperation = nOperation;
    op.nLendDays = nLendDays;
    op.strConnectGuid = connection.strGuid;
    op.strConnectName = connection.strName;
    op.nCabinetId = connection.nCabinetId;
    return StartOperation(op);
}

QJsonObject CCabinetService::StartOperation(_OPERATION& op)
{
    op.bTimed = m_options.nCompleteAfterMs > 0;
    op.due = Clock::now() + std::chrono::milliseconds(m_options.nCompleteAfterMs);
    PruneOperations();
    m_mapOperation[op.strGroupId] = op;
    m_cv.notify_all();

    QJsonObject reply = Reply();
    reply.insert(QStringLiteral("group_id"), op.strGroupId);
    reply.insert(QStringLiteral("pos"), op.arrPos);
    reply.insert(QStringLiteral("connect_name"), op.strConnectName);
    reply.insert(QStringLiteral("status"), 1);
    return reply;
}

QJsonObject CCabinetService::CheckOper(CRequestReader& req, const QString&)
{
    const QString strGroupId = req.String("group_id");
    const int nOperation = req.Int("operation", 1, 3);
    ORVO_CHECK_REQUEST(req);
    const auto it = m_mapOperation.find(strGroupId);
    if (it == m_mapOperation.end())
        return Reply(ERR_NOT_FOUND, QStringLiteral("该光盘组没有操作"));
    if (it->second.nOperation != nOperation)
        return Reply(ERR_BAD_VALUE, QStringLiteral("操作类型不符"));
    QJsonObject reply = Reply();
    reply.insert(QStringLiteral("group_id"), strGroupId);
    reply.insert(QStringLiteral("operation"), nOperation);
    reply.insert(QStringLiteral("status"), it->second.nStatus);
    return reply;
}

QJsonObject CCabinetService::Config(CRequestReader& req, const QString& strCaller)
{
    const QString strBackupDir = req.String("backup_dir");
    const QString strBackupTime = req.String("backup_time");
    const int nMaxDay = req.Int("backup_max_day", 0, 36500);
    req.OptString("user");
    const int nMerge = req.Int("merge_position", 0, 1);
    const int nFirstMerge = req.Int("first_merge_disc", 0, 1);
    const QString strPacketType = req.String("package_type");
    if (req.Ok() && !QTime::fromString(strBackupTime, QStringLiteral("HH:mm")).isValid())
        req.Reject(QStringLiteral("字段取值无效：backup_time"));
    if (req.Ok() && !IsPacketType(strPacketType))
        req.Reject(QStringLiteral("字段取值无效：package_type"));
    ORVO_CHECK_REQUEST(req);

    QSqlDatabase db = m_store.Database();
    if (!IsAdmin(db, strCaller))
        return Reply(ERR_PERMISSION, QStringLiteral("非管理员不能操作该功能"));
    CSqlTransaction tx(db);
    if (!tx.Begin())
        return DatabaseError();
    QJsonObject config = LoadJsonConfig(db, QStringLiteral("sys_config"));
    config.insert(QStringLiteral("backup_dir"), strBackupDir);
    config.insert(QStringLiteral("backup_time"), strBackupTime);
    config.insert(QStringLiteral("backup_max_day"), nMaxDay);
    config.insert(QStringLiteral("merge_position"), nMerge);
    config.insert(QStringLiteral("first_merge_disc"), nFirstMerge);
    config.insert(QStringLiteral("package_type"), strPacketType);
    if (!config.contains(QStringLiteral("port")))
        config.insert(QStringLiteral("port"), 80);
    const QString strDesc =
        QStringLiteral("修改系统设置：备份路径%1，备份时间%2，保留%3天，合并仓位%4，默认光盘盒%5")
            .arg(strBackupDir, strBackupTime)
            .arg(nMaxDay)
            .arg(nMerge ? QStringLiteral("开") : QStringLiteral("关"))
            .arg(strPacketType);
    if (!SaveJsonConfig(db, QStringLiteral("sys_config"), config) ||
        !AddLog(db, LOG_SETTINGS, LEVEL_INFO, strCaller, QString(), QString(), strDesc) || !tx.Commit())
        return DatabaseError();
    return Reply();
}

QJsonObject CCabinetService::TestCabinet(CRequestReader& req, const QString&)
{
    const int nIndex = req.Int("index", INT_MIN, INT_MAX);
    ORVO_CHECK_REQUEST(req);
    QJsonObject reply = Reply();
    // Cabinet numbers 1..n answer on the simulated cascade bus.
    if (nIndex < 1 || nIndex > m_options.nCascadeSize) {
        reply.insert(QStringLiteral("error_msg"), QStringLiteral("序号为%1的光盘柜无应答").arg(nIndex));
        reply.insert(QStringLiteral("status"), 0);
        return reply;
    }
    QSqlDatabase db = m_store.Database();
    const _GEOMETRY geometry = GeometryFor(db, nIndex);
    reply.insert(QStringLiteral("status"), 1);
    reply.insert(QStringLiteral("frame"), nIndex);
    reply.insert(QStringLiteral("index"), nIndex - 1);
    reply.insert(QStringLiteral("type"), geometry.nType);
    reply.insert(QStringLiteral("layers"), geometry.nLayers);
    reply.insert(QStringLiteral("columns"), geometry.nColumns);
    reply.insert(QStringLiteral("sub_columns"), geometry.nSubColumns);
    return reply;
}

QJsonObject CCabinetService::AddCabinet(CRequestReader& req, const QString& strCaller)
{
    const int nIndex = req.Int("index", 0, 1000);
    const int nType = req.Int("type", INT_MIN, INT_MAX);
    const int nLayers = req.Int("layers", 1, 100);
    const int nColumns = req.Int("columns", 1, 1000);
    const int nSubColumns = req.Int("sub_columns", 0, 100);
    ORVO_CHECK_REQUEST(req);
    QSqlDatabase db = m_store.Database();
    if (!IsAdmin(db, strCaller))
        return Reply(ERR_PERMISSION, QStringLiteral("非管理员不能操作该功能"));
    CSqlTransaction tx(db);
    if (!tx.Begin())
        return DatabaseError();
    QJsonObject config = LoadJsonConfig(db, QStringLiteral("dc_config"));
    QJsonArray members = config.value(QStringLiteral("disccabinet")).toArray();
    for (const QJsonValue& value : qAsConst(members)) {
        if (value.toObject().value(QStringLiteral("index")).toInt(-1) == nIndex)
            return Reply(ERR_CONFLICT, QStringLiteral("%1号光盘柜已在级联中").arg(nIndex + 1));
    }
    QJsonObject member;
    member.insert(QStringLiteral("index"), nIndex);
    member.insert(QStringLiteral("type"), nType);
    member.insert(QStringLiteral("layers"), nLayers);
    member.insert(QStringLiteral("columns"), nColumns);
    member.insert(QStringLiteral("sub_columns"), nSubColumns);
    int nAt = 0;
    while (nAt < members.size() && members.at(nAt).toObject().value(QStringLiteral("index")).toInt() < nIndex)
        ++nAt;
    members.insert(nAt, member);
    config.insert(QStringLiteral("disccabinet"), members);
    if (!SaveJsonConfig(db, QStringLiteral("dc_config"), config) ||
        !AddLog(db, LOG_CASCADE_ADD, LEVEL_INFO, strCaller, QString(), QString(),
                QStringLiteral("添加级联光盘柜：%1号，%2层%3列")
                    .arg(nIndex + 1)
                    .arg(nLayers)
                    .arg(nColumns * qMax(1, nSubColumns))) ||
        !tx.Commit())
        return DatabaseError();
    QJsonObject reply = Reply();
    reply.insert(QStringLiteral("status"), 1);
    return reply;
}
