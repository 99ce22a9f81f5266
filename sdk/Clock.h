#pragma once

#include <ctime>
#include <functional>

namespace ZKBSdk {

// Wall-clock seam: the program reads the time here, tests replace it.
class CClock
{
public:
    static time_t Now();
    // An empty function restores the system clock.
    static void SetNowFunction(std::function<time_t()> fn);
};

} // namespace ZKBSdk
