#include "pages/QSysLogWidget.h"

#include "ui_QSysLogWidget.h"

QSysLogWidget::QSysLogWidget(QWidget* parent) : QWidget(parent), ui(new Ui::QSysLogWidget)
{
    ui->setupUi(this);
}

QSysLogWidget::~QSysLogWidget()
{
    delete ui;
}

void QSysLogWidget::Refrush()
{
    emit sigRefrushed();
}
