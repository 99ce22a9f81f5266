#pragma once

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

// One disc of a disc group with its keyword values.
class QDiscInfo : public QObject
{
    Q_OBJECT
public:
    // A new disc of that group with a fresh identifier.
    explicit QDiscInfo(const QString& strGroupId = QString(), QObject* parent = nullptr);

    // {"disc_count": n, "keywords": [{"identifier": id, "text": value}, ...]}
    // with the keywords in identifier order.
    QJsonObject FormatToJsonObject() const;
    // The value for that keyword template identifier, or an empty text.
    QString GetKeyWord(const QString& strIdentifier) const;

    QString m_strGroupId;
    QString m_strDiscId;
    qint32 m_nDiscCount = 1;
    QMap<QString, QString> m_mapKeyWord; // template identifier -> value
};
