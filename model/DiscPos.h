#pragma once

#include <QMetaType>
#include <QObject>
#include <QVector>

// One cabinet slot that a disc group occupies.
class QDiscPos : public QObject
{
    Q_OBJECT
public:
    explicit QDiscPos(QObject* parent = nullptr);
    QDiscPos(qint32 nCabinet, qint32 nRow, qint32 nCol, QObject* parent = nullptr);

    qint32 m_nCabinet = 0; // cabinet number
    qint32 m_nRow = 0;     // layer of the slot in that cabinet
    qint32 m_nCol = 0;     // column of the slot
};

// The positions of one group, as item models hand them to views.
using QDiscPosVector = QVector<QDiscPos*>;
Q_DECLARE_METATYPE(QDiscPosVector)
