#include "conversion/PackedReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qalvo {

namespace {

// Output bytes of the 4-bit codes 01xx and 10xx, by the code's bits.
constexpr uint8_t kCodeBytes[16] = {0, 0, 0, 0, 0x80, 0x08, 0xE0, 0x02, 0x01, 0x03, 0xFE, 0xFF, 0, 0, 0, 0};

} // namespace

PackedReader::PackedReader()
    // Room for a full take-back in front of a full block.
    : buffer_(kMaxTakeBack + kBlockSize + 1)
{
}

void PackedReader::reset()
{
    count_ = 0;
    position_ = 0;
    bitOffset_ = 0;
    packed_ = false;
    ended_ = false;
    delivered_ = 0;
    rawFrom_ = 0;
    fileBytes_ = 0;
    watch_ = Watch::None;
}

void PackedReader::watch(const Mark& mark)
{
    watch_ = Watch::Waiting;
    watchBit_ = mark.fileByte * 8 + mark.bit;
    watchedAt_ = 0;
    if (bitAt(position_, bitOffset_) > watchBit_)
        watch_ = Watch::Missed;
}

void PackedReader::checkWatch(uint64_t bit, uint64_t delivered)
{
    if (bit == watchBit_)
        watch_ = Watch::Met, watchedAt_ = delivered;
    else if (bit > watchBit_)
        watch_ = Watch::Missed;
}

void PackedReader::resetAt(uint64_t offset)
{
    reset();
    delivered_ = offset;
    fileBytes_ = offset;
}

void PackedReader::resumeAt(const Mark& mark, uint64_t delivered, std::FILE* file)
{
    resetAt(mark.fileByte);
    delivered_ = delivered;
    packed_ = mark.packed;
    rawFrom_ = mark.rawFrom;
    if (mark.bit == 0)
        return;
    // Part of the first byte is read already: the buffer holds it from the start.
    refill(file);
    bitOffset_ = count_ > 0 ? mark.bit : 0;
}

bool PackedReader::refill(std::FILE* file)
{
    // The unread rest (at most a partly read byte) stays in front: bits that
    // a failed read could not use belong to whatever comes next.
    const size_t rest = count_ - position_;
    std::memmove(buffer_.data(), buffer_.data() + position_, rest);
    position_ = 0;
    const size_t got = file ? std::fread(buffer_.data() + rest, 1, kBlockSize, file) : 0;
    fileBytes_ += got;
    count_ = rest + got;
    return count_ > rest;
}

bool PackedReader::takeBits(unsigned n, unsigned& value, std::FILE* file)
{
    value = 0;
    if ((count_ - position_) * 8 - bitOffset_ < n && (!refill(file) || (count_ - position_) * 8 - bitOffset_ < n))
        return false;  // nothing consumed
    while (n > 0) {
        const unsigned avail = 8 - bitOffset_;
        const unsigned take = std::min(n, avail);
        const unsigned chunk = (buffer_[position_] >> (avail - take)) & ((1u << take) - 1);
        value = (value << take) | chunk;
        bitOffset_ += take;
        n -= take;
        if (bitOffset_ == 8) {
            bitOffset_ = 0;
            ++position_;
        }
    }
    return true;
}

int PackedReader::readSymbol(std::FILE* file)
{
    unsigned v = 0;
    return takeBits(2, v, file) ? static_cast<int>(v) : kExhausted;
}

uint8_t PackedReader::readByte(std::FILE* file)
{
    unsigned v = 0;
    return takeBits(8, v, file) ? static_cast<uint8_t>(v) : 0;
}

size_t PackedReader::readRaw(uint8_t* destination, size_t count, std::FILE* file)
{
    size_t n = 0;
    if (bitOffset_ != 0) {
        // Back to raw in the middle of a byte: every byte straddles two.
        unsigned v = 0;
        while (n < count && takeBits(8, v, file))
            destination[n++] = static_cast<uint8_t>(v);
        return n;
    }
    const size_t buffered = std::min(count, count_ - position_);
    std::memcpy(destination, buffer_.data() + position_, buffered);
    position_ += buffered;
    n = buffered;
    if (n < count && file) {
        const size_t got = std::fread(destination + n, 1, count - n, file);
        fileBytes_ += got;
        n += got;
    }
    return n;
}

size_t PackedReader::decodeBuffered(uint8_t* destination, size_t n, size_t count)
{
    const uint8_t* b = buffer_.data();
    size_t position = position_;
    unsigned bit = bitOffset_;
    // One code from the top of `window` into destination[n], the long ones
    // (most bytes of recorded data) first. False (nothing written, nothing
    // consumed) at the end-of-data and back-to-raw codes.
    auto code = [&](uint64_t& window, unsigned& used) {
        const unsigned symbol = unsigned(window >> 62);
        if (symbol == 3) {
            const uint8_t value = uint8_t(window >> 54);
            if (uint8_t(value + 1) < 2)
                return false;
            destination[n++] = value;
            window <<= 10;
            used += 10;
        } else if (symbol == 0) {
            destination[n++] = 0x00;
            window <<= 2;
            used += 2;
        } else {
            destination[n++] = kCodeBytes[window >> 60];
            window <<= 4;
            used += 4;
        }
        return true;
    };
    // A code that `code` refused: consumed, and the stream ends or turns raw.
    auto stop = [&](uint64_t window, unsigned& used) {
        if (uint8_t(window >> 54) == 0x00)
            ended_ = true;
        else
            packed_ = false, rawFrom_ = delivered_ + n;
        used += 10;
    };
    bool stopped = false;
    for (;;) {
        // Five codes from each 64-bit window, which holds at least 57 bits
        // from the current bit and codes of at most 10: no count of the bits
        // left between them. Not across a watched bit.
        while (n + 5 <= count && count_ - position >= 8 &&
               (watch_ != Watch::Waiting || bitAt(position, bit) + 64 <= watchBit_)) {
            uint64_t window;
            std::memcpy(&window, b + position, 8);
            window = __builtin_bswap64(window) << bit;
            unsigned used = 0;
            if (!(code(window, used) && code(window, used) && code(window, used) && code(window, used) &&
                  code(window, used))) {
                stop(window, used);
                stopped = true;
            }
            bit += used;
            position += bit >> 3;
            bit &= 7;
            if (stopped)
                break;
        }
        // Else one code, from a window of what is left, while it surely
        // holds a whole code: near `count`, the buffer's end or the watched bit.
        if (stopped || n >= count || (count_ - position) * 8 - bit < 10)
            break;
        if (watch_ == Watch::Waiting)
            checkWatch(bitAt(position, bit), delivered_ + n);
        uint64_t window = 0;
        const size_t left = std::min<size_t>(8, count_ - position);
        for (size_t i = 0; i < left; ++i)
            window |= uint64_t(b[position + i]) << (56 - 8 * i);
        window <<= bit;
        unsigned used = 0;
        if (!code(window, used)) {
            stop(window, used);
            stopped = true;
        }
        bit += used;
        position += bit >> 3;
        bit &= 7;
    }
    position_ = position;
    bitOffset_ = bit;
    return n;
}

size_t PackedReader::read(uint8_t* destination, size_t count, std::FILE* file)
{
    size_t n = 0;
    while (n < count && !ended_) {
        if (!packed_) {
            n += readRaw(destination + n, count - n, file);
            break;
        }
        n = decodeBuffered(destination, n, count);
        if (n == count || ended_ || !packed_)
            continue;
        if (watch_ == Watch::Waiting)
            checkWatch(bitAt(position_, bitOffset_), delivered_ + n);
        const int s = readSymbol(file);
        if (s == kExhausted)
            break;
        if (s == 0) {
            destination[n++] = 0x00;
        } else if (s < 3) {
            const int s2 = readSymbol(file);
            if (s2 == kExhausted)
                break;
            destination[n++] = kCodeBytes[s * 4 + s2];
        } else {
            unsigned v = 0;
            if (!takeBits(8, v, file))
                break;  // the file ends inside the code: that is no end mark
            if (v == 0x00) {
                ended_ = true;
                break;
            }
            if (v == 0xFF) {
                packed_ = false;
                rawFrom_ = delivered_ + n;
                continue;
            }
            destination[n++] = static_cast<uint8_t>(v);
        }
    }
    delivered_ += n;
    return n;
}

uint64_t PackedReader::bytesAfterEnd(std::FILE* file, bool& anyData)
{
    anyData = false;
    if (!ended_)
        return 0;
    // The rest of the byte that holds the mark is padding.
    uint64_t n = 0;
    for (size_t i = position_ + (bitOffset_ != 0 ? 1 : 0); i < count_; ++i, ++n)
        anyData = anyData || buffer_[i] != 0;
    uint8_t block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        n += got;
        fileBytes_ += got;
        for (size_t i = 0; i < got; ++i)
            anyData = anyData || block[i] != 0;
    }
    return n;
}

size_t PackedReader::beginPacked(uint8_t* ring, size_t ringSize, uint64_t from, uint64_t to, std::FILE* file,
                                 uint64_t upTo)
{
    const size_t back = static_cast<size_t>(std::min<uint64_t>(to > from ? to - from : 0, std::min(ringSize, kMaxTakeBack)));
    from = to - back;

    // The taken-back bytes go in front of what the buffer still holds, so
    // that the bit stream continues through them into the unread rest.
    const size_t rest = count_ - position_;
    if (back + rest > buffer_.size())  // cannot happen: raw bytes come out of the buffer
        return 0;
    std::memmove(buffer_.data() + back, buffer_.data() + position_, rest);
    const unsigned b = bitOffset_;
    auto ringAt = [&](size_t i) { return ring[(from + i) % ringSize]; };
    if (b == 0) {
        for (size_t i = 0; i < back; ++i)
            buffer_[i] = ringAt(i);
    } else if (back > 0) {
        // The unread bits start b bits into their byte: shift the taken-back
        // bytes by b bits so that both keep their alignment.
        const uint8_t partial = buffer_[back];
        buffer_[0] = static_cast<uint8_t>(ringAt(0) >> b);
        for (size_t i = 1; i < back; ++i)
            buffer_[i] = static_cast<uint8_t>((ringAt(i - 1) << (8 - b)) | (ringAt(i) >> b));
        buffer_[back] = static_cast<uint8_t>((ringAt(back - 1) << (8 - b)) | (partial & ((1u << (8 - b)) - 1)));
    }
    count_ = back + rest;
    position_ = 0;
    packed_ = true;
    ended_ = false;
    delivered_ -= back;
    rawFrom_ = std::numeric_limits<uint64_t>::max();

    const size_t decode = upTo > from ? size_t(std::min<uint64_t>(back, upTo - from)) : 0;
    size_t written = 0;
    while (written < decode) {
        const size_t index = static_cast<size_t>((from + written) % ringSize);
        const size_t ask = std::min(decode - written, ringSize - index);
        const size_t got = read(ring + index, ask, file);
        written += got;
        if (got < ask)
            break;
    }
    return written;
}

} // namespace qalvo
