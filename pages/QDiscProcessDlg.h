#pragma once

#include "service/QRefreshGuard.h"
#include "widgets/QFramelessDialog.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class QDiscGroup;
class QDiscPosWidget;
class QTimer;

namespace Ui {
class QDiscProcessDlg;
}

// Follows one batch of cabinet operations to its end: sends the request of
// each group in turn, shows the slots the service assigned, and polls the
// service until the operator has finished at the cabinet.
//
//     QDiscProcessDlg dlg(requests, QDiscProcessDlg::OP_PUT_IN, this);
//     dlg.SetDiscGroups(groups);
//     if (dlg.exec() == QDialog::Accepted) ... dlg.GetFinalStatus() ...
//     else ... dlg.GetErrorText() ...
//
// Accepted: the batch ended by a status (2 done, 3 failed, 4 cancelled or
// another end value) or ran through all requests. Rejected: the service
// refused a request; the error text says why.
class QDiscProcessDlg : public QFramelessDialog
{
    Q_OBJECT

public:
    enum DISC_OPERATION
    {
        OP_PUT_IN = 1, // "入库", add-disc
        OP_LEND = 2,   // "出库", lend-return-disc
        OP_REVERT = 3, // "还库", lend-return-disc
    };

    static constexpr int kQueryIntervalMs = 500;
    static constexpr int kStartDelayMs = 100;
    static constexpr int kManualDelayMs = 60000;

    // One request text per group, in batch order, all of one operation.
    QDiscProcessDlg(const QStringList& listRequest, int nOperation, QWidget* parent = nullptr);
    ~QDiscProcessDlg() override;

    // The groups of the batch in the order of the requests. The dialog
    // does not own them; they must outlive it.
    void SetDiscGroups(const QVector<QDiscGroup*>& vecGroups);
    // Parent of the positions read from add-disc replies. They are stored in
    // the groups, so they must live as long as whoever reads the groups
    // afterwards: by default the dialog's parent, or the dialog itself when
    // it has none.
    void SetPosOwner(QObject* pOwner);

    // Last status polled: 2 done, 3 failed, 4 cancelled.
    int GetFinalStatus() const { return m_nFinalStatus; }
    // Why a request was refused (the service's "error_msg" or our own text).
    QString GetErrorText() const { return m_strErrorText; }
    int GetErrorCode() const { return m_nErrorCode; }
    // Raw reply of the last add-disc or lend-return-disc request.
    QString GetReplyText() const { return m_strReplyText; }

    // Test seams: the delays before the first request and before the
    // manual confirmation is offered (0 or less restores the default).
    static void SetStartDelayMs(int nMs);
    static void SetManualDelayMs(int nMs);

signals:
    void sigUpdateWidget();

public slots:
    void sltProcessTimeOut();
    void sltQueryDiscTimeout();
    void sltUpdateWidget();
    void sltOptOK();
    void sltOptCancel();
    void sltManualTimeOut();
    // Only the dialog's own logic ends it: Escape and a close request
    // from outside are ignored.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ParsePutIntoRetJson(const QString& strReply);
    bool ParseLendAndRevertRetJson(const QString& strReply);
    bool ParseQueryRetJson(const QString& strReply);
    QString GetQueryJson() const;
    void ClearWidget();
    // Breaks the instruction into lines that fit its label.
    void WrapInstruction();
    void Finish(int nResult);

    Ui::QDiscProcessDlg* ui;
    QStringList m_listRequest;
    int m_nOperation = OP_PUT_IN;
    QVector<QDiscGroup*> m_vecGroups;
    int m_nCurIndex = 0;
    QDiscGroup* m_pCurGroup = nullptr;
    int m_nErrorCode = 0;
    QString m_strErrorText;
    QString m_strReplyText;
    int m_nFinalStatus = 0;
    QTimer* m_pQueryTimer = nullptr;
    QList<QDiscPosWidget*> m_listPosWidget;
    QRefreshGuard m_queryGuard;
    QPointer<QObject> m_pPosOwner;
    bool m_bPosOwnerSet = false;
    QString m_strInstruction; // unwrapped
    bool m_bFinished = false;

    static int s_nStartDelayMs;
    static int s_nManualDelayMs;
};
