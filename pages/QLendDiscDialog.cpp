/*
 * Builds the take-out dialog by placing a find widget in lend mode into the generated grid layout.
 * The widget's close request closes the dialog, and only the generated form is freed by hand.
 */
#include "pages/QLendDiscDialog.h"

#include "pages/QFindDiscWidget.h"
#include "ui_QLendDiscDialog.h"

QLendDiscDialog::QLendDiscDialog(QWidget* parent) : QFramelessDialog(parent), ui(new Ui::QLendDiscDialog)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, false);
    m_pFindWidget = new QFindDiscWidget(QFindDiscWidget::FIND_LEND, this);
    ui->gridLayout->addWidget(m_pFindWidget, 0, 0);
    connect(m_pFindWidget, &QFindDiscWidget::sigClose, this, &QWidget::close);
}

QLendDiscDialog::~QLendDiscDialog()
{
    delete ui;
}
