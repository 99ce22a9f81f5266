#pragma once

#include "widgets/QFramelessDialog.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace Ui {
class QSystemSettingDlg;
}

// "高级设置": the settings the client shares with the cabinet service
// (backup schedule, slot merging, default package type), a manual backup
// through the external backup command, and, where the version file allows
// it, the data repair and the slot correction.
class QSystemSettingDlg : public QFramelessDialog
{
    Q_OBJECT

public:
    static constexpr int kBackupTimeoutMs = 30000;

    explicit QSystemSettingDlg(QWidget* parent = nullptr);
    ~QSystemSettingDlg() override;

    QString getBackupDir() const;
    QString getBackpTime() const;
    int getBackupMaxDay() const;

    // The request of the "config" command.
    QString formatSettingJson() const;
    // True when the reply is a non-empty JSON object with error_code 0.
    static bool checkRetJson(const QString& strReply);

    // The backup command beside the program.
    static QString BackupCommandPath();
    // Proposed manual backup file name: one per second, never repeated.
    static QString ProposedBackupName(const QDateTime& now);
    // The result digit of the backup command's first line that mentions
    // "exit" (a line without a number after it counts as a failure), or -1
    // when no line does.
    static int ParseBackupExit(const QByteArray& output);

public slots:
    void slt_Ok();
    void slt_select_dir();
    void slt_now_backup_dir();
    void slt_merge_check(bool bChecked);
    void slt_now_backup();
    void slt_data_clear();
    void slt_slot_mgr();

private:
    void ShowSettings();
    QString ChooseDir(const QString& strStart);

    Ui::QSystemSettingDlg* ui;
};
