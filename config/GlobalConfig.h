#pragma once

#include "sdk/Singleton.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QTime>

// One disc package type and how many of its packages a cabinet slot takes.
struct _DiscPacketInfo
{
    QString strType;       // key, for example "disc_box_1"
    int nDiscCount = 0;    // "disc_count": discs in one package
    int nPerSlotCount = 0; // "per_slot_count": packages in one slot
};

// Settings the cabinet installation shares with the cabinet service, kept
// as JSON texts in the name/value table sys_config of the cabinet database.
class CGlobalConfig : public ZKBSdk::CSingleton<CGlobalConfig>
{
public:
    // Defaults only; InitConfig() loads the stored values.
    CGlobalConfig();
    ~CGlobalConfig() override = default;

    // InitDiscBoxConfig() then InitSysConfig(); always true.
    bool InitConfig();
    // Loads the package types of row "dst_config".
    bool InitDiscBoxConfig();
    // Loads the system settings of row "sys_config".
    bool InitSysConfig();
    // Writes the system settings to row "sys_config".
    bool SaveSysConfig();

    // Value of a sys_config row, or empty.
    QString GetConfig(const QString& name);
    bool SaveConfig(const QString& name, const QString& value);
    // The object of a JSON text, or an empty object.
    QJsonObject GetObject(const QString& text);
    // Reads the package type of that key from the object into the map.
    bool FarseDiscBoxConfig(const QJsonObject& obj, const QString& key);

    // The package type of that key, or null when it was not loaded.
    _DiscPacketInfo* GetDiscBoxInfoByType(const QString& key);
    // Discs one slot holds in that package type; 0 when unknown.
    int GetDiscTotalByPacketType(const QString& key);
    // Display name of a package type; unknown keys show the standard box.
    static QString FormatDiscBox(const QString& key);
    // The five package type keys in their fixed order.
    static QStringList PacketTypeKeys();

    int m_nPort;
    int m_nLendDays;
    QString m_strBackupDir;
    QTime m_tmBackupTime;
    int m_nBackupMaxDay;
    bool m_bMergePosition;
    bool m_bFirstMergeDisc;
    QString m_strPackageType;
    QMap<QString, _DiscPacketInfo> m_mapDiscPacket;
};
