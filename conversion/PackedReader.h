#pragma once
// Undoes the bit-packed encoding that a recorded file may switch to part-way
// through. In raw mode it passes the file's bytes on; in packed mode it reads
// the file as a stream of codes, most significant bit first:
//   00 -> 0x00; 01xx -> 0x80 0x08 0xE0 0x02; 10xx -> 0x01 0x03 0xFE 0xFF;
//   11 + 8 bits v -> v, where v 0x00 ends the stream and v 0xFF returns to
//   raw bytes taken from the bit position where that code ended.
// One reader serves one conversion; reset it before every pass.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace qalvo {

class PackedReader {
public:
    static constexpr size_t kBlockSize = 50000;
    // At most this many delivered bytes can be handed back to beginPacked.
    static constexpr size_t kMaxTakeBack = 100000;
    static constexpr int kExhausted = 5;

    // Where a reader stands between two bytes it delivered: what another
    // reader needs to go on from there.
    struct Mark {
        uint64_t fileByte = 0;  // the file's byte that holds the next bit
        unsigned bit = 0;       // bits of it read already
        bool packed = false;
        uint64_t rawFrom = 0;   // as rawFrom()
        bool operator==(const Mark& o) const
        {
            return fileByte == o.fileByte && bit == o.bit && packed == o.packed && rawFrom == o.rawFrom;
        }
    };

    PackedReader();

    // Back to raw mode with an empty buffer.
    void reset();
    // The same for a file read from `offset` on, all of it raw before there.
    void resetAt(uint64_t offset);
    // Goes on from `mark`, `delivered` bytes having come before it; `file`
    // stands at mark.fileByte.
    void resumeAt(const Mark& mark, uint64_t delivered, std::FILE* file);
    // Where this reader stands now; not after the end-of-data code.
    Mark mark() const { return {fileBytes_ - (count_ - position_), bitOffset_, packed_, rawFrom_}; }
    // The next 2 bits (0 to 3), or kExhausted when the file has no more.
    int readSymbol(std::FILE* file);
    // The next 8 bits from the current bit position; 0 when the file has no more.
    uint8_t readByte(std::FILE* file);
    // Up to `count` decoded bytes into `destination`; fewer means the stream ended.
    size_t read(uint8_t* destination, size_t count, std::FILE* file);
    // Switches to packed mode. The bytes at ring positions [from, to) (index
    // = position modulo ringSize) are the last ones this reader delivered, in
    // raw mode; they are taken back as the start of the bit stream and
    // replaced by up to to - from decoded bytes, or up to `upTo` when it
    // comes before `to` (the ring from there on is the caller's to fill).
    // Returns how many it wrote: fewer than asked means the stream ended.
    size_t beginPacked(uint8_t* ring, size_t ringSize, uint64_t from, uint64_t to, std::FILE* file,
                       uint64_t upTo = UINT64_MAX);

    bool packed() const { return packed_; }
    // Watches for the bit where `mark` stands (a reader's state in packed
    // data): whether a code decoded from here on begins exactly there, and
    // where the bytes delivered reach then.
    enum class Watch { None, Waiting, Met, Missed };
    void watch(const Mark& mark);
    Watch watched() const { return watch_; }
    uint64_t watchedAt() const { return watchedAt_; }
    // After the stream's end mark: how many bytes of the file follow it
    // (reading the rest of the file), and whether any of them is not zero.
    // 0 when the stream has not ended with its mark.
    uint64_t bytesAfterEnd(std::FILE* file, bool& anyData);
    // Bytes delivered since the reset, less those taken back.
    uint64_t delivered() const { return delivered_; }
    // The delivered position from which bytes came in raw mode; the largest
    // value while the stream is packed.
    uint64_t rawFrom() const { return rawFrom_; }
    // Bytes read from the file since the reset.
    uint64_t fileBytes() const { return fileBytes_; }

private:
    bool refill(std::FILE* file);
    bool takeBits(unsigned n, unsigned& value, std::FILE* file);
    size_t readRaw(uint8_t* destination, size_t count, std::FILE* file);
    // Decodes into destination[n] on what the buffer holds, without reading
    // the file, while a whole code surely lies in it; stops at count and at
    // the end-of-data and back-to-raw codes. Returns the new n.
    size_t decodeBuffered(uint8_t* destination, size_t n, size_t count);
    // The file's bit where buffer_[position] bit `bit` lies.
    uint64_t bitAt(size_t position, unsigned bit) const { return (fileBytes_ - count_ + position) * 8 + bit; }
    // Settles the watch when a code begins at `bit`, `delivered` bytes delivered before it.
    void checkWatch(uint64_t bit, uint64_t delivered);

    std::vector<uint8_t> buffer_;  // raw file bytes not yet consumed
    size_t count_ = 0;
    size_t position_ = 0;
    unsigned bitOffset_ = 0;  // bits consumed of buffer_[position_]
    bool packed_ = false;
    bool ended_ = false;  // the end-of-data code came
    uint64_t delivered_ = 0;
    uint64_t rawFrom_ = 0;
    uint64_t fileBytes_ = 0;
    Watch watch_ = Watch::None;
    uint64_t watchBit_ = 0;
    uint64_t watchedAt_ = 0;
};

} // namespace qalvo
