#pragma once

#include "sdk/LoggerLevel.h"

#include <QByteArray>
#include <QString>
#include <ostream>
#include <sstream>

namespace ZKBSdk {

// One log record: collects text and hands it to the logger when destroyed.
class CLoggerStreamA : public std::ostringstream
{
public:
    explicit CLoggerStreamA(LoggerLevel level) : m_level(level) {}
    ~CLoggerStreamA() override;

    LoggerLevel Level() const { return m_level; }

private:
    LoggerLevel m_level;
};

} // namespace ZKBSdk

// Qt texts go into records as UTF-8.
inline std::ostream& operator<<(std::ostream& os, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return os.write(utf8.constData(), utf8.size());
}

inline std::ostream& operator<<(std::ostream& os, const QByteArray& bytes)
{
    return os.write(bytes.constData(), bytes.size());
}
