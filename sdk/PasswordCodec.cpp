/*
 * Turns passwords into Base64 of their UTF-8 bytes and back; decoding keeps only the bytes before
 * a first NUL.
 */
#include "sdk/PasswordCodec.h"

#include <QByteArray>

QString CPasswordCodec::Encode(const QString& password)
{
    return QString::fromLatin1(password.toUtf8().toBase64());
}

QString CPasswordCodec::Decode(const QString& base64)
{
    QByteArray bytes = QByteArray::fromBase64(base64.toUtf8());
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}
