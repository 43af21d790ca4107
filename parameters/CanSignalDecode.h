#pragma once
// The value of one CAN database signal: an integer of up to 64 bits, signed
// or not, or an IEEE single or double, times the signal's factor plus its
// offset, or the text its value table gives the raw value. Everything that
// depends only on the signal (decimals, the power of ten, the table's order)
// is worked out when the decoder is made, so that a value costs a read of
// its bits and one number's text.
#include "parameters/CanDatabase.h"
#include "parameters/CanDbSignalLayout.h"
#include "parameters/Decode.h"

#include <cstring>
#include <utility>

namespace qalvo {

class CanSignalDecode : public FieldDecode {
public:
    // With `withTable` the signal's value table names the raw values it
    // lists; every other raw value shows its physical value.
    CanSignalDecode(const CanDbSignalLayout& layout, const CanDbSignal& signal, bool withTable);
    ~CanSignalDecode() override;
    std::string decode(const uint8_t* data, unsigned length) const override;
    void appendTo(std::string& out, const uint8_t* data, unsigned length) const override;
    unsigned fieldWidth() const override { return fieldWidth_; }
    bool fieldValue(const uint8_t* data, unsigned length, uint64_t& value) const override
    {
        return bitsOf(data, length, value);
    }
    void appendFieldText(std::string& out, uint64_t value) const override;
    bool fieldInWord(uint64_t& mask, unsigned& shift, bool& bigEndian) const override
    {
        mask = wordMask_;
        shift = unsigned(wordShift_);
        bigEndian = bigEndianWord_;
        return wordMask_ != 0;
    }
    using Decode::decode;

    // The scaled value in double precision; false when the data is too short.
    bool value(const uint8_t* data, unsigned length, double& x) const;
    // The value table's text for the raw value in the data; null when the
    // table has none for it (or the data is too short).
    const std::string* tableText(const uint8_t* data, unsigned length) const;
    // Decimals shown of a scaled integer; -1 for a float, shown in full.
    int decimals() const { return decimals_; }

    // Decimals that show both numbers exactly, at most 9: the digits after
    // the point of the shortest text that reads back as each.
    static int DecimalsOf(double factor, double offset);
    // A double rounded to `decimals` places (0 to 9), whatever the locale.
    static std::string Rounded(double x, int decimals);
    // The shortest text that reads back as the same number; "nan", "inf",
    // "-inf" for the others.
    static std::string Shortest(double x);
    static std::string Shortest(float x);

private:
    // The signal's bits; false when the data is too short.
    bool bitsOf(const uint8_t* data, unsigned length, uint64_t& bits) const
    {
        if (length >= 8 && wordMask_ != 0) {
            // A whole frame: one word read gives the bytes at their places.
            uint64_t word;
            std::memcpy(&word, data, sizeof word);
            if (bigEndianWord_)
                word = __builtin_bswap64(word);
            bits = (word & wordMask_) >> wordShift_;
            return true;
        }
        return selectValue(data, length, bits);
    }
    bool raw(const uint8_t* data, unsigned length, double& x, float& single) const;
    // The field's bits as a two's complement number of the field's width.
    int64_t signedValue(uint64_t bits) const
    {
        if (signedShift_ == 64)
            return 0;  // no bits
        return static_cast<int64_t>(bits << signedShift_) >> signedShift_;
    }
    // The number the signal's bits show, as text into `text` (room for a
    // fixed double with all its digits); its end.
    char* numberText(uint64_t bits, char* text) const;
    // The value table's text for the bits; null when it has none.
    const std::string* textOf(uint64_t bits) const;

    bool isSigned_;
    uint8_t valueType_;
    bool plain_;  // factor 1 and offset 0: an integer shows exactly, a float as stored
    double factor_, offset_;
    int decimals_;
    std::vector<std::pair<uint64_t, std::string>> table_;  // by raw value; the first of equals first
    // Where the bytes at the positions lie in the first eight read as one
    // word (big- or little-endian): the field is (word & mask) >> shift. A
    // zero mask: positions that do not lie so.
    unsigned fieldWidth_ = 0;
    int signedShift_ = 64;  // 64 less the field's width
    uint64_t wordMask_ = 0;
    int wordShift_ = 0;
    bool bigEndianWord_ = true;
};

} // namespace qalvo
