/*
 * Shows the cascade held by QCascadeMgr in a tree, one row per configured cabinet. It adds
 * cabinets through QAddCascadeDlg and then the service's add command. A single-shot timer fills
 * the list after construction, and each successful add fills it again. Every fill reinitialises
 * the manager, so the tree follows its reloaded map.
 */
#include "pages/QDcCascadeMgrDlg.h"

#include "pages/QAddCascadeDlg.h"
#include "service/DiscCabinetSdk.h"
#include "ui_QDcCascadeMgrDlg.h"
#include "widgets/QMyMessageBox.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

QDcCascadeMgrDlg::QDcCascadeMgrDlg(QWidget* parent) : QFramelessDialog(parent), ui(new Ui::QDcCascadeMgrDlg)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, true);
    connect(ui->pushButton_add, &QPushButton::clicked, this, &QDcCascadeMgrDlg::sltAdd);
    // The window shows first; the list follows.
    QTimer::singleShot(kFirstLoadDelayMs, this, &QDcCascadeMgrDlg::sltTimeOut);
}

QDcCascadeMgrDlg::~QDcCascadeMgrDlg()
{
    delete ui;
}

void QDcCascadeMgrDlg::sltTimeOut()
{
    InitWidget();
}

void QDcCascadeMgrDlg::InitWidget()
{
    QCascadeMgr* mgr = QCascadeMgr::Instance();
    // Init runs before m_mapConfig is read, so each refresh lists the cascade as just reloaded.
    mgr->Init();
    ui->treeWidget_Config->clear();
    for (const _DiscCabinetConfig& config : qAsConst(mgr->m_mapConfig)) {
        auto* item = new QTreeWidgetItem(ui->treeWidget_Config);
        // Numbers are shown 1-based; capacity is layers times columns times sub-columns, e.g. 10
        // layers, 12 columns and 6 sub-columns give 720.
        item->setText(0, QString::number(config.nIndex + 1));
        item->setText(1, QString::number(config.nLayers));
        item->setText(2, QString::number(config.nColumns * config.nSubColumns));
        item->setText(3, QString::number(config.nLayers * config.nColumns * config.nSubColumns));
    }
}

void QDcCascadeMgrDlg::sltAdd()
{
    // The current cabinet count decides the number the add dialog proposes.
    QAddCascadeDlg dlg(QCascadeMgr::Instance()->m_mapConfig.size(), this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    if (AddConfig(dlg.Config()))
        InitWidget();
    else
        QMyMessageBox::error(this, QStringLiteral("添加失败"));
}

bool QDcCascadeMgrDlg::AddConfig(_DiscCabinetConfig config)
{
    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    QJsonObject request;
    request.insert(QStringLiteral("token"), sdk->m_strToken);
    request.insert(QStringLiteral("index"), config.nIndex);
    request.insert(QStringLiteral("type"), config.nType);
    request.insert(QStringLiteral("layers"), config.nLayers);
    request.insert(QStringLiteral("columns"), config.nColumns);
    request.insert(QStringLiteral("sub_columns"), config.nSubColumns);
    QString strReply;
    sdk->AddCabinet(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Indented)), strReply);
    // Only the reply decides success; the return value of AddCabinet is not used.
    return QAddCascadeDlg::CheckReply(strReply, nullptr);
}
