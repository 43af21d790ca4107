#pragma once
// A configuration file in the Windows ini form that ".lmx" files are
// exchanged in: "[Section]" and "Key=Value" lines ended by CR LF, values
// stored as they are (no escaping of backslashes, so "ATZ\r" stays six
// characters). Sections and keys match without regard to case. Writing a key
// changes its line in place, adds it at the end of its section, or adds the
// section at the end of the file; every other line stays as it was.
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qalvo {

// The keys of one section as LmxFile::ReadString reads them, read in one pass.
class LmxSection {
public:
    std::string ReadString(const std::string& key, const std::string& fallback = std::string()) const;

private:
    friend class LmxFile;
    std::unordered_map<std::string, std::string> values_;  // by key in capitals
};

class LmxFile {
public:
    // Reads `path`; false when it cannot be read (the file is then empty),
    // with the reason in `error`.
    bool Load(const std::string& path, std::string* error = nullptr);
    // Writes every line to `path`, replacing the old file only once the new
    // one is whole. False with the reason in `error` when the file is
    // read-only or cannot be written (the old file then unchanged).
    bool Save(const std::string& path, std::string* error = nullptr) const;

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& fallback = std::string()) const;
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool HasKey(const std::string& section, const std::string& key) const;
    bool HasSection(const std::string& section) const { return findSection(section) >= 0; }

    // Many keys of one section (a command tree has three an entry) in one
    // pass through the file instead of one pass a key. WriteStrings gives
    // what WriteString gives for each key in turn (keys not starting with ';').
    LmxSection ReadSection(const std::string& section) const;
    void WriteStrings(const std::string& section, const std::vector<std::pair<std::string, std::string>>& values);

    // The file's bytes as Save writes them.
    std::string Text() const;

private:
    // Index of the section's header line, or -1.
    long findSection(const std::string& section) const;
    // Index of the key's line within the section, or -1.
    long findKey(long sectionLine, const std::string& key) const;

    std::vector<std::string> lines_;
};

} // namespace qalvo
