#pragma once

#include "model/DiscGroup.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

class QDiscInfo;
class QDiscMgrModel;

// A node of the disc library model. Roots hold the connection and load
// their rows on demand; a group row owns its group's discs and positions
// (they are its QObject children, see the ownership rule of QDiscGroup).
class QDiscMgrItem : public QObject
{
    Q_OBJECT
public:
    enum NODE_TYPE
    {
        NODE_LIB_ROOT = 0,   // group list of the library page
        NODE_GROUP = 1,      // a group row, or the root of a disc list
        NODE_DISC = 2,       // a disc row
        NODE_PICK_ROOT = 3,  // pick list of the take-out and return dialogs
        NODE_PICK_GROUP = 4, // a group row of the pick list
    };

    // Rows are read in pages of this many; a view that asks for row i loads
    // the 20-row page holding it, never the rows before it.
    static constexpr int kChunkRows = 20;

    QDiscMgrItem(int nType, int nRow, QDiscMgrModel* pModel, QDiscMgrItem* pParent, const QSqlDatabase& db);
    ~QDiscMgrItem() override;

    QDiscMgrItem* parent() const { return m_pParent; }
    int row() const { return m_nRow; }
    // Rows below this node: counted once, then cached until the model is reset.
    int rowCount();
    // The row at that position, loading its page when needed; null when it
    // cannot be loaded.
    QDiscMgrItem* child(int nRow);
    // Loads nCount rows from nOffset; false on a database failure.
    bool InitChild(int nOffset, int nCount);
    // Rows loaded so far.
    int loadedCount() const { return m_nLoaded; }

    // Fills the group's discs with their keywords and its positions with
    // the cabinet's name; the node owns what it reads.
    bool LoadGroupDetails();
    bool UpdateDiscGroupPosition(QDiscGroup& group);

    int m_nType = NODE_LIB_ROOT;
    int m_nRow = 0;
    QDiscMgrItem* m_pParent = nullptr;
    QDiscMgrModel* m_pModel = nullptr;
    QSqlDatabase m_db;
    QVector<QDiscMgrItem*> m_vecChild; // owned; null where a page is not loaded yet
    int m_nRowCount = -1;              // -1 until counted
    int m_nLoaded = 0;
    QDiscGroup m_group;           // group rows
    QDiscInfo* m_pDisc = nullptr; // disc rows: owned by the group row it belongs to
    bool m_bChecked = false;      // tick of a pick-list row

private:
    bool LoadGroups(int nOffset, int nCount);
    void LoadDiscs(int nOffset, int nCount);
};
