#include "pages/QHomeWidget.h"

#include "ui_QHomeWidget.h"

QHomeWidget::QHomeWidget(QWidget* parent) : QWidget(parent), ui(new Ui::QHomeWidget)
{
    ui->setupUi(this);
}

QHomeWidget::~QHomeWidget()
{
    delete ui;
}
