#include "pages/QDiscMgrWidget.h"

#include "pages/QDiscWidget.h"
#include "pages/QInsertDiscDialog.h"
#include "pages/QLendDiscDialog.h"
#include "pages/QOpButton.h"
#include "pages/QRevertDiscDialog.h"
#include "ui_QDiscMgrWidget.h"

#include <QHBoxLayout>

QDiscMgrWidget::QDiscMgrWidget(QWidget* parent) : QWidget(parent), ui(new Ui::QDiscMgrWidget)
{
    ui->setupUi(this);
    m_pAllWidget = new QDiscWidget(QDiscWidget::DISC_WIDGET_ALL, ui->tabWidget);
    m_pLendWidget = new QDiscWidget(QDiscWidget::DISC_WIDGET_LEND, ui->tabWidget);
    ui->tabWidget->addTab(m_pAllWidget, QStringLiteral("全部光盘"));
    ui->tabWidget->addTab(m_pLendWidget, QStringLiteral("借出光盘"));
    ui->tabWidget->setCurrentIndex(0);
    // Put in, take out and return, above the lists they change.
    m_pOpButton = new QOpButton(this);
    // A row of buttons here, not the large tiles of the home page.
    m_pOpButton->setMaximumHeight(56);
    auto* opRow = new QHBoxLayout;
    opRow->setContentsMargins(6, 6, 6, 0);
    opRow->addStretch(1);
    opRow->addWidget(m_pOpButton);
    ui->verticalLayout->insertLayout(0, opRow);
    connect(m_pOpButton, &QOpButton::sigAdd, this, &QDiscMgrWidget::sltAdd);
    connect(m_pOpButton, &QOpButton::sigLend, this, &QDiscMgrWidget::sltLend);
    connect(m_pOpButton, &QOpButton::sigRevert, this, &QDiscMgrWidget::sltRevert);
}

QDiscMgrWidget::~QDiscMgrWidget()
{
    delete ui;
}

void QDiscMgrWidget::sltAdd()
{
    {
        QInsertDiscDialog dialog(this);
        dialog.exec();
    }
    // The service recorded what was put in.
    Refrush();
}

void QDiscMgrWidget::sltLend()
{
    {
        QLendDiscDialog dialog(this);
        dialog.exec();
    }
    // The service recorded what was taken out.
    Refrush();
}

void QDiscMgrWidget::sltRevert()
{
    {
        QRevertDiscDialog dialog(this);
        dialog.exec();
    }
    Refrush();
}

void QDiscMgrWidget::Refrush()
{
    m_pAllWidget->Refrush();
    m_pLendWidget->Refrush();
    emit sigRefrushed();
}
