#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Typed access to the keys of one request object. The first missing key,
// wrong type or value out of range is remembered; the handler answers with
// it instead of acting on half-read input.
class CRequestReader
{
public:
    explicit CRequestReader(const QJsonObject& obj) : m_obj(obj) {}

    QString String(const char* szKey);
    QString OptString(const char* szKey, const QString& strDefault = QString());
    int Int(const char* szKey, int nMin, int nMax);
    int OptInt(const char* szKey, int nDefault, int nMin, int nMax);
    // A JSON bool or the numbers 0 and 1; absent gives the default.
    bool OptFlag(const char* szKey, bool bDefault);
    QJsonArray Array(const char* szKey);
    bool Has(const char* szKey) const { return m_obj.contains(QLatin1String(szKey)); }
    // Marks a value as unacceptable for a reason of the handler's own.
    void Reject(const QString& strReason);

    bool Ok() const { return m_nErrorCode == 0; }
    int ErrorCode() const { return m_nErrorCode; }
    const QString& Error() const { return m_strError; }
    const QJsonObject& Object() const { return m_obj; }

    // Reads an integral JSON number within [nMin, nMax].
    static bool ToInt(const QJsonValue& value, int nMin, int nMax, int* pOut);

private:
    void Missing(const char* szKey);
    void WrongType(const char* szKey);
    void OutOfRange(const char* szKey);

    QJsonObject m_obj;
    int m_nErrorCode = 0;
    QString m_strError;
};
