/*
 * Creates discs with a fresh identifier and writes a disc's count and keywords as the JSON it
 * contributes to a put-in request.
 */
#include "model/DiscInfo.h"

#include <QJsonArray>
#include <QUuid>

QDiscInfo::QDiscInfo(const QString& strGroupId, QObject* parent)
    : QObject(parent), m_strGroupId(strGroupId),
      m_strDiscId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

QJsonObject QDiscInfo::FormatToJsonObject() const
{
    QJsonArray keywords;
    for (auto it = m_mapKeyWord.constBegin(); it != m_mapKeyWord.constEnd(); ++it) {
        QJsonObject keyword;
        keyword.insert(QStringLiteral("identifier"), it.key());
        keyword.insert(QStringLiteral("text"), it.value());
        keywords.append(keyword);
    }
    QJsonObject obj;
    obj.insert(QStringLiteral("disc_count"), m_nDiscCount);
    obj.insert(QStringLiteral("keywords"), keywords);
    return obj;
}

QString QDiscInfo::GetKeyWord(const QString& strIdentifier) const
{
    // An absent keyword and one stored as empty text both give an empty result; callers that must
    // tell them apart check m_mapKeyWord.contains.
    return m_mapKeyWord.value(strIdentifier);
}
