#include "platform/IniFile.h"

#include "platform/LowFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qalvo {

namespace {
std::string trimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
} // namespace

std::string IniFile::Escape(const std::string& raw)
{
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Blanks at either end are escaped so that the reader's trimming
        // keeps them.
        const bool edge = i == 0 || i + 1 == raw.size();
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case ' ': out += edge ? "\\s" : " "; break;
        case '\t': out += edge ? "\\t" : "\t"; break;
        default: out += c;
        }
    }
    return out;
}

std::string IniFile::Unescape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char n = text[++i];
            if (n == 'n') out += '\n';
            else if (n == 'r') out += '\r';
            else if (n == 's') out += ' ';
            else if (n == 't') out += '\t';
            else out += n;
        } else {
            out += c;
        }
    }
    return out;
}

bool IniFile::Load(const std::string& path, std::string* error, bool* missing)
{
    std::string text;
    const bool read = ReadRegularFile(path, text, error, missing);
    Parse(text);
    return read;
}

void IniFile::Parse(const std::string& text)
{
    sections_.clear();
    std::istringstream in(text);
    std::string line;
    Section* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = trimBlanks(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            size_t end = line.find(']');
            std::string name = trimBlanks(line.substr(1, end == std::string::npos ? std::string::npos : end - 1));
            sections_.push_back({name, {}});
            current = &sections_.back();
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        if (!current) {
            sections_.push_back({std::string(), {}});
            current = &sections_.back();
        }
        // Blanks around keys and values are not part of them, as in Windows ini files.
        current->values.emplace_back(trimBlanks(line.substr(0, eq)), Unescape(trimBlanks(line.substr(eq + 1))));
    }
}

bool IniFile::Save(const std::string& path, std::string* error) const
{
    std::ostringstream out;
    for (const Section& s : sections_) {
        // Keys before any header read back into an unnamed first section;
        // an unnamed section without keys needs its header to come back.
        if (!s.name.empty() || &s != &sections_.front() || s.values.empty())
            out << '[' << s.name << "]\n";
        for (const auto& kv : s.values)
            out << kv.first << '=' << Escape(kv.second) << '\n';
    }
    return ReplaceFile(path, out.str(), error);
}

const IniFile::Section* IniFile::find(const std::string& section) const
{
    for (const Section& s : sections_)
        if (s.name == section)
            return &s;
    return nullptr;
}

bool IniFile::Has(const std::string& section, const std::string& key) const
{
    if (const Section* s = find(section))
        for (const auto& kv : s->values)
            if (kv.first == key)
                return true;
    return false;
}

std::string IniFile::Get(const std::string& section, const std::string& key, const std::string& fallback) const
{
    if (const Section* s = find(section))
        for (const auto& kv : s->values)
            if (kv.first == key)
                return kv.second;
    return fallback;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value)
{
    Section* s = const_cast<Section*>(find(section));
    if (!s) {
        sections_.push_back({section, {}});
        s = &sections_.back();
    }
    for (auto& kv : s->values)
        if (kv.first == key) {
            kv.second = value;
            return;
        }
    s->values.emplace_back(key, value);
}

bool IniFile::Remove(const std::string& section, const std::string& key)
{
    Section* s = const_cast<Section*>(find(section));
    if (!s)
        return false;
    for (auto it = s->values.begin(); it != s->values.end(); ++it)
        if (it->first == key) {
            s->values.erase(it);
            return true;
        }
    return false;
}

std::vector<std::string> IniFile::Sections() const
{
    std::vector<std::string> names;
    for (const Section& s : sections_)
        names.push_back(s.name);
    return names;
}

std::vector<std::string> IniFile::Keys(const std::string& section) const
{
    std::vector<std::string> keys;
    if (const Section* s = find(section))
        for (const auto& kv : s->values)
            keys.push_back(kv.first);
    return keys;
}

} // namespace qalvo
