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

#include <utility>

namespace qalvo {

class CanSignalDecode : public FieldDecode {
public:
    // With `withTable` the signal's value table names the raw values it
    // lists; every other raw value shows its physical value.
    CanSignalDecode(const CanDbSignalLayout& layout, const CanDbSignal& signal, bool withTable);
    ~CanSignalDecode() override;
    std::string decode(const uint8_t* data, unsigned length) const override;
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
    bool raw(const uint8_t* data, unsigned length, double& x, float& single) const;

    bool isSigned_;
    uint8_t valueType_;
    bool plain_;  // factor 1 and offset 0: an integer shows exactly, a float as stored
    double factor_, offset_;
    int decimals_;
    std::vector<std::pair<uint64_t, std::string>> table_;  // by raw value; the first of equals first
};

} // namespace qalvo
