#pragma once

#include <QAbstractItemModel>
#include <QDate>
#include <QIcon>
#include <QSqlDatabase>
#include <QString>

class QSysLogItem;

// Severity of a log record (column level of sys_log).
enum EVENT_LEVEL
{
    EVENT_LEVEL_INFO = 0,    // "信息"
    EVENT_LEVEL_WARNING = 1, // "警告"
    EVENT_LEVEL_ERROR = 2,   // "错误"
};

// Table sys_log as a flat item model, newest first, read lazily in chunks.
// The owner sets the filter members and then resets the model.
class QSysLogModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum SEARCH_TYPE
    {
        SEARCH_ALL = 0,
        SEARCH_LEVEL = 1,     // m_nLevel
        SEARCH_USER_NAME = 2, // m_strUserName, a LIKE pattern inside "%...%"
        SEARCH_DATE = 3,      // m_dateStart 00:00 to m_dateEnd end of day
    };

    explicit QSysLogModel(QObject* parent = nullptr);
    ~QSysLogModel() override;

    // Binds a new root to the connection (the caller keeps it open).
    void setQuery(const QSqlDatabase& db);
    // Drops every loaded row and the cached count (apply a new filter).
    void beginResetModel();
    void endResetModel();

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // "信息", "警告", "错误", or empty for any other level.
    static QString FormatEventLevel(int nLevel);
    // Resource path of the icon of a level.
    static QString EventLevelIconPath(int nLevel);

    QSysLogItem* rootItem() const { return m_pRoot; }

    QSysLogItem* m_pRoot = nullptr; // owned
    int m_nSearchType = SEARCH_ALL;
    QDate m_dateStart;
    QDate m_dateEnd;
    QString m_strUserName;
    int m_nLevel = EVENT_LEVEL_INFO;

private:
    QIcon LevelIcon(int nLevel) const;

    mutable QIcon m_icons[3];
};
