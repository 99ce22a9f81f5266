#pragma once

#include "widgets/QFramelessDialog.h"

#include <QPointer>
#include <QString>

class QThread;

namespace Ui {
class QWorkProgressDialog;
}

// Kinds of work a progress dialog follows.
enum PROGRESS_WORK_TYPE
{
    PROGRESS_WORK_LOAD = 0, // start-up loading
};

// A small modal dialog that follows a worker thread through its signals
// sigUpdateProgress(int), sigInsertLog(int, QString) and
// sigFinishWork(int, QString), and ends itself when the worker reports the
// end of its work: accepted on code 0, rejected after an error box otherwise.
class QWorkProgressDialog : public QFramelessDialog
{
    Q_OBJECT

public:
    // Starts the thread; the dialog does not own it.
    QWorkProgressDialog(PROGRESS_WORK_TYPE type, QThread* thread, QWidget* parent = nullptr);
    ~QWorkProgressDialog() override;

    void SetBusyMode();
    bool IsBusy() const { return m_bBusy; }
    PROGRESS_WORK_TYPE WorkType() const { return m_eType; }

public slots:
    void sltSetProgressBusy(bool bBusy);
    void sltUpdateProgress(const int nPercent);
    void sltInsertLog(const int nLevel, const QString strText);
    void sltUpdateStatus(QString strText);
    void sltUpdateTitle(QString strTitle);
    void sltFinishWork(const int nCode, const QString strMessage);

protected:

private:
    Ui::QWorkProgressDialog* ui;
    PROGRESS_WORK_TYPE m_eType;
    QPointer<QThread> m_pThread;
    bool m_bBusy = false;
};
