#include "conversion/RecordSurvey.h"

#include "conversion/PackedReader.h"
#include "conversion/RecordScanner.h"
#include "conversion/RecordedDataFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qalvo {

namespace {

// The note of each kind met since a chunk's start or its last configuration
// record: a table by identifier for 11-bit frames, a ColumnIndex for the rest.
class Kinds {
public:
    Kinds() : direct_(3 * 2048, 0) {}

    // The number of the kind's note; -1 when the kind is new (and now noted as `note`).
    int64_t noteOf(uint8_t type, uint64_t identifier, uint32_t note)
    {
        if (isStandardFrame(type) && identifier <= 0x7FF) {
            uint32_t& slot = direct_[standardSlot(type, identifier)];
            if (slot != 0)
                return slot - 1;
            slot = note + 1;
            return -1;
        }
        if (const auto* found = others_.find(type, identifier))
            return found->front();
        others_.add(type, identifier, note);
        return -1;
    }
    void clear()
    {
        direct_.assign(direct_.size(), 0);
        others_.clear();
    }
    // Notes `r` in `notes`: whole where it is a configuration or info
    // record, else counted with its kind.
    void note(const DataRecord& r, std::vector<RecordSurvey::Note>& notes)
    {
        if (r.type == RecordedDataFile::kConfiguration || r.type == RecordedDataFile::kInfo) {
            notes.push_back({r.type, r.identifier, 1, true, r, std::vector<uint8_t>(r.data, r.data + r.length)});
            // After a configuration record every kind counts as new again.
            if (r.type == RecordedDataFile::kConfiguration)
                clear();
            return;
        }
        const int64_t seen = noteOf(r.type, r.identifier, uint32_t(notes.size()));
        if (seen < 0)
            notes.push_back({r.type, r.identifier, 1, false, DataRecord(), {}});
        else
            ++notes[size_t(seen)].count;
    }

private:
    std::vector<uint32_t> direct_;  // note + 1; 0: none
    ColumnIndex others_;
};

} // namespace

uint64_t RecordSurvey::packedFrom(const std::string& path)
{
    constexpr uint64_t kEarly = 1 << 20;
    PackedReader reader;
    RecordScanner scanner(reader);
    if (!scanner.open(path))
        return 0;
    DataRecord r;
    while (scanner.position() < kEarly && scanner.next(r))
        if (!scanner.allRaw())
            return scanner.position();  // every byte before it raw: the file's offset
    return 0;
}

bool RecordSurvey::guessPacked(const std::string& path, uint64_t offset, Chunk& chunk)
{
    // A few bytes decoded from a byte's first bit on: by then the decoding
    // has found the codes' own boundaries, in all likelihood.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    PackedReader reader;
    PackedReader::Mark guess;
    guess.fileByte = offset;
    guess.packed = true;
    guess.rawFrom = UINT64_MAX;
    uint8_t bytes[64];
    const bool read = ::fseeko(file, off_t(offset), SEEK_SET) == 0 &&
                      (reader.resumeAt(guess, 0, file), reader.read(bytes, sizeof bytes, file) == sizeof bytes);
    std::fclose(file);
    if (!read || !reader.packed())
        return false;
    chunk.packed = true;
    chunk.origin = reader.mark();
    RecordScanner scanner(reader);
    RecordScanner::Resume origin;
    origin.mark = chunk.origin;
    if (!scanner.openAt(path, origin) || !scanner.seekRecords())
        return false;
    // Where a few records seem to follow each other, the first of them may
    // still be no record's start, only end where one does: the chunk begins
    // after a couple of hundred that followed without damage.
    constexpr int kTries = 8, kRecords = 200;
    DataRecord r;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const size_t damage = scanner.damage().size();
        for (int k = 0; k < kRecords; ++k)
            if (!scanner.next(r))
                return false;
        if (scanner.damage().size() == damage && scanner.resumeHere(chunk.begin)) {
            chunk.begin.total = 0;  // times count from the chunk's start
            return true;
        }
    }
    return false;
}

bool RecordSurvey::read(const std::string& path, uint64_t size, unsigned chunks, uint64_t placeBytes,
                        const std::function<bool(uint64_t)>& tick, const RecordScanner::Resume* from)
{
    chunks_.clear();
    planned_ = false;
    bytes_ = 0;
    stop_ = false;
    others_ = false;
    placeChunks(path, size, chunks, from);
    std::mutex mutex;
    std::condition_variable finished;
    size_t running = chunks_.size();
    std::vector<std::thread> threads;
    for (size_t i = 0; i < chunks_.size(); ++i) {
        auto job = [this, &path, i, placeBytes, &mutex, &finished, &running] {
            try {
                readChunk(path, i, placeBytes, true);
            } catch (...) {
                chunks_[i].readError = ENOMEM;
            }
            std::lock_guard<std::mutex> lock(mutex);
            --running;
            finished.notify_all();
        };
        try {
            threads.emplace_back(job);
        } catch (...) {
            job();  // no thread to be had: read it here
        }
    }
    bool go = true;
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(50));
            lock.unlock();
            if (go && !tick(bytes_.load())) {
                go = false;
                stop_ = true;
            }
            lock.lock();
        }
    }
    for (std::thread& t : threads)
        t.join();
    if (go)
        mendChain(path, placeBytes);
    return go;
}

void RecordSurvey::placeChunks(const std::string& path, uint64_t size, unsigned chunks,
                               const RecordScanner::Resume* from)
{
    chunks_.emplace_back();
    uint64_t packed = 0, start = 0;
    if (!from) {
        packed = packedFrom(path);
    } else {
        chunks_.back().begin = *from;
        start = from->position;
        if (from->mark.packed)
            packed = from->mark.fileByte;
        else if (from->mark.rawFrom != 0)
            chunks = 1;  // raw bytes after packed data: positions are no file offsets
    }
    for (unsigned i = 1; i < chunks; ++i) {
        Chunk chunk;
        if (packed > 0) {
            if (!guessPacked(path, packed + (size - packed) * i / chunks, chunk))
                continue;
            const Chunk& last = chunks_.back();
            const uint64_t lastBit = last.packed ? last.origin.fileByte * 8 + last.origin.bit : 0;
            if (chunk.origin.fileByte * 8 + chunk.origin.bit <= lastBit)
                continue;
        } else {
            PackedReader reader;
            RecordScanner scanner(reader);
            if (!scanner.openAt(path, start + (size - std::min(size, start)) * i / chunks, 0) || !scanner.seekRecords())
                break;
            if (scanner.position() <= chunks_.back().begin.position)
                continue;
            chunk.begin = RecordScanner::rawPlace(scanner.position(), 0);
        }
        chunks_.push_back(std::move(chunk));
    }
}

void RecordSurvey::plan(const std::string& path, uint64_t size, uint64_t packed, uint64_t chunkBytes)
{
    chunks_.clear();
    planned_ = true;
    plannedPath_ = path;
    bytes_ = 0;
    stop_ = false;
    others_ = false;
    // The first chunk is read alone, before the others begin: it is short.
    chunkBytes = std::max<uint64_t>(chunkBytes, 1);
    const uint64_t second = std::min(size, packed + std::min(chunkBytes, kFirstChunk));
    const uint64_t count = 1 + (size - second) / chunkBytes;
    chunks_.resize(size_t(count));
    guessAt_.assign(size_t(count), 0);
    for (uint64_t i = 1; i < count; ++i)
        guessAt_[size_t(i)] = second + (size - second) * (i - 1) / (count - 1);
    guessed_.reset(new std::once_flag[count]);
}

bool RecordSurvey::begins(size_t i)
{
    if (i == 0)
        return true;
    std::call_once(guessed_[i], [this, i] {
        Chunk& chunk = chunks_[i];
        if (!guessPacked(plannedPath_, guessAt_[i], chunk))
            chunk.packed = false;
    });
    return chunks_[i].packed;
}

const RecordSurvey::Chunk& RecordSurvey::readPlanned(const std::string& path, size_t i, uint64_t placeBytes, Sink& sink)
{
    if (begins(i))
        readChunk(path, i, placeBytes, true, &sink);
    return chunks_[i];
}

void RecordSurvey::readChunk(const std::string& path, size_t i, uint64_t placeBytes, bool link, Sink* sink)
{
    Chunk& chunk = chunks_[i];
    PackedReader reader;
    RecordScanner scanner(reader);
    errno = 0;
    if (!scanner.openAt(path, chunk.begin)) {
        chunk.readError = errno != 0 ? errno : EIO;
        return;
    }
    Kinds kinds;
    size_t next = link ? i + 1 : chunks_.size();  // the chunk whose start comes next
    while (next < chunks_.size() && !usable(next))
        ++next;
    // A chunk in packed data is met where this reader decodes a code from
    // the bit it began at.
    if (next < chunks_.size() && chunks_[next].packed)
        reader.watch(chunks_[next].origin);
    uint64_t nextPlace = chunk.begin.position + placeBytes;
    uint64_t counted = chunk.begin.mark.fileByte;
    RecordScanner::Resume place;
    DataRecord r;
    while (!stop_ && !(i > 0 && others_) && scanner.next(r)) {
        if (sink && !sink->take(r))
            break;
        ++chunk.records;
        kinds.note(r, chunk.notes);
        if ((chunk.records & 4095) == 0) {
            const uint64_t bytes = scanner.fileBytes();
            bytes_ += bytes - std::min(bytes, counted);
            counted = std::max(counted, bytes);
        }
        const uint64_t at = scanner.position();
        if (at >= nextPlace && scanner.resumeHere(place)) {
            chunk.places.push_back(place);
            nextPlace = at + placeBytes;
        }
        if (next >= chunks_.size())
            continue;
        if (chunks_[next].packed) {
            if (meetPacked(chunk, next, reader, scanner, at))
                break;
            continue;
        }
        // Past a switch to bit-packed data positions are no file offsets:
        // no later chunk begins there. The first chunk then reads to the
        // end: the others are of no use.
        if (!scanner.allRaw()) {
            if (i == 0)
                others_ = true;
            continue;
        }
        while (next < chunks_.size() && chunks_[next].begin.position < at)
            ++next;  // a start passed by: that chunk began amiss
        if (next < chunks_.size() && chunks_[next].begin.position == at) {
            chunk.next = next;
            chunk.exit = RecordScanner::rawPlace(at, 0);
            break;
        }
    }
    const uint64_t bytes = scanner.fileBytes();
    bytes_ += bytes - std::min(bytes, counted);
    chunk.total = scanner.total();
    chunk.unreadTail = scanner.unreadTail();
    chunk.readError = scanner.readError();
    chunk.damaged = !scanner.damage().empty();
}

bool RecordSurvey::meetPacked(Chunk& chunk, size_t& next, PackedReader& reader, const RecordScanner& scanner,
                              uint64_t at)
{
    for (;;) {
        const PackedReader::Watch seen = reader.watched();
        if (seen == PackedReader::Watch::Waiting)
            return false;
        const uint64_t meet = reader.watchedAt() + chunks_[next].begin.position;
        if (seen == PackedReader::Watch::Met && at < meet)
            return false;
        if (seen == PackedReader::Watch::Met && at == meet && scanner.resumeHere(chunk.exit)) {
            chunk.next = next;
            chunk.nextOffset = reader.watchedAt();
            return true;
        }
        // Not met, or not at a record's start: that chunk began amiss.
        do
            ++next;
        while (next < chunks_.size() && !usable(next));
        if (next >= chunks_.size() || !chunks_[next].packed)
            return false;
        reader.watch(chunks_[next].origin);
    }
}

void RecordSurvey::mendChain(const std::string& path, uint64_t placeBytes)
{
    uint64_t offset = 0;  // of chunk i's positions
    for (size_t i = 0; chunks_[i].next != SIZE_MAX;) {
        const size_t next = chunks_[i].next;
        if (chunks_[next].packed && chunks_[next].damaged) {
            Chunk rest;  // in the file's positions
            rest.begin = chunks_[i].exit.movedBy(offset);
            rest.begin.total = 0;
            chunks_.push_back(std::move(rest));
            chunks_[i].next = chunks_.size() - 1;
            readChunk(path, chunks_.size() - 1, placeBytes, false);
            return;
        }
        offset = chunks_[next].packed ? offset + chunks_[i].nextOffset : 0;
        i = next;
    }
}

std::vector<const RecordSurvey::Chunk*> RecordSurvey::chain()
{
    std::vector<const Chunk*> chain;
    uint64_t offset = 0;
    for (size_t i = 0; i < chunks_.size(); i = chunks_[i].next) {
        chunks_[i].offset = offset;
        chain.push_back(&chunks_[i]);
        if (chunks_[i].next == SIZE_MAX)
            break;
        // A chunk in packed data counts from its origin, which the one
        // before met at its own position nextOffset; the others from the
        // file's start.
        offset = chunks_[chunks_[i].next].packed ? offset + chunks_[i].nextOffset : 0;
    }
    return chain;
}

} // namespace qalvo
