#include "widgets/QGlobalAPI.h"

#include <QComboBox>
#include <QListView>

void QGlobalAPI::ModifyComboBoxHeight(QComboBox* comboBox, int height)
{
    if (!comboBox)
        return;
    // The default popup of some styles ignores item style sheets; a list view does not.
    comboBox->setView(new QListView(comboBox));
    comboBox->setStyleSheet(
        QStringLiteral("QComboBox QAbstractItemView::item {min-height: %1px;}").arg(height));
}
