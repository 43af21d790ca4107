#include "livedata/ValuePolling.h"

#include "livedata/LiveDebugScope.h"
#include "livedata/VehicleRequests.h"
#include "parameters/OBDData.h"
#include "parameters/PidFormatTable.h"
#include "parameters/TripValues.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace qalvo {

namespace {

constexpr int kErrorsToDisable = 10;
constexpr size_t kConfigLineLimit = 9999;

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool isNegative(const std::string& text)
{
    return startsWith(upper(text), "7F");
}

std::string join(const std::vector<std::string>& parts, const char* separator)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? separator : "") + parts[i];
    return out;
}

std::string format(const char* pattern, unsigned value)
{
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::vector<std::string> splitAt(const std::string& text, char separator)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

// One line of a configuration file, at most the reader's limit.
std::string configLine(std::istream& in)
{
    std::string line;
    std::getline(in, line);
    if (line.size() > kConfigLineLimit)
        line.resize(kConfigLineLimit);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

uint32_t mode01RequestNumber(int row)
{
    return 0x100 + static_cast<uint32_t>(pidFormatTable[row].pid);
}

uint32_t deviceCodeRequestNumber(const std::string& deviceCode)
{
    std::vector<uint32_t> v = scanHexFields(deviceCode.size() > 1 ? deviceCode.substr(1) : std::string(), 1);
    return v.empty() ? 0 : v[0];
}

uint32_t tidRequestNumber(const std::string& tidText)
{
    // "0x%02x": the digits after the prefix.
    const std::string digits = startsWith(tidText, "0x") || startsWith(tidText, "0X") ? tidText.substr(2) : tidText;
    std::vector<uint32_t> v = scanHexFields(digits, 1);
    return (v.empty() ? 0 : v[0]) + 0x600;
}

bool scanRequestNumber(uint32_t mode, uint64_t item, uint32_t& number)
{
    if (item >= 0x100 && mode != 0x22 && mode != 0x23)
        return false;
    if (item >= 0xFFFF && mode == 0x22)
        return false;
    if (item >= (1u << 24) - 1)
        return false;
    const uint32_t n = static_cast<uint32_t>(item);
    if (mode == 0x23)
        number = (0x23u << 24) + n;
    else if (mode == 0x22)
        number = (0x22u << 16) + n;
    else
        number = (mode << 8) + n;
    return true;
}

std::string spacedBytes(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2)
        out += (i ? " " : "") + text.substr(i, 2);
    return out;
}

namespace {

// The text of the first answer; empty when none came.
std::string firstText(const std::vector<EcuMessage>& answers)
{
    return answers.empty() ? std::string() : answers.front().text;
}

bool firstUnreadable(const std::vector<EcuMessage>& answers)
{
    return !answers.empty() && answers.front().unreadable();
}

} // namespace

std::string pollValueText(const std::vector<EcuMessage>& answers)
{
    if (firstUnreadable(answers))
        return unreadableNote(answers.front());
    const std::string first = firstText(answers);
    if (isNegative(first))
        return "Pid Error";
    return first.size() > 4 ? first.substr(4) : std::string();
}

uint64_t pollReturnValue(const std::vector<EcuMessage>& answers, uint32_t requestNumber)
{
    const std::string first = firstText(answers);
    if (firstUnreadable(answers) || first.size() < 5)
        return 0;
    std::vector<uint32_t> v = scanHexFields(first, std::vector<int>{2, 2, 8});
    if (v.size() < 3 || v[0] != ((requestNumber >> 8) & 0xFF) + 0x40 || v[1] != (requestNumber & 0xFF))
        return 0;
    return v[2];
}

std::string mode01PollText(const std::vector<EcuMessage>& answers, int row)
{
    std::vector<std::string> parts;
    for (const EcuMessage& m : answers) {
        const std::string& text = m.text;
        if (m.unreadable())
            parts.push_back(unreadableNote(m));
        else if (text.size() <= 4)
            parts.push_back("No Data");
        else if (isNegative(text))
            parts.push_back("Pid Error");
        else
            parts.push_back(pidFormatTable[row].formatter(pidFormatTable[row].pid, spacedBytes(text) + "\r"));
    }
    return join(parts, " | ");
}

TidPollResult tidPollTexts(const std::vector<EcuMessage>& answers)
{
    TidPollResult r;
    std::vector<std::string> columns[4];
    for (const EcuMessage& m : answers) {
        const std::string& ecuText = m.text;
        if (m.unreadable()) {
            // Under the test value, where the user looks for the result.
            for (int c = 0; c < 4; ++c)
                columns[c].push_back(c == 1 ? unreadableNote(m) : std::string());
            continue;
        }
        if (ecuText.size() > 4 && isNegative(ecuText)) {
            for (int c = 0; c < 3; ++c)
                columns[c].push_back("PidError");
            columns[3].push_back("");
            r.negative = true;
            continue;
        }
        if (ecuText.size() <= 4) {
            for (auto& column : columns)
                column.push_back("NoData");
            continue;
        }
        std::string text = ecuText;
        std::vector<std::string> tests[4];
        while (text.size() > 4) {
            std::vector<uint32_t> v = scanHexFields(text, std::vector<int>{2, 2, 2, 4, 4});
            if (v.size() < 5)
                break;
            const int value = static_cast<int>(v[3]);
            const int limit = static_cast<int>(v[4]);
            const bool maximum = v[2] >= 0x80;
            tests[0].push_back(format("0x%02x", v[2]));
            tests[1].push_back(std::to_string(value));
            tests[2].push_back(std::to_string(limit));
            tests[3].push_back(maximum ? "Maximum" : "Minimum");
            if (maximum ? value > limit : value < limit)
                r.failed = true;
            text.erase(0, std::min<size_t>(18, text.size()));
        }
        for (int c = 0; c < 4; ++c)
            columns[c].push_back(join(tests[c], " | "));
    }
    for (int c = 0; c < 4; ++c)
        r.columns[c] = join(columns[c], " | ");
    return r;
}

ScanPollResult scanPollTexts(uint32_t mode, uint32_t item, const std::vector<EcuMessage>& answers)
{
    ScanPollResult r;
    r.modeText = format("0x%02X", mode);
    const char* itemPattern = mode == 0x23 ? "0x%06X" : mode == 0x22 ? "0x%04X" : "0x%02X";
    r.itemText = format(itemPattern, item);
    if (firstUnreadable(answers)) {
        r.value = unreadableNote(answers.front());
        r.status = r.itemText + " - " + r.value;
        r.unreadable = true;
        return r;
    }
    const std::string first = firstText(answers);
    // "0" is an ECU that sent no data: no result either.
    if (first.empty() || first == "0" || startsWith(first, "NO DATA") || startsWith(first, "O DATA") ||
        isNegative(first))
        return r;
    r.answered = true;
    r.value = spacedBytes(first);
    r.status = format(itemPattern, item) + " - " + r.value;
    if (mode == 9 && item == 2) {
        std::string vin;
        for (size_t i = 6; i + 1 < first.size() + 1 && vin.size() < 49; i += 2) {
            std::vector<uint32_t> v = scanHexFields(first.substr(i, 2), std::vector<int>{2});
            if (v.empty())
                break;
            vin += static_cast<char>(v[0]);
        }
        r.vinMessage = "VIN: " + vin + "\nRaw: " + first;
    }
    char entry[32];
    std::snprintf(entry, sizeof entry, "%x,%x,", mode, item);
    r.result = entry + first;
    return r;
}

void ConfigDiagnostics::clear()
{
    tripClock_.clear();
    tripStarted_ = false;
    deviceCodes.clear();
    paramCodes.clear();
    deviceParamCodes.clear();
    errorCount.clear();
    rows.clear();
}

bool ConfigDiagnostics::loadConfigFile(const std::string& path, OBDData& obd)
{
    // The file picker starts on the save folder: a folder, like a missing
    // file, leaves the page as it was.
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    rows.clear();
    const std::string first = configLine(in);
    const std::string second = configLine(in);

    deviceCodes.clear();
    for (const std::string& token : splitAt(first, '|'))
        if (!obd.isSettingCode(token))
            deviceCodes.push_back(token);

    paramCodes.clear();
    for (const std::string& token : splitAt(second, '|')) {
        paramCodes.push_back(token);
        if (obd.selectCode(token))
            rows.push_back({obd.currentDeviceCode(), obd.currentDisplayName(0), token, "", false});
    }

    deviceParamCodes.clear();
    for (const std::string& code : deviceCodes)
        deviceParamCodes.push_back(obd.tripCodes(code, paramCodes));
    // The trip values have no parameter of the second line: their rows come
    // from the tokens of the first.
    tripClock_.clear();
    tripStarted_ = false;
    for (size_t n = 0; n < deviceCodes.size(); ++n)
        if (isTrip(n))
            for (const std::string& code : deviceParamCodes[n])
                rows.push_back({deviceCodes[n], obd.displayNameForPcode(code), code, "", false});
    return true;
}

std::string ConfigDiagnostics::poll(size_t n, const std::vector<EcuMessage>& answers, OBDData& obd, bool metric,
                                    bool logging)
{
    if (errorCount.size() < deviceCodes.size())
        errorCount.resize(deviceCodes.size(), 0);
    const std::string first = firstText(answers);
    const bool unreadable = firstUnreadable(answers);
    const std::vector<std::string>& codes = deviceParamCodes.at(n);
    const std::string status = deviceCodes.at(n) + " - " + (unreadable ? unreadableNote(answers.front()) : first);
    if (!unreadable && first.size() >= 4 && !isNegative(first)) {
        std::vector<std::vector<std::string>> values;
        // The tables count byte positions from the reply's mode byte: the
        // whole ECU text is decoded.
        for (const EcuMessage& m : answers) {
            if (m.unreadable())
                values.push_back(std::vector<std::string>(codes.size(), unreadableNote(m)));
            else
                values.push_back(splitAt(obd.formatValues(m.text, codes, '=', metric ? 7 : 6), '='));
        }
        for (size_t t = 0; t < codes.size(); ++t) {
            std::vector<std::string> fields;
            for (const auto& v : values)
                fields.push_back(t < v.size() ? v[t] : std::string());
            errorCount[n] = -1;
            setData(codes[t], join(fields, " | "));
        }
        return status;
    }
    int& count = errorCount[n];
    if (count < 0)
        count = -2;
    else if (count != kErrorsToDisable && !logging)
        ++count;
    const std::string shown = unreadable ? unreadableNote(answers.front()) : isNegative(first) ? "Pid Error" : "No Data";
    for (const std::string& code : codes) {
        setData(code, shown);
        if (count == kErrorsToDisable)
            for (Row& row : rows)
                if (row.pcode == code)
                    row.grey = true;
    }
    return status;
}

void ConfigDiagnostics::setData(const std::string& pcode, const std::string& data)
{
    // A parameter listed twice shows its value in each of its rows.
    for (Row& row : rows)
        if (row.pcode == pcode)
            row.data = data;
}

bool ConfigDiagnostics::isTrip(size_t n) const
{
    if (n >= deviceParamCodes.size() || deviceParamCodes[n].empty())
        return false;
    for (const std::string& code : deviceParamCodes[n])
        if (!TripValues::isTripCode(code) || code == TripValues::kNoParameter)
            return false;
    return true;
}

std::string ConfigDiagnostics::pollTrip(size_t n, uint64_t nowMs, OBDData& obd)
{
    if (errorCount.size() < deviceCodes.size())
        errorCount.resize(deviceCodes.size(), 0);
    // The logger's records carry the times; here they are the time between
    // two polls of the token, and since polling began.
    const std::string& token = deviceCodes.at(n);
    std::string reply = "0";
    if (token == "T") {
        if (!tripStarted_)
            tripStartMs_ = nowMs;
        tripStarted_ = true;
        reply = std::to_string(nowMs - tripStartMs_);
    } else if (token == "dT" || token == "dT2") {
        auto last = tripClock_.find(token);
        const uint64_t interval = last == tripClock_.end() ? 0 : nowMs - last->second;
        // "dT" counts hundredths: the milliseconds it cannot carry count
        // toward the next interval, so that the totals keep time.
        const uint64_t carried = token == "dT" ? interval % 10 : 0;
        tripClock_[token] = nowMs - carried;
        reply = std::to_string(token == "dT" ? interval / 10 : interval);
    }
    const std::vector<std::string>& codes = deviceParamCodes.at(n);
    // Distance and fuel come from the speed and air flow decoded meanwhile.
    const std::vector<std::string> values = splitAt(obd.formatValues(reply, codes, '=', kDecodeAppendUnits), '=');
    for (size_t t = 0; t < codes.size(); ++t)
        setData(codes[t], t < values.size() ? values[t] : std::string());
    errorCount[n] = -1;
    return token + " - " + reply;
}

} // namespace qalvo
