#pragma once

#include <QWidget>

#include <memory>

class QDiscMgrModel;
class QGroupListPager;
class QGroupScanTicker;
class QPageProxyModel;
class QPooledConnection;

namespace Ui {
class QFindDiscWidget;
}

// Finds disc groups and lets the operator tick the ones to take out
// (mode 2, groups in the cabinet) or to return (mode 3, lent groups); the
// body of the take-out and return dialogs.
class QFindDiscWidget : public QWidget
{
    Q_OBJECT
public:
    enum FIND_MODE
    {
        FIND_LEND = 2,
        FIND_REVERT = 3,
    };

    explicit QFindDiscWidget(int nMode, QWidget* parent = nullptr);
    ~QFindDiscWidget() override;

    // The take-out or return request of one group.
    QString FormatGroupIdToJson(const QString& strGroupId) const;
    void ChangePage(int nPage);
    int CurrentPage() const;
    // Puts the QR-code value of a scanned label into the keyword field
    // (return mode, when a QR-code template exists).
    void CheckRegexp();

    QDiscMgrModel* GroupModel() const { return m_pGroupModel; }
    QDiscMgrModel* DiscModel() const { return m_pDiscModel; }
    QPageProxyModel* PageModel() const { return m_pPageModel; }

signals:
    void sigClose();

public slots:
    void sltSearch();
    void sltOk();
    void sltTimeOut();
    void sltClickDiscGroup(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Ui::QFindDiscWidget* ui;
    int m_nMode = FIND_LEND;
    std::unique_ptr<QPooledConnection> m_pConn;
    QDiscMgrModel* m_pGroupModel = nullptr;
    QPageProxyModel* m_pPageModel = nullptr;
    QDiscMgrModel* m_pDiscModel = nullptr;
    QGroupListPager* m_pPager = nullptr;
    QGroupScanTicker* m_pScanTicker = nullptr;
    bool m_bQR = false;
    QString m_strQRRule;
};
