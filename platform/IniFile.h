#pragma once
// A small sectioned key=value store kept in a text file: the settings store
// that stands in for registry keys and ini files. Values are 8-bit bytes;
// backslash, CR and LF are escaped so that any value round-trips. Sections
// and keys match without regard to letter case, as in Windows ini files, and
// comment lines (";" or "#") stay where they were when the file is saved.
#include <string>
#include <utility>
#include <vector>

namespace qalvo {

class IniFile {
public:
    // Reads `path`; false when the file cannot be read (the store is then
    // empty), with the reason and whether it is missing as ReadRegularFile
    // gives them.
    bool Load(const std::string& path, std::string* error = nullptr, bool* missing = nullptr);
    // Reads the store from the text of a file.
    void Parse(const std::string& text);
    // Writes the whole store to `path` through a temporary file and a rename,
    // so that a crash never leaves a half-written file. False on failure,
    // with the system's reason in `error`.
    bool Save(const std::string& path, std::string* error = nullptr) const;

    bool Has(const std::string& section, const std::string& key) const;
    // The value, or `fallback` when the key is missing.
    std::string Get(const std::string& section, const std::string& key,
                    const std::string& fallback = std::string()) const;
    void Set(const std::string& section, const std::string& key, const std::string& value);
    bool Remove(const std::string& section, const std::string& key);
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(const std::string& section) const;

    static std::string Escape(const std::string& raw);
    static std::string Unescape(const std::string& text);

private:
    // A key and its value, or a comment line as it stood (`comment` set).
    struct Entry {
        std::string key;
        std::string value;
        bool comment = false;
    };
    struct Section {
        std::string name;
        std::vector<Entry> values;
    };
    const Section* find(const std::string& section) const;
    Section* find(const std::string& section);
    // Comment lines before the first section.
    std::vector<std::string> preamble_;
    std::vector<Section> sections_;
};

} // namespace qalvo
