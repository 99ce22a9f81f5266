#pragma once

#include <string>

namespace ZKBSdk {

class Directoy
{
public:
    // Creates every missing component of path (mode 0755); "/" and "\\"
    // both separate components. False for an empty path or on failure.
    static bool MkDir(const std::string& path);
};

} // namespace ZKBSdk
