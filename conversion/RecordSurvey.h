#pragma once
// The first pass over a recorded file, read in chunks at once. Every chunk
// but the first begins where records plausibly follow each other, and notes
// in file order every configuration and info record whole and, of the other
// records, the first of each kind (type and identifier) since its start or
// its last configuration record, with how many of that kind came until the
// next configuration record or its end: all the first pass makes of them.
// A chunk reads on until it ends exactly where a later chunk begins; the
// chain of such chunks from the first is the file as one pass reads it, so
// chunks that began in the wrong place are left out. Where the file switches
// to bit-packed data early on, the chunks after the first begin at guessed
// bits in the packed data, and a chunk ends where the one before decoded a
// code from exactly the bit it began at and then met its first record.
// Where the switch comes later, the chunk that meets it reads on to the end
// of the file.
#include "conversion/ColumnIndex.h"
#include "conversion/DataRecord.h"
#include "conversion/PackedReader.h"
#include "conversion/RecordScanner.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qalvo {

class RecordSurvey {
public:
    struct Note {
        uint8_t type;
        uint64_t identifier;
        uint64_t count;           // records of the kind (not for whole records)
        bool whole;
        DataRecord record;        // a whole record; its data in `data`
        std::vector<uint8_t> data;
    };
    struct Chunk {
        // Where it begins. A chunk in bit-packed data begins at a guessed
        // place, its positions counted from `origin`, the reader's state
        // where it began decoding; `offset` is that place's position in the
        // file's data once the chunk before met it.
        RecordScanner::Resume begin;
        bool packed = false;
        PackedReader::Mark origin;
        uint64_t offset = 0;
        std::vector<Note> notes;
        uint64_t records = 0;
        // Places where a later pass may begin, their times from the start of the chunk.
        std::vector<RecordScanner::Resume> places;
        uint64_t total = 0;         // the time at its end, from its start
        int readError = 0;
        bool damaged = false;       // it skipped damage
        size_t next = SIZE_MAX;     // the chunk it ended where, else SIZE_MAX (the file's end)
        RecordScanner::Resume exit; // where it ended so
        uint64_t nextOffset = 0;    // where, in its positions, the next chunk's `origin` is
        uint64_t unreadTail = 0;    // as RecordScanner::unreadTail, where it read to the end
    };
    // Takes the records of a chunk as it reads them; false stops the reading.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual bool take(const DataRecord& record) = 0;
    };

    // Reads the file in `chunks` chunks on as many threads, noting places
    // every `placeBytes` bytes. `tick` is told the bytes read so far now and
    // then, on the caller's thread; its false stops the reading (false).
    // With `from`, the file is read from that place on (as a pass from the
    // start reads on there), the first chunk beginning there.
    bool read(const std::string& path, uint64_t size, unsigned chunks, uint64_t placeBytes,
              const std::function<bool(uint64_t)>& tick, const RecordScanner::Resume* from = nullptr);
    // The chain of chunks from the first, in file order, their offsets set.
    std::vector<const Chunk*> chain();

    // Where a large file switches to bit-packed data early on (as the
    // logger does after its configuration): the file's offset; 0 for none.
    static uint64_t packedFrom(const std::string& path);

    // Reading chunk by chunk, at the caller's pace: chunks of about
    // `chunkBytes` of the packed data that begins at `packed`, the first from
    // the file's start; each but the first begins where it is guessed when a
    // chunk first needs it.
    void plan(const std::string& path, uint64_t size, uint64_t packed, uint64_t chunkBytes);
    static constexpr uint64_t kFirstChunk = 256 << 10;
    size_t planned() const { return chunks_.size(); }
    // Reads planned chunk i as read() does, handing `sink` its records;
    // different chunks may be read at once on different threads.
    const Chunk& readPlanned(const std::string& path, size_t i, uint64_t placeBytes, Sink& sink);
    // Every chunk being read stops soon.
    void stop() { stop_ = true; }
    // Bytes read so far.
    uint64_t bytesRead() const { return bytes_.load(); }

private:
    // Whether planned chunk i begins anywhere: its guess found records.
    bool begins(size_t i);
    // Where the chunks begin: the first at the file's start or at `from`,
    // the others where records follow each other from an even share of the
    // rest (or of its packed data) on.
    void placeChunks(const std::string& path, uint64_t size, unsigned chunks, const RecordScanner::Resume* from);
    // A chunk in the bit-packed data from about `offset` on; false for none.
    static bool guessPacked(const std::string& path, uint64_t offset, Chunk& chunk);
    // Reads chunk i; unless `link`, to the end of the file.
    void readChunk(const std::string& path, size_t i, uint64_t placeBytes, bool link, Sink* sink = nullptr);
    // After a record of chunk i that ends at `at`, in packed data: whether
    // its reader met chunk `next` there (chunk.next and exit set); chunks
    // that began amiss are passed by, `next` and the reader's watch moved on.
    bool meetPacked(Chunk& chunk, size_t& next, PackedReader& reader, const RecordScanner& scanner, uint64_t at);
    // Whether chunk i can be met (a planned one is guessed now if it was not).
    bool usable(size_t i) { return !planned_ || begins(i); }
    // The chain's links into chunks in bit-packed data that skipped damage
    // are not taken: such a chunk's look-ahead was not a whole pass's, and
    // what it made of the damage may differ. The file is read from there
    // to its end instead, in one piece.
    void mendChain(const std::string& path, uint64_t placeBytes);

    std::vector<Chunk> chunks_;
    // Planned chunks: where each is guessed from, once.
    bool planned_ = false;
    std::string plannedPath_;
    std::vector<uint64_t> guessAt_;
    std::unique_ptr<std::once_flag[]> guessed_;
    std::atomic<uint64_t> bytes_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> others_{false};  // chunks after the first may stop
};

} // namespace qalvo
