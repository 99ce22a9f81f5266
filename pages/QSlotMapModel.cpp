/*
 * Builds a grid model of one cabinet from two queries. The first reads the slot rows and sets the
 * grid's size; the second reads each slot's live groups. Every load is one model reset, so a
 * failure always ends with an empty grid. After both queries, FlagsOf compares each cell's
 * recorded state with its groups and stores the disagreement bits. These bits feed the delegate,
 * the tooltip and detail text, and the dialog's counts.
 */
#include "pages/QSlotMapModel.h"

#include "config/CabinetDb.h"
#include "config/GlobalConfig.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"
#include "sdk/SqlHelper.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// A long group name would stretch the tooltip across the screen.
constexpr int kMaxNameChars = 60;

struct _SLOT_ROW
{
    int nRow = 0;
    int nCol = 0;
    QString strPacketType;
    int nPutinDisc = 0;
    int nFull = 0;
};

// Names longer than the limit keep their first 59 characters plus an ellipsis, so a 70-character
// name becomes 60 characters.
QString Elide(const QString& text)
{
    return text.size() <= kMaxNameChars ? text : text.left(kMaxNameChars - 1) + QChar(0x2026);
}

// Copies the query's error text when the caller passed a place for it, and always returns false so
// a failed query can return through it.
bool Fail(QString* pError, const QSqlQuery& query)
{
    if (pError)
        *pError = query.lastError().text();
    return false;
}

} // namespace

QSlotMapModel::QSlotMapModel(QObject* parent) : QAbstractTableModel(parent) {}

QString QSlotMapModel::SlotsStatement()
{
    return QStringLiteral("select row, col, packet_type, putin_disc, is_full from cabinet where cabinet_guid=?");
}

QString QSlotMapModel::GroupsStatement()
{
    // A group missing from disc_group still shows, by its id.
    return QStringLiteral("select c.row, c.col, p.disc_group_id, g.name, g.is_del, sum(p.disc_total) "
                          "from cabinet c join cabinet_position p on p.slot_guid=c.slot_guid "
                          "left join disc_group g on g.group_id=p.disc_group_id "
                          "where c.cabinet_guid=? and p.is_del=0 "
                          "group by c.slot_guid, p.disc_group_id order by min(p.id)");
}

bool QSlotMapModel::Load(const QString& strCabinetGuid, QString* pError)
{
    QPooledConnection conn(DB_CABINET);
    if (!conn.isOpen()) {
        LOG_ERROR << "Failed to open database!";
        if (pError)
            *pError = QStringLiteral("Failed to open database!");
        // The reset also runs on this path, so views drop indexes into the old grid.
        beginResetModel();
        m_nLayers = m_nColumns = 0;
        m_cells.clear();
        endResetModel();
        return false;
    }
    return Load(conn.database(), strCabinetGuid, pError);
}

bool QSlotMapModel::Load(QSqlDatabase& db, const QString& strCabinetGuid, QString* pError)
{
    beginResetModel();
    m_nLayers = m_nColumns = 0;
    m_cells.clear();
    // The load runs in a lambda so every early failure still passes the cleanup and endResetModel
    // below.
    const bool bOk = [&]() {
        // The slots first: they fix the size of the grid.
        QVector<_SLOT_ROW> slotRows;
        {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!QSqlHelper::Exec(SQL_CALLER, query, SlotsStatement(), {QSqlHelper::NotNull(strCabinetGuid)}))
                return Fail(pError, query);
            while (query.next()) {
                _SLOT_ROW slot{query.value(0).toInt(), query.value(1).toInt(), query.value(2).toString(),
                               query.value(3).toInt(), query.value(4).toInt()};
                // Rows outside 1..kMaxLayers and 1..kMaxColumns are dropped before they can size
                // the grid.
                if (slot.nRow < 1 || slot.nCol < 1 || slot.nRow > kMaxLayers || slot.nCol > kMaxColumns)
                    continue;
                m_nLayers = std::max(m_nLayers, slot.nRow);
                m_nColumns = std::max(m_nColumns, slot.nCol);
                slotRows.append(slot);
            }
        }
        // The grid spans the largest kept row and column. Slots at (1,1) and (3,4) give 3×4 = 12
        // cells, of which 10 keep bSlot false.
        m_cells.resize(m_nLayers * m_nColumns);
        CGlobalConfig* config = CGlobalConfig::Instance();
        QHash<QString, int> capacities;
        for (const _SLOT_ROW& slot : qAsConst(slotRows)) {
            // Index is (row-1)*columns + col-1. With 4 columns, slot (3,4) is cell 2*4+3 = 11. A
            // second slot row with the same position overwrites the first.
            _CELL& cell = m_cells[(slot.nRow - 1) * m_nColumns + slot.nCol - 1];
            cell.bSlot = true;
            cell.strPacketType = slot.strPacketType;
            cell.nPutinDisc = slot.nPutinDisc;
            cell.nFull = slot.nFull;
            // Capacities are cached per packet type, so the config is queried once per type rather
            // than once per slot.
            auto it = capacities.find(slot.strPacketType);
            if (it == capacities.end())
                it = capacities.insert(slot.strPacketType, config->GetDiscTotalByPacketType(slot.strPacketType));
            cell.nCapacity = it.value();
        }

        // Then the groups of the live positions, one row per group and slot,
        // in the order they were put in.
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!QSqlHelper::Exec(SQL_CALLER, query, GroupsStatement(), {QSqlHelper::NotNull(strCabinetGuid)}))
            return Fail(pError, query);
        while (query.next()) {
            const int nRow = query.value(0).toInt();
            const int nCol = query.value(1).toInt();
            // Group rows are checked against the grid just built, so positions in dropped slots
            // are skipped.
            if (nRow < 1 || nCol < 1 || nRow > m_nLayers || nCol > m_nColumns)
                continue;
            _CELL& cell = m_cells[(nRow - 1) * m_nColumns + nCol - 1];
            _GROUP_IN_SLOT group;
            // A group row that is missing altogether counts as deleted.
            group.bDeleted = query.isNull(4) || query.value(4).toInt() != 0;
            // Without a disc_group row the name column is null, and the group id is shown instead.
            group.strName = query.isNull(3) ? query.value(2).toString() : query.value(3).toString();
            group.nDiscs = query.value(5).toInt();
            cell.nLiveDiscs += group.nDiscs;
            cell.groups.append(group);
        }
        // Flags are computed only after all groups are in, because they depend on the full group
        // list and the live disc total.
        for (_CELL& cell : m_cells)
            cell.nFlags = FlagsOf(cell);
        return true;
    }();
    // A failed statement can leave a half-filled grid; clearing it before endResetModel means
    // views only ever see a full load or nothing.
    if (!bOk) {
        m_nLayers = m_nColumns = 0;
        m_cells.clear();
    }
    endResetModel();
    return bOk;
}

int QSlotMapModel::FlagsOf(const _CELL& cell)
{
    // Cells with no slot never carry flags, so CountFlagged counts only real slots.
    if (!cell.bSlot)
        return FLAG_NONE;
    int nFlags = FLAG_NONE;
    if (cell.nFull != CCabinetDb::FILL_EMPTY && cell.groups.isEmpty())
        nFlags |= FLAG_FILLED_WITHOUT_POSITION;
    if (cell.nFull == CCabinetDb::FILL_EMPTY && !cell.groups.isEmpty())
        nFlags |= FLAG_POSITION_IN_EMPTY;
    // Either count may be the one that is right; the larger one is what the
    // slot may really hold, as the data repair reckons.
    if (cell.nCapacity > 0 && std::max(cell.nPutinDisc, cell.nLiveDiscs) > cell.nCapacity)
        nFlags |= FLAG_OVER_CAPACITY;
    if (std::any_of(cell.groups.cbegin(), cell.groups.cend(), [](const _GROUP_IN_SLOT& g) { return g.bDeleted; }))
        nFlags |= FLAG_DELETED_GROUP;
    return nFlags;
}

int QSlotMapModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_nLayers;
}

int QSlotMapModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_nColumns;
}

const QSlotMapModel::_CELL* QSlotMapModel::Cell(const QModelIndex& index) const
{
    // Any index outside the current grid, including one left over from before a reset, yields no
    // data.
    if (!index.isValid() || index.row() >= m_nLayers || index.column() >= m_nColumns)
        return nullptr;
    return &m_cells.at(index.row() * m_nColumns + index.column());
}

QVariant QSlotMapModel::data(const QModelIndex& index, int role) const
{
    const _CELL* cell = Cell(index);
    if (!cell)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        // Empty cells and slots with no recorded discs show no text. A slot with 12 discs and
        // capacity 50 shows "12/50".
        if (!cell->bSlot || cell->nPutinDisc <= 0)
            return QString();
        return cell->nCapacity > 0 ? QStringLiteral("%1/%2").arg(cell->nPutinDisc).arg(cell->nCapacity)
                                   : QString::number(cell->nPutinDisc);
    case Qt::BackgroundRole:
        return cell->bSlot ? FillColor(cell->nFull) : QColor(Qt::transparent);
    case Qt::ForegroundRole:
        return cell->bSlot && cell->nFull == CCabinetDb::FILL_FULL ? QColor(Qt::white) : QColor(0x33, 0x33, 0x33);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::ToolTipRole: {
        // Rich text built from escaped lines: a group named "<b>x</b>" shows
        // as those characters, whatever QToolTip would guess of plain text.
        QStringList lines = DescribeLines(*cell, index.row() + 1, index.column() + 1, false);
        // Each line is escaped first, then its own newlines become breaks; this splits the
        // multi-line groups entry built by DescribeLines.
        for (QString& line : lines)
            line = line.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(lines.join(QStringLiteral("<br/>")));
    }
    case Qt::AccessibleTextRole:
        return DescribeLines(*cell, index.row() + 1, index.column() + 1, true).join(QStringLiteral("；"));
    case ROLE_FILL:
        // -1 tells the delegate to draw an outline only.
        return cell->bSlot ? cell->nFull : -1;
    case ROLE_FLAGS:
        return cell->nFlags;
    default:
        return QVariant();
    }
}

QStringList QSlotMapModel::DescribeLines(const _CELL& cell, int nLayer, int nColumn, bool bOneLine) const
{
    QStringList lines;
    // Layer and column are 1-based here; data() passes row+1 and column+1.
    lines << QStringLiteral("第%1层 第%2列").arg(nLayer).arg(nColumn);
    if (!cell.bSlot) {
        lines << QStringLiteral("无仓位");
        return lines;
    }
    lines << QStringLiteral("状态：") + FormatFill(cell.nFull);
    if (!cell.strPacketType.isEmpty())
        lines << QStringLiteral("包装类型：") + CGlobalConfig::FormatDiscBox(cell.strPacketType);
    lines << (cell.nCapacity > 0 ? QStringLiteral("光盘数量：%1张（容量%2张）").arg(cell.nPutinDisc).arg(cell.nCapacity)
                                 : QStringLiteral("光盘数量：%1张").arg(cell.nPutinDisc));
    QStringList groups;
    for (const _GROUP_IN_SLOT& group : cell.groups) {
        // One multi-argument arg(): a "%1" in the name stays as typed.
        groups << QStringLiteral("%1：%2张%3")
                      .arg(Elide(group.strName), QString::number(group.nDiscs),
                           group.bDeleted ? QStringLiteral("（已删除）") : QString());
    }
    if (groups.isEmpty())
        lines << QStringLiteral("光盘组：无");
    else if (bOneLine)
        lines << QStringLiteral("光盘组：") + groups.join(QStringLiteral("，"));
    else
        lines << QStringLiteral("光盘组：") << QStringLiteral("  ") + groups.join(QStringLiteral("\n  "));
    // Flag lines follow the bit order, so a cell with several disagreements lists them all.
    if (cell.nFlags & FLAG_FILLED_WITHOUT_POSITION)
        lines << QStringLiteral("异常：标记为%1，但没有有效的光盘位置").arg(FormatFill(cell.nFull));
    if (cell.nFlags & FLAG_POSITION_IN_EMPTY)
        lines << QStringLiteral("异常：标记为空，但有%1个光盘组的有效位置").arg(cell.groups.size());
    if (cell.nFlags & FLAG_OVER_CAPACITY)
        lines << QStringLiteral("异常：%1张光盘超过包装容量%2张")
                     .arg(std::max(cell.nPutinDisc, cell.nLiveDiscs))
                     .arg(cell.nCapacity);
    if (cell.nFlags & FLAG_DELETED_GROUP)
        lines << QStringLiteral("异常：已删除光盘组的位置仍有效");
    return lines;
}

QVariant QSlotMapModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section < 0)
        return QVariant();
    if (role == Qt::DisplayRole)
        return QString::number(section + 1);
    if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return orientation == Qt::Horizontal ? QStringLiteral("第%1列").arg(section + 1)
                                             : QStringLiteral("第%1层").arg(section + 1);
    return QVariant();
}

Qt::ItemFlags QSlotMapModel::flags(const QModelIndex& index) const
{
    // Selectable, so that the keyboard can walk the grid; never editable.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

int QSlotMapModel::CountFill(int nFill) const
{
    return int(std::count_if(m_cells.cbegin(), m_cells.cend(),
                             [nFill](const _CELL& cell) { return cell.bSlot && cell.nFull == nFill; }));
}

int QSlotMapModel::CountFlagged() const
{
    return int(std::count_if(m_cells.cbegin(), m_cells.cend(),
                             [](const _CELL& cell) { return cell.nFlags != FLAG_NONE; }));
}

QColor QSlotMapModel::FillColor(int nFill)
{
    switch (nFill) {
    case CCabinetDb::FILL_FULL:
        return QColor(0x3C, 0x8D, 0xBC);
    case CCabinetDb::FILL_PART:
        return QColor(0xB9, 0xD8, 0xEA);
    default:
        // Any value other than full or part, including empty, gets the empty colour; FormatFill
        // below falls back the same way.
        return QColor(0xF4, 0xF6, 0xF7);
    }
}

QColor QSlotMapModel::FlagColor()
{
    return QColor(0xD9, 0x3B, 0x3B);
}

QString QSlotMapModel::FormatFill(int nFill)
{
    switch (nFill) {
    case CCabinetDb::FILL_FULL:
        return QStringLiteral("已满");
    case CCabinetDb::FILL_PART:
        return QStringLiteral("未满");
    default:
        return QStringLiteral("空");
    }
}
