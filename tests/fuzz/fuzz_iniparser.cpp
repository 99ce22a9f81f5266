// Feeds arbitrary bytes to IniParser::load through a file.
#include "sdk/IniParser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
const std::string& scratchPath()
{
    static const std::string path = "/tmp/fuzz_iniparser_" + std::to_string(getpid()) + ".ini";
    return path;
}

void removeScratch()
{
    std::remove(scratchPath().c_str());
}
} // namespace

// The scratch file goes when the run ends; registered after the path is
// built so the path outlives the clean-up.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratchPath();
    std::atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fopen(scratchPath().c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    ZKBSdk::IniParser parser;
    parser.SetCommentDelimiters({"#", ";"});
    if (parser.load(scratchPath()) == 0) {
        std::string value;
        std::string comment;
        parser.GetValue("config", "log_level", &value, &comment);
        for (const auto& entry : parser.Sections()) {
            for (const auto& item : entry.second->items)
                parser.GetValue(entry.first, item.key, &value, &comment);
        }
    }
    return 0;
}
