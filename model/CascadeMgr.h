#pragma once

#include "sdk/Singleton.h"

#include <QMap>
#include <QObject>
#include <QString>

// One cabinet of the cascade (an element of "disccabinet" in "dc_config").
struct _DiscCabinetConfig
{
    qint32 nLayers = 0;     // "layers": rows of slots
    qint32 nColumns = 0;    // "columns"
    qint32 nSubColumns = 0; // "sub_columns": sub-columns per column
    qint32 nType = 0;       // "type": cabinet type
    qint32 nIndex = 0;      // "index": cabinet number in the cascade
};

// The cascade layout that the cabinet service keeps in setting "dc_config".
class QCascadeMgr : public QObject, public ZKBSdk::CSingleton<QCascadeMgr>
{
    Q_OBJECT
public:
    explicit QCascadeMgr(QObject* parent = nullptr);

    // Reads "dc_config" and parses it. False only when the database cannot
    // be read; a missing or malformed value leaves the map as it was.
    bool Init();
    // Stores each member of the text under its index (a later member of the
    // same index wins; other indexes stay). False, with the map unchanged,
    // when the text is no JSON object.
    bool ParseConfig(const QString& strText);

    QMap<int, _DiscCabinetConfig> m_mapConfig; // by index, ascending
};
