/*
 * Keeps an ini-style text file in memory as ordered sections of entries, so that a load, some
 * edits and a save change only what was edited. Parse turns text into the preamble and the
 * sections, unescaping values; Save writes them back in the same order, escaping values, and hands
 * the whole text to ReplaceFile. Every lookup goes through find, which takes the first section
 * whose name matches without regard to case, and then the first key that matches in it. Comment
 * entries are skipped by every lookup.
 */
#include "platform/IniFile.h"

#include "platform/LowFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qalvo {

namespace {
// A stray carriage return (a line ending in CR CR, an old Mac line) counts as
// a blank: a comment kept with it would lose it on the next read and change.
std::string trimBlanks(const std::string& text)
{
    // For " x \r" the first and last non-blanks are both at 1, so the length is 1 and "x" is
    // returned; a line of blanks only gives an empty string.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool sameName(const std::string& a, const std::string& b)
{
    // Equal length is checked first so that strncasecmp over a.size() bytes compares whole names:
    // "Ab" matches "aB" but not "Abc".
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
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
        // Example: " a b" becomes "\sa b": the inner blank stays as it is and only the leading one
        // is escaped.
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
        // A backslash at the very end has no letter after it and is kept as it is; any other
        // escaped character stands for itself, so a doubled backslash gives back one.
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
    // Parse runs even when the read failed; ReadRegularFile then leaves `text` empty, so the store
    // is emptied instead of keeping what an earlier load put there.
    const bool read = ReadRegularFile(path, text, error, missing);
    Parse(text);
    return read;
}

void IniFile::Parse(const std::string& text)
{
    preamble_.clear();
    sections_.clear();
    std::istringstream in(text);
    std::string line;
    Section* current = nullptr;
    while (std::getline(in, line)) {
        line = trimBlanks(line);
        if (line.empty())
            continue;
        if (line[0] == ';' || line[0] == '#') {
            // A comment inside a section becomes an entry holding its whole line in `key`, so Save
            // writes it back at its place among the keys.
            if (current)
                current->values.push_back({line, std::string(), true});
            else
                preamble_.push_back(line);
            continue;
        }
        if (line[0] == '[') {
            size_t end = line.find(']');
            // A header without "]" takes the rest of the line as its name, and "[ Main ]" gives
            // "Main"; a repeated header adds a second section, but find always stops at the first.
            std::string name = trimBlanks(line.substr(1, end == std::string::npos ? std::string::npos : end - 1));
            sections_.push_back({name, {}});
            current = &sections_.back();
            continue;
        }
        size_t eq = line.find('=');
        // A line that is neither a comment, a header nor a key is dropped and will not be written
        // back by Save.
        if (eq == std::string::npos)
            continue;
        if (!current) {
            sections_.push_back({std::string(), {}});
            current = &sections_.back();
        }
        // Blanks around keys and values are not part of them, as in Windows ini files.
        current->values.push_back({trimBlanks(line.substr(0, eq)), Unescape(trimBlanks(line.substr(eq + 1)))});
    }
}

bool IniFile::Save(const std::string& path, std::string* error) const
{
    std::ostringstream out;
    for (const std::string& comment : preamble_)
        out << comment << '\n';
    for (const Section& s : sections_) {
        // Keys before any header read back into an unnamed first section;
        // an unnamed section without keys needs its header to come back.
        const bool keys = std::any_of(s.values.begin(), s.values.end(), [](const Entry& e) { return !e.comment; });
        // The header is left out only for an unnamed first section that has keys. Example: text
        // "k=v" followed by "[S]" parses to an unnamed section with k, which is written without
        // "[]", so it reads back the same.
        if (!s.name.empty() || &s != &sections_.front() || !keys)
            out << '[' << s.name << "]\n";
        for (const Entry& e : s.values) {
            if (e.comment)
                out << e.key << '\n';
            else
                out << e.key << '=' << Escape(e.value) << '\n';
        }
    }
    return ReplaceFile(path, out.str(), error);
}

const IniFile::Section* IniFile::find(const std::string& section) const
{
    for (const Section& s : sections_)
        if (sameName(s.name, section))
            return &s;
    return nullptr;
}

IniFile::Section* IniFile::find(const std::string& section)
{
    return const_cast<Section*>(static_cast<const IniFile*>(this)->find(section));
}

bool IniFile::Has(const std::string& section, const std::string& key) const
{
    if (const Section* s = find(section))
        for (const Entry& e : s->values)
            if (!e.comment && sameName(e.key, key))
                return true;
    return false;
}

std::string IniFile::Get(const std::string& section, const std::string& key, const std::string& fallback) const
{
    if (const Section* s = find(section))
        for (const Entry& e : s->values)
            if (!e.comment && sameName(e.key, key))
                return e.value;
    return fallback;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value)
{
    // A missing section is added at the end, spelled as the caller gave it.
    Section* s = find(section);
    if (!s) {
        sections_.push_back({section, {}});
        s = &sections_.back();
    }
    // A key that is there keeps its place and its spelling.
    for (Entry& e : s->values)
        if (!e.comment && sameName(e.key, key)) {
            e.value = value;
            return;
        }
    s->values.push_back({key, value});
}

bool IniFile::Remove(const std::string& section, const std::string& key)
{
    Section* s = find(section);
    if (!s)
        return false;
    for (auto it = s->values.begin(); it != s->values.end(); ++it)
        if (!it->comment && sameName(it->key, key)) {
            // Only the first matching key is removed; returning at once keeps the erased iterator
            // from being used again.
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
        for (const Entry& e : s->values)
            if (!e.comment)
                keys.push_back(e.key);
    return keys;
}

} // namespace qalvo
