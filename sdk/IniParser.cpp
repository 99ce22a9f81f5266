/*
 * Reads an INI file into sections of key=value items and carries comment lines forward to the next
 * section or item. load builds a map from section name to a heap-allocated IniSection, with an
 * unnamed section holding items before any header. Release frees them before each load and at
 * destruction. Comment markers must be set before load, since they decide which lines and line
 * tails are comments.
 */
#include "sdk/IniParser.h"

#include <cstdio>
#include <fstream>

namespace ZKBSdk {

namespace {
const char kWhiteSpace[] = " \t\n\v\f\r";
const char kCommentSeparator[] = "\n";

void AppendComment(std::string& pending, const std::string& text)
{
    // Whole comment lines are joined by a newline; the first one needs no separator.
    if (pending.empty())
        pending = text;
    else
        pending += kCommentSeparator + text;
}
} // namespace

IniParser::IniParser() = default;

IniParser::~IniParser()
{
    Release();
}

void IniParser::Release()
{
    for (auto& entry : m_sections)
        delete entry.second;
    m_sections.clear();
}

void IniParser::trim(std::string& str)
{
    // The end is trimmed first. An all-whitespace string has no last non-space character and
    // becomes empty.
    const size_t end = str.find_last_not_of(kWhiteSpace);
    if (end == std::string::npos) {
        str.clear();
        return;
    }
    str.erase(end + 1);
    str.erase(0, str.find_first_not_of(kWhiteSpace));
}

bool IniParser::StartsWithComment(const std::string& line) const
{
    for (const std::string& marker : m_commentMarkers) {
        // Empty markers are skipped, since an empty prefix would match every line.
        if (!marker.empty() && line.compare(0, marker.size(), marker) == 0)
            return true;
    }
    return false;
}

int IniParser::load(const std::string& path)
{
    // Earlier sections are freed even when this load then fails to open the file.
    Release();
    m_fileName = path;
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return -1;

    IniSection* current = new IniSection();
    m_sections[""] = current;
    std::string pendingComment;
    std::string line;

    // std::getline reads a line of any length, NUL bytes included.
    while (std::getline(file, line)) {
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        trim(line);

        // On a line that is not wholly a comment, any text from a marker onward is cut away and
        // added to the pending comment, e.g. "port=80 # web" keeps "port=80".
        if (!StartsWithComment(line)) {
            for (const std::string& marker : m_commentMarkers) {
                if (marker.empty())
                    continue;
                const size_t pos = line.find(marker);
                if (pos == std::string::npos)
                    continue;
                pendingComment += line.substr(pos);
                line.erase(pos);
                trim(line);
            }
        }
        if (line.empty())
            continue;

        // A header needs a ']' somewhere on the line; any text after it is ignored.
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos) {
                fprintf(stderr, "not found match\n");
                return -1;
            }
            // An empty "[]" is reported but does not stop the load.
            if (close == 1) {
                fprintf(stderr, "section is empty\n");
                current = nullptr;
                continue;
            }
            const std::string name = line.substr(1, close - 1);
            // A repeated name stops the load with -1 and keeps the sections read so far.
            if (m_sections.count(name) != 0) {
                fprintf(stderr, "section is exist already:%s\n", name.c_str());
                return -1;
            }
            current = new IniSection();
            current->name = name;
            // The header takes the pending comment, which is then cleared so it does not pass to
            // the first item.
            current->comment = pendingComment;
            m_sections[name] = current;
            pendingComment.clear();
        } else if (StartsWithComment(line)) {
            AppendComment(pendingComment, line);
        } else {
            const size_t eq = line.find('=');
            if (eq == std::string::npos) {
                fprintf(stderr, "parse paramerter fail [%s]\n", line.c_str());
            } else if (current) {
                // Lines after an empty header have no section and are dropped.
                IniItem item;
                // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c".
                item.key = line.substr(0, eq);
                item.value = line.substr(eq + 1);
                trim(item.key);
                trim(item.value);
                item.comment = pendingComment;
                current->items.push_back(std::move(item));
            }
            // Every non-header, non-comment line ends the pending comment, even one that was
            // skipped, so the comment cannot attach to a later item.
            pendingComment.clear();
        }
    }
    return 0;
}

const IniSection* IniParser::GetSection(const std::string& name) const
{
    const auto it = m_sections.find(name);
    // A missing section gives null without inserting an entry, as operator[] would.
    return it == m_sections.end() ? nullptr : it->second;
}

int IniParser::GetValue(const std::string& section, const std::string& key, std::string* value,
                        std::string* comment) const
{
    const IniSection* sec = GetSection(section);
    if (!sec || sec->items.empty())
        return -1;
    // Duplicate keys are kept in file order, and only the first match is returned.
    for (const IniItem& item : sec->items) {
        if (item.key != key)
            continue;
        if (value)
            *value = item.value;
        if (comment)
            *comment = item.comment;
        return 0;
    }
    return -1;
}

} // namespace ZKBSdk
