#pragma once
// Value decoders: each turns the data bytes of one message into the text of
// one value. A decoder is built once from a record's byte positions, mask and
// decode spec (makeDecodeFromSpec) and is then applied to any number of
// messages; it never changes after construction.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qalvo {

// The raw decoder: every data byte as two upper-case hexadecimal digits.
class Decode {
public:
    Decode() = default;
    virtual ~Decode();
    Decode(const Decode&) = delete;
    Decode& operator=(const Decode&) = delete;

    // Reads only data[0] .. data[length - 1]; bad input gives a result text
    // ("Insufficient Data", the range texts), never an exception.
    virtual std::string decode(const uint8_t* data, unsigned length) const;
    // Appends what decode gives; a decoder that can make its text in place
    // does so without a string of its own.
    virtual void appendTo(std::string& out, const uint8_t* data, unsigned length) const;
    // A decoder whose text is a function of one field of the data tells the
    // field's width in bits (0: its text depends on more), reads the field
    // (false when the data is too short for it, where the text says so) and
    // makes the text of a value of it, so that a caller may keep the texts
    // of a narrow field's values.
    virtual unsigned fieldWidth() const;
    virtual bool fieldValue(const uint8_t* data, unsigned length, uint64_t& value) const;
    virtual void appendFieldText(std::string& out, uint64_t value) const;
    // Where the field lies within the first eight bytes: for data of eight
    // bytes or more it is (those bytes read as one word, big-endian or
    // little-endian, AND mask) >> shift. False where it lies otherwise.
    virtual bool fieldInWord(uint64_t& mask, unsigned& shift, bool& bigEndian) const;
    // True only for the raw decoder, so that callers can leave raw columns out.
    virtual bool isRaw() const;

    // Convenience for callers that hold the bytes in a string or vector.
    std::string decode(const std::vector<uint8_t>& data) const;
};

// Base of the decoders that select a value from positions, mask and shift.
class FieldDecode : public Decode {
public:
    FieldDecode(std::vector<int32_t> positions, uint64_t mask, int shift);
    ~FieldDecode() override;

    bool isRaw() const override;
    using Decode::decode;
    const std::vector<int32_t>& positions() const { return positions_; }
    uint64_t mask() const { return mask_; }
    int shift() const { return shift_; }

    static const char* const kInsufficientData;

protected:
    // (bytes at the positions, most significant first, last eight kept) AND
    // mask, shifted right. False when a position lies outside the message.
    bool selectValue(const uint8_t* data, unsigned length, uint64_t& value) const;
    // The three texts for a value that no range holds.
    static std::string outOfRangeText(uint64_t value);

    std::vector<int32_t> positions_;
    uint64_t mask_;
    int shift_;
};

// Number of trailing zero bits of a mask; 0 for a zero mask (nothing to shift).
int trailingZeroBits(uint64_t mask);
// Width in bits of the field a mask selects, once shifted down (highest set
// bit + 1 of mask >> shift); 0 for a zero mask.
int fieldBits(uint64_t mask, int shift);

// "%f" of x (locale-independent), then cut (never rounded again) to
// `decimals` digits after the point; a negative count zeroes that many digits
// before the point, but never more than the integer part has.
std::string formatDecimals(double x, int decimals);

// Builds the decoder for a decode spec; the caller owns it. A spec outside the
// grammar (unknown letter, empty, malformed) gives a decoder and never fails.
std::unique_ptr<Decode> makeDecodeFromSpec(const std::vector<int32_t>& positions, uint64_t mask,
                                           const std::string& spec);

} // namespace qalvo
