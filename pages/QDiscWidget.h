#pragma once

#include <QModelIndex>
#include <QWidget>

#include <memory>

class QAction;
class QDiscGroup;
class QDiscMgrModel;
class QDiscMgrItem;
class QDiscPosWidget;
class QGroupListPager;
class QPageProxyModel;
class QPooledConnection;

namespace Ui {
class QDiscWidget;
}

// One tab of the disc library page: search fields, the paged list of disc
// groups, the discs of the selected group and the slots it lies in. The
// lent tab gives administrators a menu to delete a group.
class QDiscWidget : public QWidget
{
    Q_OBJECT
public:
    enum DISC_WIDGET_TYPE
    {
        DISC_WIDGET_ALL = 0,
        DISC_WIDGET_LEND = 1,
    };

    explicit QDiscWidget(int nType, QWidget* parent = nullptr);
    ~QDiscWidget() override;

    // Reads the list again from the first page and selects its first row.
    void Refrush();
    // Shows that page (0-based).
    void ChangePage(int nPage);

    int CurrentPage() const;
    QDiscMgrModel* GroupModel() const { return m_pGroupModel; }
    QDiscMgrModel* DiscModel() const { return m_pDiscModel; }
    QPageProxyModel* PageModel() const { return m_pPageModel; }
    QAction* DeleteAction() const { return m_pDelAction; }
    QAction* HistoryAction() const { return m_pHistoryAction; }
    // The actions the group list's context menu offers this user.
    QList<QAction*> ContextActions() const;

public slots:
    void sltSearch();
    void sltClickDiscGroup(const QModelIndex& index);
    void sltTimeOut();
    void sltDel();
    void sltGroupCustomContextMenuRequested(const QPoint& pos);
    // The operation history of the selected group.
    void sltHistory();
    void sltOverdueOnly(bool bChecked);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updatePosition(const QDiscGroup* group);
    void ClearPosition();
    QDiscMgrItem* CurrentGroupItem() const;

    Ui::QDiscWidget* ui;
    int m_nType = DISC_WIDGET_ALL;
    std::unique_ptr<QPooledConnection> m_pConn;
    QDiscMgrModel* m_pGroupModel = nullptr;
    QPageProxyModel* m_pPageModel = nullptr;
    QDiscMgrModel* m_pDiscModel = nullptr;
    QGroupListPager* m_pPager = nullptr;
    QAction* m_pDelAction = nullptr;
    QAction* m_pHistoryAction = nullptr;
    QList<QDiscPosWidget*> m_listPosWidget;
};
