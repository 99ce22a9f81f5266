#include "pages/QDiscMgrWidget.h"

#include "pages/QDiscWidget.h"
#include "pages/QOpButton.h"
#include "ui_QDiscMgrWidget.h"

QDiscMgrWidget::QDiscMgrWidget(QWidget* parent) : QWidget(parent), ui(new Ui::QDiscMgrWidget)
{
    ui->setupUi(this);
    m_pAllWidget = new QDiscWidget(QDiscWidget::DISC_WIDGET_ALL, ui->tabWidget);
    m_pLendWidget = new QDiscWidget(QDiscWidget::DISC_WIDGET_LEND, ui->tabWidget);
    ui->tabWidget->addTab(m_pAllWidget, QStringLiteral("全部光盘"));
    ui->tabWidget->addTab(m_pLendWidget, QStringLiteral("借出光盘"));
    ui->tabWidget->setCurrentIndex(0);
    // Put in, take out and return, beside the tabs they change.
    m_pOpButton = new QOpButton(ui->tabWidget);
    ui->tabWidget->setCornerWidget(m_pOpButton, Qt::TopRightCorner);
}

QDiscMgrWidget::~QDiscMgrWidget()
{
    delete ui;
}

void QDiscMgrWidget::Refrush()
{
    m_pAllWidget->Refrush();
    m_pLendWidget->Refrush();
    emit sigRefrushed();
}
