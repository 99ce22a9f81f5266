#include "pages/QSettingWidget.h"

#include "service/DiscCabinetSdk.h"
#include "ui_QSettingWidget.h"

#include <QJsonArray>
#include <QTimer>

QSettingWidget::QSettingWidget(QWidget* parent) : QWidget(parent), ui(new Ui::QSettingWidget)
{
    ui->setupUi(this);
    InitConnect();
}

QSettingWidget::~QSettingWidget()
{
    delete ui;
}

void QSettingWidget::InitConnect()
{
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &QSettingWidget::sltShowTimeOut);
    m_pTimer->start(kRefreshIntervalMs);
}

void QSettingWidget::sltShowTimeOut()
{
    QJsonArray devices;
    const bool bOk = QDiscCabinetSdk::Instance()->QueryV2(devices);
    emit sig_connectStatus(bOk);
}
