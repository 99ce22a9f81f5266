/*
 * Hands each finished record's text to the logger singleton at its level.
 */
#include "sdk/LoggerStreamA.h"

#include "sdk/Logger.h"

namespace ZKBSdk {

CLoggerStreamA::~CLoggerStreamA()
{
    CSingleton<CLogger>::Instance()->WriteLog(m_level, str());
}

} // namespace ZKBSdk
