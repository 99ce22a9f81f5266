#pragma once

#include "widgets/QFramelessDialog.h"

class QSlotMapModel;

namespace Ui {
class QSlotMapDlg;
}

// The slot map of one cabinet: its layers and columns as a grid, each slot
// coloured by its recorded fill state, the groups in it on hover, and the
// slots whose record disagrees with the positions marked. Read-only.
class QSlotMapDlg : public QFramelessDialog
{
    Q_OBJECT

public:
    static constexpr int kFirstLoadDelayMs = 100;

    QSlotMapDlg(const QString& strCabinetGuid, int nCabinetId, const QString& strCabinetName,
                QWidget* parent = nullptr);
    ~QSlotMapDlg() override;

    const QSlotMapModel* Model() const { return m_pModel; }

public slots:
    // Reads the cabinet's slots again; a failure is told in a message box.
    bool sltLoad();

private slots:
    void sltCurrentChanged(const QModelIndex& current);

private:
    void InitLegend();

    Ui::QSlotMapDlg* ui;
    QSlotMapModel* m_pModel;
    QString m_strCabinetGuid;
};
