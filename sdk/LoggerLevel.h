#pragma once

namespace ZKBSdk {

// Record severities; a record is written when its level reaches the threshold.
enum LoggerLevel
{
    LL_TRACE = 1,
    LL_DEBUG = 2,
    LL_INFO = 3,
    LL_WARN = 4,
    LL_ERROR = 5,
    LL_FATAL = 6,
};

// "TRACE" .. "FATAL"; any other value is "INFO".
const char* LoggerLevelName(int level);

} // namespace ZKBSdk
