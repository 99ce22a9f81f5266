/*
 * Runs a modal progress dialog that starts the given worker thread and follows it through three
 * queued signals connected by name. The worker's finish code decides how the dialog ends: 0
 * accepts, and any other code is logged, shown in an error box and rejects. In busy mode the bar's
 * range is 0 to 0, so it animates and percentage updates are dropped; leaving busy mode restores 0
 * to 100.
 */
#include "app/QWorkProgressDialog.h"

#include "app/VersionData.h"
#include "sdk/Logger.h"
#include "ui_QWorkProgressDialog.h"
#include "widgets/QMyMessageBox.h"

#include <QThread>

QWorkProgressDialog::QWorkProgressDialog(PROGRESS_WORK_TYPE type, QThread* thread, QWidget* parent)
    : QFramelessDialog(parent), ui(new Ui::QWorkProgressDialog), m_eType(type), m_pThread(thread)
{
    ui->setupUi(this);
    // No close button is passed, so the title bar offers no way out while the work runs.
    Init(ui->widget_title, nullptr, nullptr, nullptr, false, false, true);
    // The dialog ends only with its work.
    SetEscapeIgnored(true);
    ui->label_title->setText(CVersionData::Loaded().AppTitle());
    // The load kind replaces the title just set with its own text and starts in busy mode.
    if (m_eType == PROGRESS_WORK_LOAD) {
        ui->label_title->setText(QStringLiteral("系统启动中..."));
        SetBusyMode();
    }

    if (m_pThread) {
        // The worker's signals come from its own thread; name-based, so that
        // any worker with these three signals can be followed.
        connect(m_pThread, SIGNAL(sigUpdateProgress(int)), this, SLOT(sltUpdateProgress(int)),
                Qt::QueuedConnection);
        connect(m_pThread, SIGNAL(sigInsertLog(int, QString)), this, SLOT(sltInsertLog(int, QString)),
                Qt::QueuedConnection);
        connect(m_pThread, SIGNAL(sigFinishWork(int, QString)), this, SLOT(sltFinishWork(int, QString)),
                Qt::QueuedConnection);
        // Started last, so each connection exists before the worker can emit anything.
        m_pThread->start(QThread::InheritPriority);
    }
}

QWorkProgressDialog::~QWorkProgressDialog()
{
    delete ui;
}

void QWorkProgressDialog::SetBusyMode()
{
    ui->progressBar->setRange(0, 0);
    m_bBusy = true;
}

void QWorkProgressDialog::sltSetProgressBusy(bool bBusy)
{
    if (bBusy) {
        SetBusyMode();
        return;
    }
    ui->progressBar->setRange(0, 100);
    m_bBusy = false;
}

void QWorkProgressDialog::sltUpdateProgress(const int nPercent)
{
    if (m_bBusy)
        return;
    ui->progressBar->setValue(nPercent);
}

void QWorkProgressDialog::sltInsertLog(const int nLevel, const QString strText)
{
    // The level is ignored, and the status line keeps only the latest text.
    Q_UNUSED(nLevel)
    ui->label_Status->setText(strText);
}

void QWorkProgressDialog::sltUpdateStatus(QString strText)
{
    ui->label_Status->setText(strText);
}

void QWorkProgressDialog::sltUpdateTitle(QString strTitle)
{
    ui->label_title->setText(strTitle);
}

void QWorkProgressDialog::sltFinishWork(const int nCode, const QString strMessage)
{
    if (nCode == 0) {
        accept();
        return;
    }
    LOG_ERROR << "work failed, code " << nCode << ": " << strMessage;
    QMyMessageBox::error(this, strMessage);
    reject();
}

