/*
 * A flat item model that lists disc groups for the library page or the pick list, or the discs of
 * one chosen group row. Indexes carry only the root node; data() resolves a row through the root's
 * child(), so pages are read only when a cell is shown. Search criteria and the lent and overdue
 * flags become a WHERE clause with bound values, and a keyword filter is first collected into a
 * temporary table of matching group identifiers. Every reset builds a new root and takes a fresh
 * overdue cutoff, so counts, pages and row colours agree.
 */
#include "model/DiscMgrModel.h"

#include "config/GlobalConfig.h"
#include "model/DiscInfo.h"
#include "model/DiscMgrItem.h"
#include "model/DiscPos.h"
#include "model/KeyWordTemplateMgr.h"
#include "model/OverdueRule.h"
#include "model/UserMgr.h"
#include "sdk/Logger.h"
#include "sdk/SqlHelper.h"

#include <QAtomicInt>
#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QSqlQuery>

namespace {

// Stored times are text of this fixed-width form, so comparing them as text orders them in time.
const char* const kDbTimeFormat = "yyyy-MM-dd hh:mm:ss";

// What a group column shows.
enum GROUP_FIELD
{
    F_SN,
    F_NAME,
    F_DISCS,
    F_SLOTS,
    F_PACKET,
    F_LENT,
    F_LEND_USER,
    F_LEND_DAYS,
    F_LEND_TIME,
    F_DUE,
    F_USER,
    F_TIME,
    F_OVERDUE,
};

// The library list shows the overdue count but not the put-in time; the pick list shows the put-in
// time but not the overdue count.
const GROUP_FIELD kLibraryColumns[] = {F_SN,        F_NAME,      F_DISCS,     F_SLOTS, F_PACKET, F_LENT,
                                       F_LEND_USER, F_LEND_DAYS, F_LEND_TIME, F_DUE,   F_USER,   F_OVERDUE};
const GROUP_FIELD kPickColumns[] = {F_SN,     F_NAME, F_DISCS,     F_SLOTS,     F_USER,      F_TIME,
                                    F_PACKET, F_LENT, F_LEND_USER, F_LEND_DAYS, F_LEND_TIME, F_DUE};
// Column counts follow the arrays, so adding a field to an array adds a column wherever that
// header is used.
constexpr int kLibraryColumnCount = int(sizeof(kLibraryColumns) / sizeof(kLibraryColumns[0]));
constexpr int kPickColumnCount = int(sizeof(kPickColumns) / sizeof(kPickColumns[0]));

QString FieldHeader(GROUP_FIELD field)
{
    switch (field) {
    case F_SN:
        return QStringLiteral("光盘组编号");
    case F_NAME:
        return QStringLiteral("光盘组名称");
    case F_DISCS:
        return QStringLiteral("光盘数");
    case F_SLOTS:
        return QStringLiteral("盘仓数");
    case F_PACKET:
        return QStringLiteral("光盘盒类型");
    case F_LENT:
        return QStringLiteral("是否借出");
    case F_LEND_USER:
        return QStringLiteral("借出人");
    case F_LEND_DAYS:
        return QStringLiteral("借阅期限(天)");
    case F_LEND_TIME:
        return QStringLiteral("借出时间");
    case F_DUE:
        return QStringLiteral("最后归还时间");
    case F_USER:
        return QStringLiteral("入库人");
    case F_TIME:
        return QStringLiteral("入库时间");
    case F_OVERDUE:
        return QStringLiteral("逾期");
    }
    return QString();
}

// False for the disc header or a column outside the array; callers then fall back to
// keyword-template columns or an empty value.
bool FieldOfColumn(int nHeaderType, int column, GROUP_FIELD& field)
{
    if (nHeaderType == QDiscMgrModel::HEADER_LIBRARY && column >= 0 && column < kLibraryColumnCount) {
        field = kLibraryColumns[column];
        return true;
    }
    if (nHeaderType == QDiscMgrModel::HEADER_PICK && column >= 0 && column < kPickColumnCount) {
        field = kPickColumns[column];
        return true;
    }
    return false;
}

// Read from the template manager at each call rather than stored.
int TemplateCount()
{
    return QKeyWordTemplateMgr::Instance()->GetTemplates().size();
}

QString LikeValue(const QString& text)
{
    // Wraps the text for a contains match under LIKE; a % or _ in the text still acts as a
    // wildcard.
    return QLatin1Char('%') + text + QLatin1Char('%');
}

} // namespace

QDiscMgrModel::QDiscMgrModel(QObject* parent) : QAbstractItemModel(parent)
{
    // Shared by every model: the first model gets table suffix 0, the next 1, so two models on one
    // connection use different match tables.
    static QAtomicInt s_nextTable;
    m_strMatchTable = QStringLiteral("temp.disc_keyword_match_%1").arg(s_nextTable.fetchAndAddRelaxed(1));
}

QDiscMgrModel::~QDiscMgrModel()
{
    delete m_pRoot;
    if (m_db.isOpen() && m_bMatchesReady) {
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("drop table if exists %1").arg(m_strMatchTable));
    }
}

void QDiscMgrModel::setQuery(const QSqlDatabase& db, int nHeaderType)
{
    QAbstractItemModel::beginResetModel();
    // The old tree is freed between the begin and end of the reset, when views no longer use its
    // indexes.
    delete m_pRoot;
    m_db = db;
    m_nHeaderType = nHeaderType;
    m_pRoot = nullptr;
    // The disc header gets a group-type root, which lists the discs of the model's current group
    // row; the pick header gets a pick root; any other header gets the library root.
    NewRoot(nHeaderType == HEADER_PICK   ? QDiscMgrItem::NODE_PICK_ROOT
            : nHeaderType == HEADER_DISC ? QDiscMgrItem::NODE_GROUP
                                         : QDiscMgrItem::NODE_LIB_ROOT);
    QAbstractItemModel::endResetModel();
}

void QDiscMgrModel::beginResetModel()
{
    QAbstractItemModel::beginResetModel();
    // Called before any root exists, it starts a library root.
    const int rootType = m_pRoot ? m_pRoot->m_nType : QDiscMgrItem::NODE_LIB_ROOT;
    delete m_pRoot;
    m_pRoot = nullptr;
    // The new root counts nothing until a view asks, so filters changed before endResetModel still
    // apply.
    NewRoot(rootType);
}

void QDiscMgrModel::NewRoot(int nRootType)
{
    m_pRoot = new QDiscMgrItem(nRootType, 0, this, nullptr, m_db);
    // Cleared so the next WHERE clause refills the match table for the current keyword.
    m_bMatchesReady = false;
    // One now per reset: the count and every page use the same cutoff.
    m_overdueNow = COverdueRule::Now();
    m_strOverdueCutoff = COverdueRule::Cutoff(m_overdueNow, CGlobalConfig::Instance()->m_nLendDays);
}

void QDiscMgrModel::endResetModel()
{
    QAbstractItemModel::endResetModel();
}

void QDiscMgrModel::Search(const _DISC_CRITERIA& criteria)
{
    beginResetModel();
    // The criteria are copied between begin and end, so the first count after the reset already
    // uses them.
    m_strGroupName = criteria.strGroupName;
    m_strKeyWord = criteria.strKeyWord;
    m_strUser = criteria.strUser;
    m_datePutStart = criteria.datePutStart;
    m_datePutEnd = criteria.datePutEnd;
    m_dateLendStart = criteria.dateLendStart;
    m_dateLendEnd = criteria.dateLendEnd;
    endResetModel();
}

QVector<QDiscMgrItem*> QDiscMgrModel::CheckedItems() const
{
    QVector<QDiscMgrItem*> items;
    if (!m_pRoot)
        return items;
    // Only loaded rows are looked at; a row never loaded cannot hold a tick.
    for (QDiscMgrItem* item : qAsConst(m_pRoot->m_vecChild)) {
        if (item && item->m_bChecked)
            items.append(item);
    }
    return items;
}

int QDiscMgrModel::RowOfGroup(const QString& strGroupId)
{
    if (!m_pRoot || m_nHeaderType == HEADER_DISC)
        return -1;
    QString where;
    QVariantList values;
    if (!GroupWhereClause(m_pRoot->m_nType, where, values))
        return -1;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // The filter values are copied so the group identifier goes last, after every filter
    // placeholder.
    if (!QSqlHelper::Exec(SQL_CALLER, query,
                          QStringLiteral("select time from disc_group") + where +
                              QStringLiteral(" and group_id = ?"),
                          QVariantList(values) << strGroupId) ||
        !query.next())
        return -1;
    // The list runs newest first; rows of the same time come in the
    // database's order, so the row is looked for among them.
    const QVariant time = query.value(0);
    // Finished so the same query object can run the counts.
    query.finish();
    const auto count = [&](const char* condition) {
        QVariantList bound(values);
        // Only the time condition has a placeholder, so the time is bound only when it is not
        // null.
        if (!time.isNull())
            bound << time;
        const QString sql =
            QStringLiteral("select count(*) from disc_group") + where + QLatin1String(condition);
        if (!QSqlHelper::Exec(SQL_CALLER, query, sql, bound) || !query.next())
            return -1;
        const int n = query.value(0).toInt();
        query.finish();
        return n;
    };
    const bool noTime = time.isNull();
    // For a null time, rows that have a time come first, as SQLite sorts null below every value in
    // a descending list; otherwise rows with a later time come first. With 35 rows before and 3 of
    // the same time, rows 35 to 37 are scanned.
    const int before = count(noTime ? " and time is not null" : " and time > ?");
    // The second count is skipped when the first one failed.
    const int same = before < 0 ? -1 : count(noTime ? " and time is null" : " and time = ?");
    if (same < 0)
        return -1;
    for (int row = before; row < before + same; ++row) {
        // child() may load the page holding the row, so this can read from the database.
        const QDiscMgrItem* item = m_pRoot->child(row);
        if (!item)
            return -1;
        if (item->m_group.m_strGroupId == strGroupId)
            return row;
    }
    return -1;
}

void QDiscMgrModel::SetGroupItem(QDiscMgrItem* pGroupItem)
{
    // The old row's destroyed handler is removed so its later destruction does not clear the new
    // row.
    if (m_pGroupItem)
        disconnect(m_pGroupItem, &QObject::destroyed, this, nullptr);
    // The disc-list root counts from the group row, so a reset makes it count again.
    beginResetModel();
    m_pGroupItem = pGroupItem;
    endResetModel();
    if (pGroupItem) {
        // Its model was reset: the discs shown are gone with the row.
        connect(pGroupItem, &QObject::destroyed, this, [this]() {
            beginResetModel();
            m_pGroupItem = nullptr;
            endResetModel();
        });
    }
}

bool QDiscMgrModel::PrepareKeywordMatches()
{
    if (m_bMatchesReady)
        return true;
    QSqlQuery query(m_db);
    // The table lives in the temp schema; it is created once, emptied, then refilled, and its
    // primary key with "or ignore" keeps each group once.
    if (!QSqlHelper::Exec(SQL_CALLER, query,
                          QStringLiteral("create table if not exists %1 (group_id text primary key)")
                              .arg(m_strMatchTable)) ||
        !QSqlHelper::Exec(SQL_CALLER, query, QStringLiteral("delete from %1").arg(m_strMatchTable)) ||
        !QSqlHelper::Exec(SQL_CALLER, query,
                          QStringLiteral("insert or ignore into %1 select distinct group_id from disc where "
                                         "disc_id in (select disc_id from keyword where text like ?)")
                              .arg(m_strMatchTable),
                          {LikeValue(m_strKeyWord)}))
        return false;
    // Set only after all three statements succeeded, so a failure is retried on the next call.
    m_bMatchesReady = true;
    return true;
}

bool QDiscMgrModel::GroupWhereClause(int nRootType, QString& strWhere, QVariantList& values)
{
    strWhere = QStringLiteral(" where is_del=0");
    // The lent-only flag overrides the pick list's own limit to groups in the cabinet.
    if (m_bLentOnly)
        strWhere += QStringLiteral(" and lend_status=1");
    else if (nRootType == QDiscMgrItem::NODE_PICK_ROOT)
        strWhere += QStringLiteral(" and lend_status=0");

    // A keyword that no disc has matches no group (not every group).
    if (!m_strKeyWord.isEmpty()) {
        if (!PrepareKeywordMatches())
            return false;
        // The subquery has no placeholder, so the bound values stay aligned.
        strWhere += QStringLiteral(" and group_id in (select group_id from %1)").arg(m_strMatchTable);
    }
    if (!m_strGroupName.isEmpty()) {
        strWhere += QStringLiteral(" and name like ?");
        values << LikeValue(m_strGroupName);
    }
    if (!m_strUser.isEmpty()) {
        strWhere += QStringLiteral(" and user like ?");
        values << LikeValue(m_strUser);
    }
    // Adds one condition and one value per valid date; an invalid date adds nothing.
    const auto addBound = [&](const QDate& date, const char* condition, const QTime& time) {
        if (!date.isValid())
            return;
        strWhere += QLatin1String(condition);
        values << QDateTime(date, time).toString(QLatin1String(kDbTimeFormat));
    };
    // Start dates count from 00:00:00 and end dates to 23:59:59, so the whole end day is included.
    addBound(m_datePutStart, " and time >= ?", QTime(0, 0, 0));
    addBound(m_datePutEnd, " and time <= ?", QTime(23, 59, 59));
    addBound(m_dateLendEnd, " and lend_time <= ?", QTime(23, 59, 59));
    addBound(m_dateLendStart, " and lend_time >= ?", QTime(0, 0, 0));
    // The overdue condition takes one value, the cutoff of the current reset.
    if (m_bOverdueOnly) {
        strWhere += QStringLiteral(" and ") + COverdueRule::SqlCondition();
        values << m_strOverdueCutoff;
    }
    return true;
}

QString QDiscMgrModel::GroupOrderClause(QVariantList& values) const
{
    if (!m_bOverdueFirst && !m_bOverdueOnly)
        return QStringLiteral(" order by time desc");
    // The overdue-first ordering takes the cutoff twice; these values follow those of the WHERE
    // clause, as the clause precedes the ordering in the statement.
    values << m_strOverdueCutoff << m_strOverdueCutoff;
    return QStringLiteral(" order by ") + COverdueRule::SqlOverdueFirst() + QStringLiteral(", time desc");
}

bool QDiscMgrModel::IsOverdue(const QDiscGroup& group) const
{
    // The cutoff taken at reset is used, so the colour matches the overdue filter and ordering.
    return COverdueRule::IsOverdue(group, m_strOverdueCutoff);
}

int QDiscMgrModel::DaysOverdue(const QDiscGroup& group) const
{
    // Days are counted from the reset's now and the configured period, not the group's own
    // m_nLendDays.
    return COverdueRule::DaysOverdue(group, m_overdueNow, CGlobalConfig::Instance()->m_nLendDays);
}

QString QDiscMgrModel::ReturnDueText(const QString& strLendTime, int nLendDays)
{
    // The due time is the lend time plus the lending days: lent at 10:00 with 7 days, due 7 days
    // later at 10:00; an empty or unparsable lend time gives empty text.
    if (strLendTime.isEmpty())
        return QString();
    const QDateTime lent = QDateTime::fromString(strLendTime, QLatin1String(kDbTimeFormat));
    if (!lent.isValid())
        return QString();
    return lent.addDays(nLendDays).toString(QLatin1String(kDbTimeFormat));
}

QDiscMgrItem* QDiscMgrModel::itemFromIndex(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    // The internal pointer is the parent node (the root), and child() reads the row, loading its
    // page if needed.
    auto* parentItem = static_cast<QDiscMgrItem*>(index.internalPointer());
    return parentItem ? parentItem->child(index.row()) : nullptr;
}

int QDiscMgrModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    switch (m_nHeaderType) {
    case HEADER_LIBRARY:
        return kLibraryColumnCount;
    case HEADER_PICK:
        return kPickColumnCount;
    default:
        // Disc header: one column per keyword template plus one for the disc count.
        return TemplateCount() + 1;
    }
}

int QDiscMgrModel::rowCount(const QModelIndex& parent) const
{
    // A cell in a column above 0 has no children, as Qt expects.
    if (!m_pRoot || parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return m_pRoot->rowCount();
    // Group and disc rows have no rows of their own.
    return 0;
}

QModelIndex QDiscMgrModel::index(int row, int column, const QModelIndex& parent) const
{
    // Rows hang below the root only. The index names its parent node; the
    // row itself is read when its data is asked for, so making indexes
    // (a page proxy maps every row) loads nothing.
    if (!m_pRoot || parent.isValid() || row < 0 || column < 0 || column >= columnCount() ||
        row >= m_pRoot->rowCount())
        return QModelIndex();
    return createIndex(row, column, m_pRoot);
}

QModelIndex QDiscMgrModel::parent(const QModelIndex& child) const
{
    // The model is flat: every row's parent is the invisible root.
    Q_UNUSED(child)
    return QModelIndex();
}

Qt::ItemFlags QDiscMgrModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const QDiscMgrItem* item = itemFromIndex(index);
    // Only column 0 of a pick row carries the tick.
    if (item && item->m_nType == QDiscMgrItem::NODE_PICK_GROUP && index.column() == 0)
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    // Keyword columns of a disc row are editable for an administrator; the disc-count column after
    // them never is.
    if (item && item->m_nType == QDiscMgrItem::NODE_DISC && index.column() < TemplateCount() &&
        QUserMgr::Instance()->CurUserIsAdmin())
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant QDiscMgrModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0)
        return QVariant();
    GROUP_FIELD field;
    if (FieldOfColumn(m_nHeaderType, section, field))
        return FieldHeader(field);
    // Past the field tables, the disc header names each template and then the count column.
    if (m_nHeaderType == HEADER_DISC) {
        const QList<_KEYWORD_TEMPLATE*>& templates = QKeyWordTemplateMgr::Instance()->GetTemplates();
        if (section < templates.size())
            return templates.at(section)->strName;
        if (section == templates.size())
            return QStringLiteral("光盘数");
    }
    return QVariant();
}

QString QDiscMgrModel::GroupCell(const QDiscMgrItem* item, int column) const
{
    GROUP_FIELD field;
    if (!FieldOfColumn(m_nHeaderType, column, field))
        return QString();
    const QDiscGroup& group = item->m_group;
    switch (field) {
    case F_SN:
        return group.m_strGroupSn;
    case F_NAME:
        return group.m_strGroupName;
    case F_DISCS:
        return QString::number(group.m_nDiscCount);
    case F_SLOTS:
        return QString::number(group.m_nSlotCount);
    case F_PACKET:
        return CGlobalConfig::FormatDiscBox(group.m_strPacketType);
    case F_LENT:
        // Any non-zero lend status shows as lent.
        return group.m_nLendStatus != 0 ? QStringLiteral("是") : QStringLiteral("否");
    case F_LEND_USER:
        return group.m_strLendUser;
    case F_LEND_DAYS:
        return QString::number(group.m_nLendDays);
    case F_LEND_TIME:
        return group.m_strLendTime;
    case F_DUE:
        // The due text uses the group's own lending days.
        return ReturnDueText(group.m_strLendTime, group.m_nLendDays);
    case F_USER:
        return group.m_strUser;
    case F_TIME:
        return group.m_strTime;
    case F_OVERDUE:
        return COverdueRule::DaysText(DaysOverdue(group));
    }
    return QString();
}

QString QDiscMgrModel::DiscCell(const QDiscMgrItem* item, int column) const
{
    if (!item->m_pDisc)
        return QString();
    const QList<_KEYWORD_TEMPLATE*>& templates = QKeyWordTemplateMgr::Instance()->GetTemplates();
    // Column i shows the keyword of the i-th template by its identifier; the column after them
    // shows the disc count.
    if (column < templates.size())
        return item->m_pDisc->GetKeyWord(templates.at(column)->strIdentifier);
    if (column == templates.size())
        return QString::number(item->m_pDisc->m_nDiscCount);
    return QString();
}

QVariant QDiscMgrModel::data(const QModelIndex& index, int role) const
{
    const QDiscMgrItem* item = itemFromIndex(index);
    if (!item)
        return QVariant();
    const bool groupRow =
        item->m_nType == QDiscMgrItem::NODE_GROUP || item->m_nType == QDiscMgrItem::NODE_PICK_GROUP;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (item->m_nType == QDiscMgrItem::NODE_DISC)
            return DiscCell(item, index.column());
        return groupRow ? QVariant(GroupCell(item, index.column())) : QVariant();
    case Qt::CheckStateRole:
        if (item->m_nType == QDiscMgrItem::NODE_PICK_GROUP && index.column() == 0)
            return item->m_bChecked ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::ForegroundRole:
        // Overdue rows of the library list in the colour of the overdue count.
        if (m_nHeaderType == HEADER_LIBRARY && groupRow && IsOverdue(item->m_group))
            return QColor(239, 0, 0);
        return QVariant();
    case Qt::DecorationRole:
        if (m_nHeaderType == HEADER_LIBRARY && groupRow && index.column() == kOverdueColumn &&
            IsOverdue(item->m_group)) {
            // One icon for every row: the picture is read once.
            static const QIcon s_overdueIcon(QStringLiteral(":/Resources/event_warning.png"));
            return s_overdueIcon;
        }
        return QVariant();
    case kGroupRole:
        if (item->m_nType == QDiscMgrItem::NODE_PICK_GROUP)
            return QVariant::fromValue(const_cast<QDiscGroup*>(&item->m_group));
        if (groupRow)
            return QVariant::fromValue(QDiscPosVector(item->m_group.m_vecDiscPos));
        return QVariant();
    default:
        return QVariant();
    }
}

bool QDiscMgrModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    QDiscMgrItem* item = itemFromIndex(index);
    if (!item)
        return false;
    if (role == Qt::CheckStateRole && item->m_nType == QDiscMgrItem::NODE_PICK_GROUP && index.column() == 0) {
        // Anything other than Qt::Checked, a partial state included, clears the tick.
        item->m_bChecked = value.toInt() == Qt::Checked;
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
    // Editability is checked again here, so a non-administrator's edit is refused even if a
    // delegate sends it.
    if (role == Qt::EditRole && (flags(index) & Qt::ItemIsEditable)) {
        if (!WriteKeyword(item, index.column(), value.toString()))
            return false;
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        return true;
    }
    return false;
}

bool QDiscMgrModel::WriteKeyword(QDiscMgrItem* item, int column, const QString& text)
{
    const QList<_KEYWORD_TEMPLATE*>& templates = QKeyWordTemplateMgr::Instance()->GetTemplates();
    if (!item->m_pDisc || column < 0 || column >= templates.size())
        return false;
    const QString identifier = templates.at(column)->strIdentifier;
    QDiscInfo* disc = item->m_pDisc;
    // Nothing is written when the value is already stored; contains tells a stored empty text from
    // a missing keyword.
    if (disc->GetKeyWord(identifier) == text && disc->m_mapKeyWord.contains(identifier))
        return true;

    // A disc that had no value for this template gets a row of its own.
    QSqlQuery query(m_db);
    bool written = QSqlHelper::Exec(
        SQL_CALLER, query, QStringLiteral("update keyword set text = ? where identifier = ? and disc_id = ?"),
        {QSqlHelper::NotNull(text), identifier, disc->m_strDiscId});
    // No row updated means the disc had no row for this template yet.
    if (written && query.numRowsAffected() == 0)
        written = QSqlHelper::Exec(
            SQL_CALLER, query,
            QStringLiteral("insert into keyword (disc_id, identifier, text) values (?, ?, ?)"),
            {disc->m_strDiscId, identifier, QSqlHelper::NotNull(text)});
    if (!written) {
        LOG_ERROR << "keyword of disc " << disc->m_strDiscId << " not written";
        // The view learns of the failure through sigEditFailed; the cached keyword stays as it
        // was.
        emit sigEditFailed(QStringLiteral("修改关键字失败！"));
        return false;
    }
    // The cache changes only after the database accepted the value.
    disc->m_mapKeyWord.insert(identifier, text);
    return true;
}
