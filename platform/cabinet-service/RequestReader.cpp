/*
 * Reads typed values out of one JSON request object and keeps only the first failure. Each
 * accessor looks the key up, reports an absent key, a wrong type or a bad value through a private
 * helper that records an error code and message, and still returns a fallback (empty string or
 * array, nMin, or the default). The handler can therefore read every field in a row and check Ok
 * once at the end. The optional forms hand over to the required ones whenever the key is present.
 */
#include "RequestReader.h"

#include "ServiceErrors.h"

#include <cmath>

bool CRequestReader::ToInt(const QJsonValue& value, int nMin, int nMax, int* pOut)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // Accepts only finite whole numbers inside the range: 3.0 gives 3, while 2.5, NaN, infinity or
    // 1e10 against a max of 100 all give false and leave *pOut untouched.
    if (!std::isfinite(d) || std::floor(d) != d || d < nMin || d > nMax)
        return false;
    *pOut = static_cast<int>(d);
    return true;
}

void CRequestReader::Missing(const char* szKey)
{
    // Only the first problem is kept; later calls leave the stored code and message as they are.
    if (m_nErrorCode == 0) {
        m_nErrorCode = ERR_BAD_FIELD;
        m_strError = QStringLiteral("缺少字段：%1").arg(QLatin1String(szKey));
    }
}

void CRequestReader::WrongType(const char* szKey)
{
    if (m_nErrorCode == 0) {
        m_nErrorCode = ERR_BAD_FIELD;
        m_strError = QStringLiteral("字段类型错误：%1").arg(QLatin1String(szKey));
    }
}

void CRequestReader::OutOfRange(const char* szKey)
{
    if (m_nErrorCode == 0) {
        m_nErrorCode = ERR_BAD_VALUE;
        m_strError = QStringLiteral("字段取值无效：%1").arg(QLatin1String(szKey));
    }
}

void CRequestReader::Reject(const QString& strReason)
{
    if (m_nErrorCode == 0) {
        m_nErrorCode = ERR_BAD_VALUE;
        m_strError = strReason;
    }
}

QString CRequestReader::String(const char* szKey)
{
    const QJsonValue value = m_obj.value(QLatin1String(szKey));
    if (value.isUndefined()) {
        Missing(szKey);
        return QString();
    }
    if (!value.isString()) {
        WrongType(szKey);
        return QString();
    }
    return value.toString();
}

QString CRequestReader::OptString(const char* szKey, const QString& strDefault)
{
    // A key that is present but explicitly null counts as present here, so String reports it as a
    // wrong type instead of using the default.
    return Has(szKey) ? String(szKey) : strDefault;
}

int CRequestReader::Int(const char* szKey, int nMin, int nMax)
{
    const QJsonValue value = m_obj.value(QLatin1String(szKey));
    if (value.isUndefined()) {
        Missing(szKey);
        // Returning nMin keeps the result inside the range even when reading failed.
        return nMin;
    }
    if (!value.isDouble()) {
        WrongType(szKey);
        return nMin;
    }
    int n = nMin;
    // When ToInt fails, n keeps nMin, so an out-of-range value is replaced by the minimum rather
    // than clamped.
    if (!ToInt(value, nMin, nMax, &n))
        OutOfRange(szKey);
    return n;
}

int CRequestReader::OptInt(const char* szKey, int nDefault, int nMin, int nMax)
{
    return Has(szKey) ? Int(szKey, nMin, nMax) : nDefault;
}

bool CRequestReader::OptFlag(const char* szKey, bool bDefault)
{
    const QJsonValue value = m_obj.value(QLatin1String(szKey));
    // Unlike OptString and OptInt, an explicit null is treated like an absent key here.
    if (value.isUndefined() || value.isNull())
        return bDefault;
    if (value.isBool())
        return value.toBool();
    int n = 0;
    // Numbers other than 0 and 1, such as 2 or 0.5, fall through and are reported as a wrong type,
    // not as out of range.
    if (value.isDouble() && ToInt(value, 0, 1, &n))
        return n != 0;
    WrongType(szKey);
    return bDefault;
}

QJsonArray CRequestReader::Array(const char* szKey)
{
    const QJsonValue value = m_obj.value(QLatin1String(szKey));
    if (value.isUndefined()) {
        Missing(szKey);
        return QJsonArray();
    }
    if (!value.isArray()) {
        WrongType(szKey);
        return QJsonArray();
    }
    return value.toArray();
}
