/*
 * Reads a cabinet number from the line edit, sends a test-cabinet request with the SDK token and
 * that number, and checks the JSON reply before copying its dimensions into a config. Query only
 * displays layers and total columns. OK stores the result in m_config and accepts, so the caller
 * reads Config() after exec returns. CheckReply is static so that the cascade manager can reuse it
 * for its add command.
 */
#include "pages/QAddCascadeDlg.h"

#include "sdk/Logger.h"
#include "service/DiscCabinetSdk.h"
#include "ui_QAddCascadeDlg.h"
#include "widgets/QMyMessageBox.h"

#include <QJsonDocument>
#include <QJsonObject>

QAddCascadeDlg::QAddCascadeDlg(int nConfigured, QWidget* parent)
    : QFramelessDialog(parent), ui(new Ui::QAddCascadeDlg)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, true);
    connect(ui->pushButton_ok, &QPushButton::clicked, this, &QAddCascadeDlg::sltOk);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &QAddCascadeDlg::close);
    connect(ui->pushButton_query, &QPushButton::clicked, this, &QAddCascadeDlg::sltQuery);
    // The proposed number is one past the configured count: with 3 cabinets configured the field
    // shows 4.
    ui->lineEdit_index->setText(QString::number(nConfigured + 1));
}

QAddCascadeDlg::~QAddCascadeDlg()
{
    delete ui;
}

int QAddCascadeDlg::ReadIndex() const
{
    // Text that is no number reads as 0.
    return ui->lineEdit_index->text().toInt(nullptr, 10);
}

void QAddCascadeDlg::sltQuery()
{
    const int nIndex = ReadIndex();
    _DiscCabinetConfig config;
    if (QueryDcIsExist(nIndex, config)) {
        // Shown columns are columns times sub-columns; for example, 12 columns of 6 sub-columns
        // show as 72.
        ui->label_Config->setText(
            QStringLiteral("层数：%1，列数：%2").arg(config.nLayers).arg(config.nColumns * config.nSubColumns));
    } else {
        QMyMessageBox::error(this, QStringLiteral("序号为%1柜子不存在").arg(nIndex));
    }
}

void QAddCascadeDlg::sltOk()
{
    // m_config is written only by a successful query, so a failed one leaves it as it was and the
    // dialog stays open.
    if (!QueryDcIsExist(ReadIndex(), m_config)) {
        QMyMessageBox::error(this, QStringLiteral("添加失败"));
        return;
    }
    done(QDialog::Accepted);
    close();
}

bool QAddCascadeDlg::CheckReply(const QString& strReply, QJsonObject* pObj)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(strReply.toLatin1(), &error);
    if (error.error != QJsonParseError::NoError) {
        LOG_ERROR << "info:" << strReply;
        return false;
    }
    const QJsonObject obj = doc.object();
    if (doc.isEmpty() || obj.isEmpty())
        return false;
    // A missing error_code or status reads as 0, so a reply without a status field fails.
    const int nErrorCode = obj.value(QStringLiteral("error_code")).toInt(0);
    if (nErrorCode != 0) {
        LOG_ERROR << "nErrorCode:" << nErrorCode << " " << obj.value(QStringLiteral("error_msg")).toString();
        return false;
    }
    if (obj.value(QStringLiteral("status")).toInt(0) == 0)
        return false;
    if (pObj)
        *pObj = obj;
    return true;
}

bool QAddCascadeDlg::QueryDcIsExist(int nIndex, _DiscCabinetConfig& config)
{
    QDiscCabinetSdk* sdk = QDiscCabinetSdk::Instance();
    QJsonObject request;
    request.insert(QStringLiteral("token"), sdk->m_strToken);
    request.insert(QStringLiteral("index"), nIndex);
    QString strReply;
    // The return value of TestCabinet is not used; an empty reply fails to parse in CheckReply, so
    // the query reports failure.
    sdk->TestCabinet(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Indented)), strReply);
    QJsonObject obj;
    if (!CheckReply(strReply, &obj))
        return false;
    config.nType = obj.value(QStringLiteral("type")).toInt(0);
    config.nLayers = obj.value(QStringLiteral("layers")).toInt(0);
    config.nColumns = obj.value(QStringLiteral("columns")).toInt(0);
    config.nSubColumns = obj.value(QStringLiteral("sub_columns")).toInt(0);
    config.nIndex = obj.value(QStringLiteral("index")).toInt(0);
    return true;
}
