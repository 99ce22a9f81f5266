#include "pages/QOpButton.h"

#include "ui_QOpButton.h"

#include <QPushButton>

QOpButton::QOpButton(QWidget* parent) : QWidget(parent), ui(new Ui::QOpButton)
{
    ui->setupUi(this);
    // The texts start with spaces to keep them off the icon; a screen
    // reader gets the words alone.
    for (QPushButton* button : {ui->pushButton_Add, ui->pushButton_Lend, ui->pushButton_Revert})
        button->setAccessibleName(button->text().trimmed());

    connect(ui->pushButton_Add, &QPushButton::clicked, this, &QOpButton::sigAdd);
    connect(ui->pushButton_Lend, &QPushButton::clicked, this, &QOpButton::sigLend);
    connect(ui->pushButton_Revert, &QPushButton::clicked, this, &QOpButton::sigRevert);
}

QOpButton::~QOpButton()
{
    delete ui;
}
