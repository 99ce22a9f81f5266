/*
 * Shows the system log page by page with searches by level, user name or date range, and exports
 * the whole log to a timestamped CSV file. The widget keeps one pooled connection for its model.
 * QSysLogModel reads the search fields the widget writes into it, QPageProxyModel cuts its rows
 * into pages, and QGroupListPager drives the page labels. Each search or refresh resets the model
 * and returns to page 0. Export runs QSysLogExporter on a worker thread while a modal progress
 * dialog waits, and how the dialog ends decides whether the worker is told to cancel.
 */
#include "pages/QSysLogWidget.h"

#include "model/SysLogModel.h"
#include "pages/QGroupListPager.h"
#include "pages/QSysLogExporter.h"
#include "sdk/ConnectionPool.h"
#include "sdk/ConnectionPoolMuti.h"
#include "sdk/Logger.h"
#include "sdk/PooledConnection.h"
#include "ui_QSysLogWidget.h"
#include "widgets/QGlobalAPI.h"
#include "widgets/QMyMessageBox.h"
#include "widgets/QMyTreeItemDelegate.h"
#include "widgets/QPageProxyModel.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QProgressDialog>
#include <QThread>

namespace {

QString ChooseDirectory(QWidget* parent, const QString& title)
{
    // Returns an empty text when the operator cancels, which sltExportLog treats as an invalid
    // folder.
    return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
}

// Folder chooser used by every export; SetDirectoryChooser swaps it for all instances at once.
QSysLogWidget::DirectoryChooser g_fnChooseDirectory = ChooseDirectory;

} // namespace

void QSysLogWidget::SetDirectoryChooser(DirectoryChooser chooser)
{
    // An empty function falls back to the file dialog, so the chooser is never left uncallable.
    g_fnChooseDirectory = chooser ? std::move(chooser) : DirectoryChooser(ChooseDirectory);
}

QSysLogWidget::QSysLogWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::QSysLogWidget), m_pConn(std::make_unique<QPooledConnection>(DB_CABINET))
{
    ui->setupUi(this);
    // A failed connection is reported, but construction goes on and the page is still built around
    // it.
    if (!m_pConn->isOpen()) {
        LOG_ERROR << "Failed to open database!";
        QMyMessageBox::error(this, QStringLiteral("连接数据库失败！"));
    }
    const QDate today = QDate::currentDate();
    // The time search starts as the last month: from one month before today up to today.
    ui->dateEdit_StartDate->setDate(today.addMonths(-1));
    ui->dateEdit_EndDate->setDate(today);

    // Entry order matches SEARCH_PAGE (0 all, 1 level, 2 user name, 3 time). sltSearch uses the
    // index as the search type, and sltSearchTypeChange uses it as the stacked page.
    ui->comboBox_SearchType->addItems({QStringLiteral("全部"), QStringLiteral("级别"), QStringLiteral("用户名"),
                                       QStringLiteral("时间")});
    // Each level keeps its event level as item data, which sltSearch hands to the model.
    ui->comboBox_Level->addItem(QStringLiteral("信息"), EVENT_LEVEL_INFO);
    ui->comboBox_Level->addItem(QStringLiteral("警告"), EVENT_LEVEL_WARNING);
    ui->comboBox_Level->addItem(QStringLiteral("错误"), EVENT_LEVEL_ERROR);
    for (QComboBox* box : {ui->comboBox_SearchType, ui->comboBox_Level})
        QGlobalAPI::ModifyComboBoxHeight(box, box->minimumHeight() - 10);

    m_pModel = new QSysLogModel(this);
    m_pModel->setQuery(m_pConn->database());
    m_pPageModel = new QPageProxyModel(this);
    m_pPageModel->setSourceModel(m_pModel);
    m_pPager = new QGroupListPager(m_pPageModel, ui->label_PageInfo, ui->label_FirstPage, ui->label_BackPage,
                                   ui->label_NextPage, ui->label_EndPage, this);
    // Paging starts before the view sees the log: a view shown every row of
    // a large log would lay them all out.
    ChangePage(0);
    ui->treeView->setModel(m_pPageModel);
    ui->treeView->setItemDelegate(new QMyTreeItemDelegate(ui->treeView));
    ui->treeView->setUniformRowHeights(true);
    ui->treeView->setRootIsDecorated(false);
    ui->treeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->treeView->header()->setStretchLastSection(true);

    connect(ui->comboBox_SearchType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QSysLogWidget::sltSearchTypeChange);
    connect(ui->pushButton_Search, &QPushButton::clicked, this, &QSysLogWidget::sltSearch);
    connect(ui->lineEdit_UserName, &QLineEdit::returnPressed, ui->pushButton_Search, &QPushButton::click);
    connect(ui->pushButton_export_log, &QPushButton::clicked, this, &QSysLogWidget::sltExportLog);
    ui->stackedWidget_Search->setCurrentIndex(SEARCH_ALL);
}

QSysLogWidget::~QSysLogWidget()
{
    // The models hold the connection's statements: they go before it.
    ui->treeView->setModel(nullptr);
    delete m_pPageModel;
    delete m_pModel;
    delete ui;
}

void QSysLogWidget::ChangePage(int nPage)
{
    m_pPager->ChangePage(nPage);
}

int QSysLogWidget::CurrentPage() const
{
    return m_pPager->CurrentPage();
}

void QSysLogWidget::sltSearchTypeChange(int nIndex)
{
    ui->stackedWidget_Search->setCurrentIndex(nIndex);
    // Switching type clears any typed user name.
    ui->lineEdit_UserName->clear();
}

void QSysLogWidget::sltSearch()
{
    // Only the field of the chosen type is copied; the other search fields keep their previous
    // values in the model.
    m_pModel->m_nSearchType = ui->comboBox_SearchType->currentIndex();
    switch (m_pModel->m_nSearchType) {
    case SEARCH_USER_NAME:
        m_pModel->m_strUserName = ui->lineEdit_UserName->text();
        break;
    case SEARCH_LEVEL:
        m_pModel->m_nLevel = ui->comboBox_Level->currentData().toInt();
        break;
    case SEARCH_TIME:
        m_pModel->m_dateStart = ui->dateEdit_StartDate->date();
        m_pModel->m_dateEnd = ui->dateEdit_EndDate->date();
        break;
    default:
        break;
    }
    // The empty reset tells the page proxy and the view that every row may have changed, before
    // paging restarts at page 0.
    m_pModel->beginResetModel();
    m_pModel->endResetModel();
    ChangePage(0);
}

void QSysLogWidget::Refrush()
{
    // Rebinds the model's query to the connection before sltSearch resets it with the current
    // search fields.
    m_pModel->setQuery(m_pConn->database());
    sltSearch();
    emit sigRefrushed();
}

void QSysLogWidget::sltRefrushData()
{
    Refrush();
}

void QSysLogWidget::sltExportLog()
{
    const QString dir = g_fnChooseDirectory(this, QStringLiteral("日志导出路径"));
    // An empty text (chooser cancelled) and a folder that does not exist both stop here.
    if (dir.isEmpty() || !QDir(dir).exists()) {
        QMyMessageBox::error(this, QStringLiteral("日志导出失败,无效的文件保存路径!"));
        return;
    }
    // The file name carries the time to the second, so exports a second apart never share a name.
    const QString path = QDir(dir).filePath(QStringLiteral("ZKBCabinet_SystemLog-%1.csv")
                                                .arg(QDateTime::currentDateTime().toString(
                                                    QStringLiteral("yyyyMMddHHmmss"))));
    // A cancelled export shows no message; any other failure shows an error.
    if (ExportLog(path))
        QMyMessageBox::information(this, QStringLiteral("日志导出成功!"));
    else if (!m_bExportCancelled)
        QMyMessageBox::error(this, QStringLiteral("日志导出失败!"));
}

bool QSysLogWidget::ExportLog(const QString& strPath)
{
    // Cleared first, so that a previous export's cancel is not reported for this one.
    m_bExportCancelled = false;
    // The exporter gets the pool's database file path and opens its own connection in the worker
    // thread, rather than using the widget's connection.
    const QString dbPath = QConnectionPoolMuti::Instance()->GetPool(DB_CABINET)->databaseName();
    QSysLogExporter exporter(dbPath, strPath);
    bool ok = false;
    // exporter and ok are captured by reference, so the thread must be waited for before this
    // function returns.
    std::unique_ptr<QThread> thread(QThread::create([&exporter, &ok]() { ok = exporter.Run(); }));

    QProgressDialog progress(QStringLiteral("日志导出中..."), QStringLiteral("取消"), 0, 100, this);
    progress.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumWidth(320);
    // Progress is emitted from the worker thread, so it reaches the dialog queued.
    connect(&exporter, &QSysLogExporter::sigProgress, &progress, &QProgressDialog::setValue);
    // Ends the dialog's loop once the worker is done; queued from its thread.
    connect(thread.get(), &QThread::finished, &progress, &QDialog::accept);
    thread->start();
    // Runs a nested event loop until the worker finishes or the operator closes the dialog.
    progress.exec();
    // Closed early (Cancel, Escape): the worker stops at its next check and
    // takes its half-written file with it.
    if (!thread->isFinished())
        exporter.Cancel();
    // Joins the worker in both cases, before exporter and ok leave scope.
    thread->wait();
    // Cancelled counts only when the export failed: a cancel that arrives after the last row still
    // yields success.
    m_bExportCancelled = !ok && exporter.IsCancelled();
    return ok;
}
