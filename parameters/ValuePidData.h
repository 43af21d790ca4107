#pragma once
// Tables whose record index is the value itself (raw CAN identifiers, the OBD
// address settings, the minimum sampling times). They have no records: every
// value from 0 to maxValue is an index, so the value range is never listed
// and a typed value is checked here before it becomes an index.
#include "parameters/PidData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

class ValuePidData : public PidData {
public:
    ValuePidData(char codeLetter, uint64_t maxValue);
    ~ValuePidData() override;

    char codeLetter() const { return codeLetter_; }
    uint64_t maxValue() const { return maxValue_; }

    // Nothing to list: the index range is the value range.
    std::vector<int64_t> indexes() const override;
    int64_t recordCount() const override;
    // "%c%08llX" of the letter and the value; std::out_of_range outside the range.
    std::string deviceCode(int64_t value) const override;
    std::string displayNameUnits(int64_t value) const override;
    std::unique_ptr<Decode> makeDecoder(int64_t value) const override;
    std::string deviceCodeFor(int mode, int value) const override;
    std::vector<int> yearsOf(int64_t value) const override;
    std::vector<std::string> modelsOf(int64_t value) const override;
    // The code read as 16 hexadecimal digits; -1 outside the range.
    int64_t indexOfCode(const std::string& code) const override;
    std::vector<ChooserEntry> chooserEntries() const override;
    // The value typed into the chooser (choice.text); an unreadable or
    // out-of-range text is refused with one message and gives an empty list.
    std::vector<int64_t> selectedIndexes(const ChooserChoice& choice) const override;

    // The typed text as a value; false (after one message) when refused.
    virtual bool readTypedValue(const std::string& text, uint64_t& value) const = 0;

    // The value a device code of this table names (letter and 8 hexadecimal
    // digits); false when it does not read or lies outside the range.
    bool valueOfDeviceCode(const std::string& deviceCode, uint64_t& value) const;

protected:
    bool inRange(int64_t value) const { return value >= 0 && uint64_t(value) <= maxValue_; }
    // std::out_of_range for a value outside the range.
    void checkValue(int64_t value) const;
    // Lower-case hexadecimal, 3 digits below 0x800, else 8 (the 11-bit and
    // 29-bit identifier forms).
    static std::string identifierText(uint64_t value);
    // A typed hexadecimal identifier: the whole text must be one number in the
    // range; refusals are reported as "what" in the message.
    bool readTypedIdentifier(const std::string& text, const char* what, uint64_t& value) const;

    char codeLetter_;
    uint64_t maxValue_;
};

} // namespace qalvo
