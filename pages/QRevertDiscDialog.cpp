/*
 * Builds the return dialog by placing a find widget in revert mode into the generated grid layout.
 * The widget's close request closes the dialog, and only the generated form is freed by hand.
 */
#include "pages/QRevertDiscDialog.h"

#include "pages/QFindDiscWidget.h"
#include "ui_QRevertDiscDialog.h"

QRevertDiscDialog::QRevertDiscDialog(QWidget* parent) : QFramelessDialog(parent), ui(new Ui::QRevertDiscDialog)
{
    ui->setupUi(this);
    Init(ui->widget_title, ui->menuButton_Close, nullptr, nullptr, false, false, false);
    m_pFindWidget = new QFindDiscWidget(QFindDiscWidget::FIND_REVERT, this);
    ui->gridLayout->addWidget(m_pFindWidget, 0, 0);
    connect(m_pFindWidget, &QFindDiscWidget::sigClose, this, &QWidget::close);
}

QRevertDiscDialog::~QRevertDiscDialog()
{
    delete ui;
}
