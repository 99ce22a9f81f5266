/*
 * Fills the About dialog's labels from the version data once the generated form is set up; the
 * title bar gets a close button but no maximise or minimise button.
 */
#include "app/QAbortDlg.h"

#include "app/VersionData.h"
#include "ui_QAbortDlg.h"

QAbortDlg::QAbortDlg(QWidget* parent) : QFramelessDialog(parent), ui(new Ui::QAbortDlg)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, true);
    init();
}

QAbortDlg::~QAbortDlg()
{
    delete ui;
}

void QAbortDlg::init()
{
    // Loaded() reads the version file if no call has read it yet.
    const CVersionData& version = CVersionData::Loaded();
    ui->label_TitleName->setText(version.AppTitle());
    ui->label_Company->setText(version.CompanyName());
    ui->label_Url->setText(version.CompanyURL());
    ui->label_Tel->setText(version.CompanyPhoneEmail());
    ui->label_Version->setText(QStringLiteral("软件版本：%1").arg(version.Version()));
}
