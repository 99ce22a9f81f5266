#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QVector>

class QSqlDatabase;

// The slots of one cabinet as a grid: a row per layer, a column per column,
// read from the cabinet database. Each cell knows the slot's recorded fill
// state, the groups whose live positions lie in it, and where the database
// disagrees with itself about the slot. Read-only.
class QSlotMapModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum ROLE
    {
        // The slot's recorded fill state (CCabinetDb::FILL_*), or -1 where the
        // cabinet has no slot.
        ROLE_FILL = Qt::UserRole,
        // SLOT_FLAG bits.
        ROLE_FLAGS,
    };

    // Ways a slot's record disagrees with the positions that point at it.
    enum SLOT_FLAG
    {
        FLAG_NONE = 0,
        // Marked partly filled or full, yet no live position lies in it.
        FLAG_FILLED_WITHOUT_POSITION = 1,
        // Marked empty, yet a live position lies in it.
        FLAG_POSITION_IN_EMPTY = 2,
        // More discs than its package type holds.
        FLAG_OVER_CAPACITY = 4,
        // A live position of a group that is deleted (or gone).
        FLAG_DELETED_GROUP = 8,
    };

    // Grids larger than this are cut: a broken row or column number must
    // not make the dialog allocate without bound.
    static constexpr int kMaxLayers = 100;
    static constexpr int kMaxColumns = 1000;

    explicit QSlotMapModel(QObject* parent = nullptr);

    // Reads the slots of that cabinet connection on a connection of pool 2.
    // False (the grid emptied, the reason in *pError) when the database
    // cannot be opened or a statement fails.
    bool Load(const QString& strCabinetGuid, QString* pError = nullptr);
    // The same on a connection the caller holds.
    bool Load(QSqlDatabase& db, const QString& strCabinetGuid, QString* pError = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Slots per fill state and slots with a disagreement, for the summary line.
    int CountFill(int nFill) const;
    int CountFlagged() const;

    // The colour of a fill state, shared by the cells and the legend; the
    // mark colour of a disagreement.
    static QColor FillColor(int nFill);
    static QColor FlagColor();
    static QString FormatFill(int nFill);

    // The two statements of a load, each with the cabinet identity bound:
    // the slots, and the discs of each group with a live position, by slot.
    static QString SlotsStatement();
    static QString GroupsStatement();

private:
    struct _GROUP_IN_SLOT
    {
        QString strName;
        int nDiscs = 0;
        bool bDeleted = false;
    };

    struct _CELL
    {
        bool bSlot = false;
        QString strPacketType;
        int nPutinDisc = 0;
        int nFull = 0;
        int nCapacity = 0;
        int nLiveDiscs = 0;
        int nFlags = FLAG_NONE;
        QVector<_GROUP_IN_SLOT> groups;
    };

    const _CELL* Cell(const QModelIndex& index) const;
    // The slot in words; the groups one a line for the tooltip, or in one
    // line for the spoken text and the detail line.
    QStringList DescribeLines(const _CELL& cell, int nLayer, int nColumn, bool bOneLine) const;
    static int FlagsOf(const _CELL& cell);

    int m_nLayers = 0;
    int m_nColumns = 0;
    QVector<_CELL> m_cells;
};
