#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace Ui {
class CDBBackupRestore;
}

class QCloseEvent;

// The restore window: lists the backups of a folder and restores the
// chosen one with the backup command. Closing it ends the application's
// event loop with the "window closed" exit code.
class CDBBackupRestore : public QWidget
{
    Q_OBJECT

public:
    explicit CDBBackupRestore(QWidget* parent = nullptr);
    ~CDBBackupRestore() override;

    // Shows and lists the first backup folder found on a ready volume.
    void initWidget();
    static bool isFolderExist(const QString& path);
    // The backup folder searched on a volume: its root path followed
    // directly by the folder name.
    static QString backupFolderOf(const QString& volumeRoot);
    // Lists the files of the folder, newest first.
    void allFiles(const QString& folder);

public slots:
    void slt_restore();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_pushButton_path_clicked();
    void on_pushButton_restore_clicked();
    void on_treeWidget_customContextMenuRequested(const QPoint& pos);

private:
    // Runs the backup command in that mode until it ends; its output.
    QString RunBackupCommand(const QString& strMode, const QString& strFrom, const QString& strTo);
    // Shows or hides that a restore runs; the controls are off meanwhile.
    void setRestoring(bool bRestoring);
    void showElapsed();

    Ui::CDBBackupRestore* m_pUi;
    bool m_bRestoring = false;
    QElapsedTimer m_restoreClock;
    QTimer m_elapsedTimer; // ticks the elapsed time while a restore runs
};
