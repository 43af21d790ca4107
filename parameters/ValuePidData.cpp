/*
 * Serves tables whose record index is the value itself, within 0 to maxValue_. Any value-taking
 * call that goes through checkValue throws std::out_of_range outside that range. yearsOf and
 * modelsOf return the single entries 0 and "ALL" for every value. Typed input passes through the
 * subclass's readTypedValue, which can use readTypedIdentifier to parse whole hexadecimal text and
 * report a refusal in one message.
 */
#include "parameters/ValuePidData.h"

#include "parameters/Decode.h"
#include "parameters/NumberText.h"
#include "platform/Dialogs.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace qalvo {

ValuePidData::ValuePidData(char codeLetter, uint64_t maxValue)
    : PidData(0), codeLetter_(codeLetter), maxValue_(maxValue)
{
}

ValuePidData::~ValuePidData() = default;

std::vector<int64_t> ValuePidData::indexes() const
{
    return {};
}

int64_t ValuePidData::recordCount() const
{
    // Every value from 0 to maxValue_ counts as a record, so a maxValue_ of 0x7FF gives 2048.
    return int64_t(maxValue_ + 1);
}

void ValuePidData::checkValue(int64_t value) const
{
    if (!inRange(value))
        throw std::out_of_range("value outside the table's range");
}

std::string ValuePidData::deviceCode(int64_t value) const
{
    checkValue(value);
    char buf[32];
    // With the letter 'R', the value 0x1A gives "R0000001A". A value above eight hex digits prints
    // more digits.
    std::snprintf(buf, sizeof buf, "%c%08llX", codeLetter_, static_cast<unsigned long long>(value));
    return buf;
}

std::string ValuePidData::displayNameUnits(int64_t value) const
{
    return displayName(value, 0);
}

std::unique_ptr<Decode> ValuePidData::makeDecoder(int64_t) const
{
    // A plain Decode: there is no per-value field layout to decode.
    return std::make_unique<Decode>();
}

std::string ValuePidData::deviceCodeFor(int, int value) const
{
    char buf[32];
    // The mode is ignored. The upper-casing below also raises the letter, so a lower-case code
    // letter comes out in upper case here, while deviceCode keeps it as it is.
    std::snprintf(buf, sizeof buf, "%c%08X", codeLetter_, static_cast<unsigned>(value));
    std::string s = buf;
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<int> ValuePidData::yearsOf(int64_t value) const
{
    checkValue(value);
    return {0};
}

std::vector<std::string> ValuePidData::modelsOf(int64_t value) const
{
    checkValue(value);
    return {"ALL"};
}

int64_t ValuePidData::indexOfCode(const std::string& code) const
{
    uint64_t v = 0;
    // At most the first 16 characters are read. A value above maxValue_ gives -1, like unreadable
    // text.
    if (!scanHex(code.substr(0, 16), v) || v > maxValue_)
        return -1;
    return int64_t(v);
}

std::vector<ChooserEntry> ValuePidData::chooserEntries() const
{
    return {};
}

std::vector<int64_t> ValuePidData::selectedIndexes(const ChooserChoice& choice) const
{
    uint64_t v = 0;
    // readTypedValue has already shown its own message on refusal, so an empty list is the only
    // signal here.
    if (!readTypedValue(choice.text, v))
        return {};
    return {int64_t(v)};
}

bool ValuePidData::valueOfDeviceCode(const std::string& deviceCode, uint64_t& value) const
{
    // A letter and up to 8 hexadecimal digits ("%c%08llx").
    if (deviceCode.size() < 2)
        return false;
    uint64_t v = 0;
    // Skips the letter and reads up to 8 digits: "R000007FF" gives 0x7FF, but only if that lies
    // within maxValue_.
    if (!scanHex(deviceCode.substr(1, 8), v) || v > maxValue_)
        return false;
    value = v;
    return true;
}

std::string ValuePidData::identifierText(uint64_t value)
{
    char buf[32];
    // 0x7FF gives "7ff", while 0x800 gives "00000800", the 29-bit form.
    std::snprintf(buf, sizeof buf, value < 0x800 ? "%03llx" : "%08llx", static_cast<unsigned long long>(value));
    return buf;
}

bool ValuePidData::readTypedIdentifier(const std::string& text, const char* what, uint64_t& value) const
{
    uint64_t v = 0;
    // The whole text must parse, so trailing characters are refused here rather than ignored.
    if (!parseWholeHex(text, v)) {
        dialogs().Message("Could not interpret: " + text, "Message");
        return false;
    }
    if (v > maxValue_) {
        char range[64];
        // The limit is shown in upper-case hex. For what "Identifier" and a maximum of 0x7FF, the
        // message reads "Identifier must lie between 0 and 7FF: 900".
        std::snprintf(range, sizeof range, " must lie between 0 and %llX: ", static_cast<unsigned long long>(maxValue_));
        dialogs().Message(std::string(what) + range + text, "Message");
        return false;
    }
    value = v;
    return true;
}

} // namespace qalvo
