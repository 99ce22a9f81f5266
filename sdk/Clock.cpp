/*
 * Serves the current time from a replaceable function and falls back to time(nullptr) when none is
 * set; one mutex guards both reading and replacing it.
 */
#include "sdk/Clock.h"

#include "sdk/Mutex.h"

namespace ZKBSdk {

namespace {
Mutex& clockLock()
{
    static Mutex s_lock;
    return s_lock;
}
std::function<time_t()>& nowFunction()
{
    static std::function<time_t()> s_fn;
    return s_fn;
}
} // namespace

time_t CClock::Now()
{
    MutexLocker lock(clockLock());
    const auto& fn = nowFunction();
    return fn ? fn() : time(nullptr);
}

void CClock::SetNowFunction(std::function<time_t()> fn)
{
    MutexLocker lock(clockLock());
    nowFunction() = std::move(fn);
}

} // namespace ZKBSdk
