/*
 * Formats printf-style text into a std::string: it measures the length first, then formats into a
 * stack buffer or a heap buffer of the exact size.
 */
#pragma once

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

namespace ZKBSdk {

class StringHelper
{
public:
    // printf formatting into a std::string of any length.
    static std::string str_format(const char* format, ...) __attribute__((format(printf, 1, 2)))
    {
        va_list args;
        va_start(args, format);
        va_list measure;
        // vsnprintf consumes a va_list, so the measuring pass works on a copy and args stays
        // usable.
        va_copy(measure, args);
        const int n = vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (n < 0) {
            va_end(args);
            return std::string();
        }
        std::string result;
        // For example, n = 10 needs 11 bytes and fits the 1024-byte stack buffer, while n = 2000
        // gets a heap buffer of 2001.
        if (n + 1 <= 1024) {
            char buffer[1024] = {0};
            vsnprintf(buffer, sizeof(buffer), format, args);
            result = buffer;
        } else {
            std::unique_ptr<char[]> buffer(new char[n + 1]());
            vsnprintf(buffer.get(), static_cast<size_t>(n) + 1, format, args);
            result = buffer.get();
        }
        va_end(args);
        return result;
    }
};

} // namespace ZKBSdk
