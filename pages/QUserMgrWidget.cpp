#include "pages/QUserMgrWidget.h"

#include "config/ClientConfig.h"
#include "model/UserMgr.h"
#include "ui_QUserMgrWidget.h"

QUserMgrWidget::QUserMgrWidget(QWidget* parent) : QWidget(parent), ui(new Ui::QUserMgrWidget)
{
    ui->setupUi(this);
    Refrush();
}

QUserMgrWidget::~QUserMgrWidget()
{
    delete ui;
}

void QUserMgrWidget::Refrush()
{
    QUserMgr* userMgr = QUserMgr::Instance();
    userMgr->Init();
    userMgr->setCurUser(CClientConfig::Instance()->m_strUserName);
    emit sigRefrushed();
}
