#pragma once

#include <QString>

// Passwords are stored and sent as Base64 of their UTF-8 bytes.
class CPasswordCodec
{
public:
    static QString Encode(const QString& password);
    // The decoded text ends at the first NUL byte; bad input gives what decodes.
    static QString Decode(const QString& base64);
};
