/*
 * Builds one slot tile from a cabinet position. The three numbers are turned into text once, shown
 * in the labels, and combined into the tile's accessible name, description and tooltip; nothing is
 * read from the position afterwards.
 */
#include "pages/QDiscPosWidget.h"

#include "model/DiscPos.h"
#include "ui_QDiscPosWidget.h"

QDiscPosWidget::QDiscPosWidget(const QDiscPos* pPos, QWidget* parent)
    : QWidget(parent), ui(new Ui::QDiscPosWidget)
{
    ui->setupUi(this);
    // Every tile of the client shows one cabinet; its number is on the
    // cabinet line under the grid.
    ui->label_cabinet->hide();
    // A null position leaves the labels as the form set them and gives the tile no name,
    // description or tooltip.
    if (!pPos)
        return;

    const QString strCabinet = QString::number(pPos->m_nCabinet);
    const QString strRow = QString::number(pPos->m_nRow);
    const QString strCol = QString::number(pPos->m_nCol);
    ui->label_cabinet->setText(strCabinet);
    ui->label_row->setText(strRow);
    ui->label_col->setText(strCol);
    ui->label_cabinet->setAccessibleName(QStringLiteral("柜号%1").arg(strCabinet));
    ui->label_row->setAccessibleName(QStringLiteral("层号%1").arg(strRow));
    ui->label_col->setAccessibleName(QStringLiteral("列号%1").arg(strCol));

    const QString strWhere = QStringLiteral("%1号光盘柜 第%2层 第%3列").arg(strCabinet, strRow, strCol);
    setAccessibleName(strWhere);
    setAccessibleDescription(QStringLiteral("柜号%1，层号%2，列号%3").arg(strCabinet, strRow, strCol));
    setToolTip(strWhere);
}

QDiscPosWidget::~QDiscPosWidget()
{
    delete ui;
}
