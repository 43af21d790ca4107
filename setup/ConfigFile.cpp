#include "setup/ConfigFile.h"

#include "parameters/NumberText.h"
#include "parameters/OBDData.h"
#include "platform/Dialogs.h"
#include "platform/LowFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>

namespace qalvo {

const char* const ConfigFile::kTextName = "config.txt";
const char* const ConfigFile::kObdName = "config.obd";
const char* const ConfigFile::kWildcard = "config.txt|config.txt|config.obd|config.obd";
const char* const ConfigFile::kOptionsItem = "K00000001";

namespace {

const char* const kWriteError = "Error writing file.";
const char* const kOpenError = "Error opening file.";
const char* const kFingerprintWarning =
    "Warning: Config file does not match loaded DB++ file\nsome rows will not be loaded";

bool startsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// Why a file that gives no row is not loaded.
std::string refusalOf(const std::string& bytes)
{
    std::string why = "none of its parameter codes is known to the loaded tables and databases";
    if (bytes.find('\n') == std::string::npos)
        why = "it has no line end, so its parameter line is missing";
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b >= 0x7F) {
            why = "it holds bytes that are not text";
            break;
        }
    }
    return "Config file not loaded: " + why + ".\nThe list was left as it was.";
}

// Splits at "|"; an empty text gives no item. Carriage returns at an item's
// end are dropped: one kept before a "|" would end its line once saved, where
// it is taken as part of the line end, and the item would read differently.
std::vector<std::string> splitItems(const std::string& line)
{
    std::vector<std::string> items;
    if (line.empty())
        return items;
    size_t start = 0;
    for (;;) {
        size_t bar = line.find('|', start);
        items.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        while (!items.back().empty() && items.back().back() == '\r')
            items.back().pop_back();
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return items;
}

// A line without its line feed; a carriage return before it goes too, so a
// file saved by another editor still reads.
std::string takeLine(const std::string& bytes, size_t& pos)
{
    if (pos >= bytes.size())
        return std::string();
    size_t lf = bytes.find('\n', pos);
    std::string line = bytes.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
    pos = lf == std::string::npos ? bytes.size() : lf + 1;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The fingerprint of a "DBC"/"D2C" item: its hexadecimal digits up to the
// item's end. False when anything else follows the prefix.
bool fingerprintOf(const std::string& item, uint64_t& value)
{
    value = 0;
    const std::string digits = item.substr(3);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
        return false;
    // Too many digits saturate, which no fingerprint equals in practice.
    return digits.empty() || scanHex(digits, value);
}

std::string hexFingerprint(const char* prefix, uint64_t value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%llX", prefix, static_cast<unsigned long long>(value));
    return buf;
}

} // namespace

std::string ConfigFile::configText(const ConfigList& rows, bool engineSpeed, uint64_t can1Fingerprint,
                                   uint64_t can2Fingerprint)
{
    std::string text;
    std::vector<std::string> written;
    if (engineSpeed)
        text += std::string(kOptionsItem) + "|";
    for (long i = 0; i < rows.count(); ++i) {
        const std::string& code = rows.at(i).deviceCode;
        // Minimum-time settings apply where they stand, so each one is kept;
        // any other code is requested once. Codes are compared whole: an
        // 8-character code must not vanish because it is part of a longer one.
        bool repeatable = startsWith(code, "L") || startsWith(code, "J");
        if (!repeatable && std::find(written.begin(), written.end(), code) != written.end())
            continue;
        if (i > 0)
            text += "|";
        text += code;
        written.push_back(code);
    }
    text += "\n";

    auto uses = [&rows](const char* mcode) {
        return std::any_of(rows.rows().begin(), rows.rows().end(),
                           [mcode](const ConfigRow& r) { return startsWith(r.pcode, mcode); });
    };
    if (uses("CDB"))
        text += hexFingerprint("DBC", can1Fingerprint) + "|";
    if (uses("CD2"))
        text += hexFingerprint("D2C", can2Fingerprint) + "|";
    for (long i = 0; i < rows.count(); ++i) {
        if (i > 0)
            text += "|";
        text += rows.at(i).pcode;
    }
    text += "\n";
    return text;
}

std::string ConfigFile::configText(const ConfigList& rows, bool engineSpeed, const OBDData& obd)
{
    return configText(rows, engineSpeed, obd.can1DatabaseChecksum(), obd.can2DatabaseChecksum());
}

std::string ConfigFile::obdText(const ConfigList& rows, const OBDData& obd)
{
    std::string text;
    for (const ConfigRow& row : rows.rows()) {
        text += obd.definitionForCode(row.pcode) + "\n";
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0)
            text.pop_back();
    }
    return text;
}

bool ConfigFile::optionsValue(const std::string& item, uint32_t& value)
{
    value = 0;
    if (item.size() < 2 || item[0] != 'K' || !std::isxdigit(static_cast<unsigned char>(item[1])))
        return false;
    uint64_t v = 0;
    scanHex(item.substr(1, 8), v);
    value = uint32_t(v);
    return true;
}

ConfigContent ConfigFile::parse(const std::string& bytes)
{
    ConfigContent content;
    size_t pos = 0;
    // Line 1: options items (exactly 9 characters) and device codes of any length.
    for (const std::string& item : splitItems(takeLine(bytes, pos))) {
        uint32_t value = 0;
        if (item.size() == 9 && optionsValue(item, value)) {
            if (value == 1)
                content.engineSpeed = true;
            else if ((value >> 16) == 0x0002)
                content.radioChannel = int(value & 0xFFFF);
            continue;
        }
        content.deviceCodes.push_back(item);
    }
    // Line 2: fingerprints and parameter codes.
    content.items = splitItems(takeLine(bytes, pos));
    return content;
}

ConfigList ConfigFile::resolve(const ConfigContent& content, OBDData& obd)
{
    ConfigList rows;
    for (const std::string& item : content.items) {
        if (rows.count() == 0 && (startsWith(item, "DBC") || startsWith(item, "D2C"))) {
            uint64_t loaded = startsWith(item, "DBC") ? obd.can1DatabaseChecksum() : obd.can2DatabaseChecksum();
            uint64_t value = 0;
            if (!fingerprintOf(item, value) || value != loaded)
                dialogs().Message(kFingerprintWarning, "Message");
            continue;
        }
        if (!obd.selectCode(item))
            continue;
        try {
            std::string deviceCode = obd.currentDeviceCode();
            std::string name = obd.currentDisplayNameUnits();
            rows.append(ConfigRow{deviceCode, name, name, item});
        } catch (const std::exception&) {
            // A code whose record the table cannot describe is left out like
            // one it does not know.
        }
    }
    return rows;
}

ConfigFormat ConfigFile::formatOf(const std::string& path)
{
    if (path.size() < 4)
        return ConfigFormat::Text;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".obd" ? ConfigFormat::Obd : ConfigFormat::Text;
}

bool ConfigFile::save(const std::string& folder, ConfigFormat format, const ConfigList& rows, bool engineSpeed,
                      const OBDData& obd)
{
    if (folder.empty()) {
        dialogs().Message(kWriteError, "Message");
        return false;
    }
    if (rows.count() == 0) {
        dialogs().Message("Error, no items selected!", "Message");
        return false;
    }
    const std::string text =
        format == ConfigFormat::Obd ? obdText(rows, obd) : configText(rows, engineSpeed, obd);
    const std::string path = JoinPath(folder, format == ConfigFormat::Obd ? kObdName : kTextName);
    int fd = LowOpenTruncate(path);
    bool ok = fd != kNoFile && LowWrite(fd, text);
    LowClose(fd);
    // A short write leaves a file the logger would misread: say so.
    if (!ok)
        dialogs().Message(kWriteError, "Message");
    return ok;
}

ConfigLoad ConfigFile::load(const std::string& path, OBDData& obd)
{
    ConfigLoad result;
    if (path.empty()) {
        dialogs().Message(kOpenError, "Message");
        return result;
    }
    if (formatOf(path) == ConfigFormat::Obd) {
        dialogs().Message("Not Yet Implemented", "Message");
        return result;
    }
    struct stat st;
    std::ifstream in;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        in.open(path, std::ios::binary);
    if (!in.is_open()) {
        dialogs().Message(kOpenError, "Message");
        return result;
    }
    std::string bytes(kMaxBytes, '\0');
    in.read(&bytes[0], std::streamsize(kMaxBytes));
    bytes.resize(size_t(in.gcount()));
    if (in.bad()) {
        dialogs().Message(kOpenError, "Message");
        return result;
    }
    if (bytes.size() == kMaxBytes) {
        dialogs().Message("Config file exceeds 200kB file size limit", "Message");
        return result;
    }
    // A file that gives no row leaves the list (and any unsaved work in it)
    // as it was.
    if (bytes.size() < 9) {
        dialogs().Message("Empty input file: " + bytes, "Message");
        return result;
    }
    ConfigContent content = parse(bytes);
    result.rows = resolve(content, obd);
    if (result.rows.count() == 0) {
        dialogs().Message(refusalOf(bytes), "Message");
        return result;
    }
    result.changed = true;
    result.engineSpeed = content.engineSpeed;
    result.radioChannel = content.radioChannel;
    return result;
}

} // namespace qalvo
