#include "pages/QDiscMgrWidget.h"

#include "ui_QDiscMgrWidget.h"

QDiscMgrWidget::QDiscMgrWidget(QWidget* parent) : QWidget(parent), ui(new Ui::QDiscMgrWidget)
{
    ui->setupUi(this);
}

QDiscMgrWidget::~QDiscMgrWidget()
{
    delete ui;
}

void QDiscMgrWidget::Refrush()
{
    emit sigRefrushed();
}
