/*
 * Constructors of one cabinet slot, either empty or with its cabinet, layer and column.
 */
#include "model/DiscPos.h"

QDiscPos::QDiscPos(QObject* parent) : QObject(parent) {}

QDiscPos::QDiscPos(qint32 nCabinet, qint32 nRow, qint32 nCol, QObject* parent)
    : QObject(parent), m_nCabinet(nCabinet), m_nRow(nRow), m_nCol(nCol)
{
}
