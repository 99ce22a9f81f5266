/*
 * Presents sys_log as a flat five-column table for Qt views. index resolves a row through the root
 * item, which loads rows on demand, and stores that item as the index's internal pointer. data
 * reads the item back to show level, event ID, time, user and description, with level icons and
 * warning or error colours. The root owns every row, so a reset replaces the whole root. setQuery
 * binds a new connection. The beginResetModel and endResetModel pair keeps the connection but
 * drops the cached rows and count, so the owner sets the filter members and then calls the pair.
 */
#include "model/SysLogModel.h"

#include "model/SysLogItem.h"

#include <QColor>

namespace {
const int kColumnCount = 5;
}

QSysLogModel::QSysLogModel(QObject* parent) : QAbstractItemModel(parent) {}

QSysLogModel::~QSysLogModel()
{
    delete m_pRoot;
}

void QSysLogModel::setQuery(const QSqlDatabase& db)
{
    QAbstractItemModel::beginResetModel();
    // The old root is freed between the base begin and end reset calls, after views have let go of
    // indexes pointing into it.
    delete m_pRoot;
    m_pRoot = new QSysLogItem(0, this);
    m_pRoot->m_db = db;
    QAbstractItemModel::endResetModel();
}

void QSysLogModel::beginResetModel()
{
    // Views let go of their indexes first; only then are the rows freed.
    QAbstractItemModel::beginResetModel();
    // The connection carries over to the fresh root. With no root yet, an invalid connection is
    // stored, and rowCount then logs an error and reports 0.
    QSqlDatabase db;
    if (m_pRoot)
        db = m_pRoot->m_db;
    delete m_pRoot;
    m_pRoot = new QSysLogItem(0, this);
    m_pRoot->m_db = db;
}

void QSysLogModel::endResetModel()
{
    // Views then query rowCount again, which runs the count with the current filter.
    QAbstractItemModel::endResetModel();
}

int QSysLogModel::columnCount(const QModelIndex& /*parent*/) const
{
    return kColumnCount;
}

int QSysLogModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_pRoot)
        return 0;
    return m_pRoot->rowCount();
}

QModelIndex QSysLogModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only top-level rows exist. A row the root cannot load gives an invalid index rather than one
    // holding a null pointer.
    if (parent.isValid() || !m_pRoot || row < 0 || column < 0 || column >= kColumnCount)
        return QModelIndex();
    QSysLogItem* item = m_pRoot->child(row);
    return item ? createIndex(row, column, item) : QModelIndex();
}

QModelIndex QSysLogModel::parent(const QModelIndex& /*child*/) const
{
    // Every log row hangs directly below the invisible root.
    return QModelIndex();
}

Qt::ItemFlags QSysLogModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant QSysLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return QStringLiteral("级别");
    case 1:
        return QStringLiteral("事件ID");
    case 2:
        return QStringLiteral("时间");
    case 3:
        return QStringLiteral("用户名");
    case 4:
        return QStringLiteral("描述");
    default:
        return QVariant();
    }
}

QVariant QSysLogModel::data(const QModelIndex& index, int role) const
{
    // An index of another model would carry a pointer to some other type.
    if (!index.isValid() || index.model() != this)
        return QVariant();
    const auto* item = static_cast<const QSysLogItem*>(index.internalPointer());
    if (!item)
        return QVariant();

    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return FormatEventLevel(item->m_nLevel);
        case 1:
            return QString::number(item->m_nType);
        case 2:
            return item->m_time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        case 3:
            return item->m_strUserName;
        case 4:
            return item->m_strDesc;
        default:
            return QVariant();
        }
    case Qt::DecorationRole:
        if (index.column() == 0)
            return LevelIcon(item->m_nLevel);
        return QVariant();
    case Qt::ForegroundRole:
        // The colour applies to every column of a warning or error row; other levels keep the
        // view's colour.
        if (item->m_nLevel == EVENT_LEVEL_WARNING)
            return QColor(195, 105, 21);
        if (item->m_nLevel == EVENT_LEVEL_ERROR)
            return QColor(240, 57, 22);
        return QVariant();
    default:
        return QVariant();
    }
}

QString QSysLogModel::FormatEventLevel(int nLevel)
{
    switch (nLevel) {
    case EVENT_LEVEL_INFO:
        return QStringLiteral("信息");
    case EVENT_LEVEL_WARNING:
        return QStringLiteral("警告");
    case EVENT_LEVEL_ERROR:
        return QStringLiteral("错误");
    default:
        return QString();
    }
}

QString QSysLogModel::EventLevelIconPath(int nLevel)
{
    switch (nLevel) {
    case EVENT_LEVEL_WARNING:
        return QStringLiteral(":/Resources/event_warning.png");
    case EVENT_LEVEL_ERROR:
        return QStringLiteral(":/Resources/event_error.png");
    // Every other level, known or unknown, falls back to the info icon.
    default:
        return QStringLiteral(":/Resources/event_info.png");
    }
}

QIcon QSysLogModel::LevelIcon(int nLevel) const
{
    // Unknown levels share the info slot, which keeps the index within the three cached icons.
    // Each icon is loaded on first use and then kept.
    const int slot =
        (nLevel == EVENT_LEVEL_WARNING || nLevel == EVENT_LEVEL_ERROR) ? nLevel : EVENT_LEVEL_INFO;
    if (m_icons[slot].isNull())
        m_icons[slot] = QIcon(EventLevelIconPath(slot));
    return m_icons[slot];
}
