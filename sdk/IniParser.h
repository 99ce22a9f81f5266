#pragma once

#include <map>
#include <string>
#include <vector>

namespace ZKBSdk {

// One key=value line.
struct IniItem
{
    std::string key;
    std::string value;
    std::string comment;
};

// A "[name]" header and the items after it, in file order.
struct IniSection
{
    std::string name;
    std::string comment;
    std::vector<IniItem> items;
};

class IniParser
{
public:
    IniParser();
    ~IniParser();
    IniParser(const IniParser&) = delete;
    IniParser& operator=(const IniParser&) = delete;

    // Prefixes that start a comment; set before load.
    void SetCommentDelimiters(const std::vector<std::string>& markers) { m_commentMarkers = markers; }

    // 0 when the whole file was read; -1 when it cannot be opened, a "["
    // is not closed or a section name repeats.
    int load(const std::string& path);

    // 0 and the value (and comment) of the first item with exactly this
    // key; -1 when the section is missing, empty or lacks the key.
    int GetValue(const std::string& section, const std::string& key, std::string* value,
                 std::string* comment = nullptr) const;

    const IniSection* GetSection(const std::string& name) const;
    const std::map<std::string, IniSection*>& Sections() const { return m_sections; }
    const std::string& FileName() const { return m_fileName; }

    static void trim(std::string& str);

private:
    void Release();
    bool StartsWithComment(const std::string& line) const;

    std::map<std::string, IniSection*> m_sections;
    std::string m_fileName;
    std::vector<std::string> m_commentMarkers;
};

} // namespace ZKBSdk
