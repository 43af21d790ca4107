#include "terminal/LmxFile.h"

#include "platform/LowFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qalvo {

namespace {

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool sameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// The key as the case-blind comparison sees it.
std::string capitals(const std::string& key)
{
    std::string k = key;
    for (char& c : k)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return k;
}

// Looked at for every line in each look-up: it copies nothing but the name.
bool isSectionLine(const std::string& line, std::string* name = nullptr)
{
    size_t open = line.find_first_not_of(" \t");
    if (open == std::string::npos || line[open] != '[')
        return false;
    size_t end = line.find(']', open);
    if (end == std::string::npos)
        return false;
    if (name)
        *name = trim(line.substr(open + 1, end - open - 1));
    return true;
}

// Readers of this format drop the blanks around a value and one pair of
// quotes around it; such values are written quoted so that they come back
// unchanged. A line end inside a value would split the line: it is written
// as the escape text that the terminal sends as the same byte.
std::string encodeValue(const std::string& value)
{
    std::string v;
    v.reserve(value.size());
    for (char c : value) {
        if (c == '\r')
            v += "\\r";
        else if (c == '\n')
            v += "\\n";
        else
            v += c;
    }
    const bool blankEdge = !v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t');
    const bool quoted = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
    if (blankEdge || quoted)
        return '"' + v + '"';
    return v;
}

std::string decodeValue(const std::string& raw)
{
    std::string v = trim(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

} // namespace

bool LmxFile::Load(const std::string& path, std::string* error)
{
    lines_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    // LF ends a line; a CR before it belongs to the line end.
    for (size_t from = 0; from < text.size();) {
        size_t lf = text.find('\n', from);
        size_t end = lf == std::string::npos ? text.size() : lf;
        lines_.push_back(text.substr(from, end > from && text[end - 1] == '\r' ? end - from - 1 : end - from));
        from = end + 1;
    }
    return true;
}

std::string LmxFile::Text() const
{
    std::string out;
    for (const std::string& l : lines_) {
        out += l;
        out += "\r\n";
    }
    return out;
}

bool LmxFile::Save(const std::string& path, std::string* error) const
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    struct stat st;
    // A file without write permission is read-only for every user here,
    // whatever rights the process has.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return fail(path + " is read-only");
    std::string why;
    if (!ReplaceFile(path, Text(), &why))
        return fail(why);
    return true;
}

long LmxFile::findSection(const std::string& section) const
{
    std::string name;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (isSectionLine(lines_[i], &name) && sameText(name, section))
            return static_cast<long>(i);
    return -1;
}

long LmxFile::findKey(long sectionLine, const std::string& key) const
{
    for (size_t i = static_cast<size_t>(sectionLine) + 1; i < lines_.size(); ++i) {
        const std::string& l = lines_[i];
        if (isSectionLine(l))
            break;
        size_t eq = l.find('=');
        if (eq != std::string::npos && sameText(trim(l.substr(0, eq)), key))
            return static_cast<long>(i);
    }
    return -1;
}

bool LmxFile::HasKey(const std::string& section, const std::string& key) const
{
    long s = findSection(section);
    return s >= 0 && findKey(s, key) >= 0;
}

std::string LmxFile::ReadString(const std::string& section, const std::string& key, const std::string& fallback) const
{
    long s = findSection(section);
    if (s < 0)
        return fallback;
    long k = findKey(s, key);
    if (k < 0)
        return fallback;
    const std::string& l = lines_[static_cast<size_t>(k)];
    return decodeValue(l.substr(l.find('=') + 1));
}

void LmxFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string line = key + "=" + encodeValue(value);
    long s = findSection(section);
    if (s < 0) {
        lines_.push_back("[" + section + "]");
        lines_.push_back(line);
        return;
    }
    long k = findKey(s, key);
    if (k >= 0) {
        lines_[static_cast<size_t>(k)] = line;
        return;
    }
    // After the section's last key.
    size_t end = static_cast<size_t>(s) + 1;
    size_t insertAt = end;
    for (; end < lines_.size() && !isSectionLine(lines_[end]); ++end) {
        const std::string t = trim(lines_[end]);
        if (!t.empty() && t[0] != ';' && t.find('=') != std::string::npos)
            insertAt = end + 1;
    }
    lines_.insert(lines_.begin() + static_cast<long>(insertAt), line);
}

std::string LmxSection::ReadString(const std::string& key, const std::string& fallback) const
{
    auto it = values_.find(capitals(key));
    return it == values_.end() ? fallback : it->second;
}

LmxSection LmxFile::ReadSection(const std::string& section) const
{
    LmxSection read;
    long s = findSection(section);
    if (s < 0)
        return read;
    for (size_t i = static_cast<size_t>(s) + 1; i < lines_.size() && !isSectionLine(lines_[i]); ++i) {
        const std::string& l = lines_[i];
        size_t eq = l.find('=');
        // The first line of a key counts, as for ReadString.
        if (eq != std::string::npos)
            read.values_.emplace(capitals(trim(l.substr(0, eq))), decodeValue(l.substr(eq + 1)));
    }
    return read;
}

void LmxFile::WriteStrings(const std::string& section, const std::vector<std::pair<std::string, std::string>>& values)
{
    long s = findSection(section);
    if (s < 0) {
        lines_.push_back("[" + section + "]");
        s = static_cast<long>(lines_.size()) - 1;
    }
    // The section's keys and the line after its last key, as WriteString finds them.
    std::unordered_map<std::string, size_t> keyLine;
    size_t insertAt = static_cast<size_t>(s) + 1;
    for (size_t i = insertAt; i < lines_.size() && !isSectionLine(lines_[i]); ++i) {
        const std::string& l = lines_[i];
        size_t eq = l.find('=');
        if (eq == std::string::npos)
            continue;
        keyLine.emplace(capitals(trim(l.substr(0, eq))), i);
        const std::string t = trim(l);
        if (t[0] != ';')
            insertAt = i + 1;
    }
    // Keys that are there change in place; the others follow the last key in turn.
    std::vector<std::string> added;
    std::unordered_map<std::string, size_t> addedLine;
    for (const auto& [key, value] : values) {
        std::string line = key + "=" + encodeValue(value);
        const std::string k = capitals(key);
        if (auto it = keyLine.find(k); it != keyLine.end()) {
            lines_[it->second] = std::move(line);
        } else if (auto at = addedLine.find(k); at != addedLine.end()) {
            added[at->second] = std::move(line);
        } else {
            addedLine.emplace(capitals(trim(key)), added.size());
            added.push_back(std::move(line));
        }
    }
    lines_.insert(lines_.begin() + static_cast<long>(insertAt), std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
}

} // namespace qalvo
