#pragma once
// Builds recorded-file byte streams record by record, raw or bit-packed, as
// the logger writes them to its card: the simulator's recordings and the
// tests' hand-made fixtures. Widths come from this writer's own table, not
// from the reader's.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qalvo::sim {

using Bytes = std::vector<uint8_t>;

class RecordWriter {
public:
    // The time field of a step: 2 bytes (bit 15 set) below 0x7FFF, else 4.
    static Bytes timeField(uint32_t step)
    {
        if (step < 0x7FFF)
            return {uint8_t(0x80 | (step >> 8)), uint8_t(step)};
        if (step > 0x7FFFFFFF)
            throw std::invalid_argument("time step above 31 bits");
        return {uint8_t(step >> 24), uint8_t(step >> 16), uint8_t(step >> 8), uint8_t(step)};
    }

    static unsigned lengthWidth(uint8_t type)
    {
        return type == 0x02 || type == 0x05 || type == 0xFF ? 2 : 1;
    }
    static unsigned identifierWidth(uint8_t type)
    {
        switch (type) {
        case 0x02: return 0;
        case 0xE0: case 0xE2: case 0xE4: return 2;
        case 0xE1: case 0xE3: case 0xE5: case 0xFF: return 4;
        default: return 1;
        }
    }

    // A whole record with the time field of `step`.
    RecordWriter& record(uint8_t type, uint32_t step, uint64_t identifier, const Bytes& data)
    {
        return recordWithTime(type, timeField(step), identifier, data);
    }
    RecordWriter& recordWithTime(uint8_t type, const Bytes& time, uint64_t identifier, const Bytes& data)
    {
        Bytes b{type};
        b.insert(b.end(), time.begin(), time.end());
        appendNumber(b, data.size(), lengthWidth(type));
        appendNumber(b, identifier, identifierWidth(type));
        b.insert(b.end(), data.begin(), data.end());
        return bytes(b);
    }
    RecordWriter& text(uint8_t type, uint32_t step, uint64_t identifier, const std::string& s)
    {
        return record(type, step, identifier, Bytes(s.begin(), s.end()));
    }
    RecordWriter& zeros(size_t n) { return bytes(Bytes(n, 0)); }

    // Any bytes, in the current mode.
    RecordWriter& bytes(const Bytes& b)
    {
        for (uint8_t v : b)
            put(v);
        return *this;
    }

    // The info record that switches the rest of the stream to packed.
    RecordWriter& switchToPacked(uint32_t step = 0)
    {
        record(0x05, step, 6, {1});
        packed_ = true;
        return *this;
    }
    // The code 11 11111111: the following bytes are plain again, from this bit on.
    RecordWriter& backToRaw()
    {
        bits(3, 2);
        bits(0xFF, 8);
        packed_ = false;
        return *this;
    }
    // The code 11 00000000.
    RecordWriter& endOfData()
    {
        bits(3, 2);
        bits(0, 8);
        return *this;
    }
    bool packed() const { return packed_; }
    size_t bitCount() const { return bitCount_; }

    // The stream so far; a last partial byte is filled with zero bits.
    Bytes result() const { return out_; }
    std::string str() const { return std::string(out_.begin(), out_.end()); }

private:
    static void appendNumber(Bytes& b, uint64_t v, unsigned width)
    {
        for (unsigned i = width; i-- > 0;)
            b.push_back(uint8_t(v >> (8 * i)));
    }

    void put(uint8_t v)
    {
        if (!packed_) {
            bits(v, 8);
            return;
        }
        static const uint8_t shortCodes[8] = {0x80, 0x08, 0xE0, 0x02, 0x01, 0x03, 0xFE, 0xFF};
        if (v == 0) {
            bits(0, 2);
            return;
        }
        for (unsigned i = 0; i < 8; ++i) {
            if (shortCodes[i] == v) {
                bits(1 + i / 4, 2);
                bits(i % 4, 2);
                return;
            }
        }
        bits(3, 2);
        bits(v, 8);
    }

    void bits(unsigned value, unsigned n)
    {
        while (n-- > 0) {
            if (bitCount_ % 8 == 0)
                out_.push_back(0);
            if ((value >> n) & 1)
                out_.back() |= uint8_t(0x80 >> (bitCount_ % 8));
            ++bitCount_;
        }
    }

    Bytes out_;
    size_t bitCount_ = 0;
    bool packed_ = false;
};

} // namespace qalvo::sim
