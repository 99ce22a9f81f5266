#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QGroupListPager;
class QPageProxyModel;
class QPooledConnection;
class QSysLogModel;

namespace Ui {
class QSysLogWidget;
}

// System log page of the main window (page 2): table sys_log page by page,
// newest first, filtered by level, user name or days, and its export to a
// CSV file. The main window refreshes it each time the operator switches to it.
class QSysLogWidget : public QWidget
{
    Q_OBJECT

public:
    enum SEARCH_PAGE
    {
        SEARCH_ALL = 0,
        SEARCH_LEVEL = 1,
        SEARCH_USER_NAME = 2,
        SEARCH_TIME = 3,
    };

    explicit QSysLogWidget(QWidget* parent = nullptr);
    ~QSysLogWidget() override;

    // Shows that page (0-based).
    void ChangePage(int nPage);
    int CurrentPage() const;
    // Writes the whole log to that file behind a progress dialog that can be
    // cancelled; true when the file was written in full.
    bool ExportLog(const QString& strPath);
    // Whether the last export ended because the operator cancelled it.
    bool ExportCancelled() const { return m_bExportCancelled; }

    QSysLogModel* LogModel() const { return m_pModel; }
    QPageProxyModel* PageModel() const { return m_pPageModel; }

    // Test seam: asks for the export folder (an empty text when none was
    // chosen); an empty function restores the file dialog.
    using DirectoryChooser = std::function<QString(QWidget* parent, const QString& title)>;
    static void SetDirectoryChooser(DirectoryChooser chooser);

public slots:
    // Reloads what the page shows.
    void Refrush();
    void sltRefrushData();
    void sltSearchTypeChange(int nIndex);
    void sltSearch();
    void sltExportLog();

signals:
    // The page has been reloaded.
    void sigRefrushed();

private:
    Ui::QSysLogWidget* ui;
    std::unique_ptr<QPooledConnection> m_pConn;
    QSysLogModel* m_pModel = nullptr;
    QPageProxyModel* m_pPageModel = nullptr;
    QGroupListPager* m_pPager = nullptr;
    bool m_bExportCancelled = false;
};
