#pragma once

#include "widgets/QFramelessDialog.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class QDiscGroup;
class QDiscInfo;
class QLineEdit;
class QTableWidgetItem;

namespace Ui {
class QInsertDiscDialog;
}

// The put-in dialog: the operator assembles disc groups, describes each disc
// with its keyword values (typed or scanned), and hands the batch to the
// cabinet through the operation dialog.
//
// The dialog owns every group and disc it builds (discs and the positions
// the service reports are its QObject children; groups are freed when they
// are deleted, leave after being stored, or when the dialog goes).
// After a run, the groups the service stored leave the dialog, so pressing
// "立即放入" again sends only the rest, with the same ids.
class QInsertDiscDialog : public QFramelessDialog
{
    Q_OBJECT

public:
    // Group table columns.
    enum GROUP_COLUMN
    {
        GROUP_COL_SN = 0,
        GROUP_COL_NAME,
        GROUP_COL_PACKET,
        GROUP_COL_DISC_COUNT,
        GROUP_COL_SLOT_COUNT,
        GROUP_COL_STATUS,
        GROUP_COL_COUNT
    };

    explicit QInsertDiscDialog(QWidget* parent = nullptr);
    ~QInsertDiscDialog() override;

    // The groups of the batch in table order.
    QVector<QDiscGroup*> Groups() const;
    // The group of the combo's current item, or null.
    QDiscGroup* CurrentGroup() const;
    // One edit per keyword template, in template order.
    const QList<QLineEdit*>& KeyWordEdits() const { return m_listKeyWordEdit; }
    // The first QR-code field, or null when no template is a QR code.
    QLineEdit* ScanEdit() const { return m_pScanEdit; }

    // Test seam: delay of the late set-up (0 or less restores 100 ms).
    static void SetShowDelayMs(int nMs);

public slots:
    void sltNewGroup();
    void sltNewDisc();
    void sltOk();
    void sltCancel();
    void sltDelGroup();
    void sltDelDisc();
    void sltGroupCurrentIndexChanged(int nIndex);
    void sltGroupItemClicked(QTableWidgetItem* item);
    void sltDiscCellChanged(int nRow, int nColumn);
    void sltGroupCellChanged(int nRow, int nColumn);
    void sltDiscBoxCurrentIndexChanged(int nIndex);
    void sltShowTimeOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The title bar's close button cancels like "取消".
    void CloseDialog() override;

private:
    void InitTemplateWidget();
    void InitTables();
    // Fills the QR-code fields from the code scanned into pSource. False
    // (nothing changed) when pSource is no QR-code field or the text matches
    // no field's rule.
    bool CheckRegexp(QLineEdit* pSource);
    void ClearKeyWordValue();
    QString RefreshGroupSN();
    void RefreshGroupWidget(QDiscGroup* group);
    void RefreshGroupWidget(const QString& strGroupId, const QString& strDiscId, bool bRemoveDisc);
    void SetCurLineEditFocus();

    // Creates a group named strName after checking the name; null (and the
    // operator told why) when it is refused.
    QDiscGroup* NewGroup(const QString& strName);
    int GroupRow(const QDiscGroup* group) const;
    QDiscGroup* GroupOfRow(int nRow) const;
    int ComboIndexOf(const QDiscGroup* group) const;
    // Lists the discs of a group (or none) in the disc table.
    void ShowGroupDiscs(QDiscGroup* group);
    void AppendDiscRow(QDiscInfo* disc);
    // Takes a group out of the combo and the table and frees it with its
    // discs and positions.
    void RemoveGroup(QDiscGroup* group);
    // Frees the groups of the run that the service stored; their names.
    QStringList DropStoredGroups(const QVector<QDiscGroup*>& vecRun);
    QStringList StoredGroupIds(const QVector<QDiscGroup*>& vecRun) const;

    Ui::QInsertDiscDialog* ui;
    QList<QLineEdit*> m_listKeyWordEdit;
    QStringList m_listIdentifier; // template identifiers, same order
    QLineEdit* m_pScanEdit = nullptr;
    QList<QDiscGroup*> m_listGroup; // owned
    QDiscGroup* m_pShownGroup = nullptr; // whose discs the disc table lists
    bool m_bFilling = false;

    static int s_nShowDelayMs;
};
