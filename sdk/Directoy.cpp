/*
 * Creates each missing directory of a path, one prefix at a time.
 */
#include "sdk/Directoy.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace ZKBSdk {

bool Directoy::MkDir(const std::string& path)
{
    if (path.empty())
        return false;
    std::string copy = path;
    const char last = copy.back();
    if (last != '/' && last != '\\')
        copy += '/';
    // Starting at 1 means a leading '/' never yields an empty prefix. For example, "a/b" becomes
    // "a/b/" and creates "a", then "a/b".
    for (size_t i = 1; i < copy.size(); ++i) {
        if (copy[i] != '/' && copy[i] != '\\')
            continue;
        const std::string prefix = copy.substr(0, i);
        struct stat st;
        if (stat(prefix.c_str(), &st) != 0 && mkdir(prefix.c_str(), 0755) != 0)
            return false;
        copy[i] = '/';
    }
    return true;
}

} // namespace ZKBSdk
