#include "conversion/RecordSurvey.h"

#include "conversion/PackedReader.h"
#include "conversion/RecordScanner.h"
#include "conversion/RecordedDataFile.h"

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

private:
    std::vector<uint32_t> direct_;  // note + 1; 0: none
    ColumnIndex others_;
};

} // namespace

bool RecordSurvey::read(const std::string& path, uint64_t size, unsigned chunks, uint64_t placeBytes,
                        const std::function<bool(uint64_t)>& tick)
{
    chunks_.clear();
    bytes_ = 0;
    stop_ = false;
    others_ = false;
    // Where the chunks begin: the first where records follow each other
    // from an even share of the file on.
    chunks_.emplace_back();
    for (unsigned i = 1; i < chunks; ++i) {
        PackedReader reader;
        RecordScanner scanner(reader);
        if (!scanner.openAt(path, size * i / chunks, 0) || !scanner.seekRecords())
            break;
        if (scanner.position() <= chunks_.back().start)
            continue;
        chunks_.emplace_back();
        chunks_.back().start = scanner.position();
    }
    std::mutex mutex;
    std::condition_variable finished;
    size_t running = chunks_.size();
    std::vector<std::thread> threads;
    for (size_t i = 0; i < chunks_.size(); ++i) {
        auto job = [this, &path, i, placeBytes, &mutex, &finished, &running] {
            try {
                readChunk(path, i, placeBytes);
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
    return go;
}

void RecordSurvey::readChunk(const std::string& path, size_t i, uint64_t placeBytes)
{
    Chunk& chunk = chunks_[i];
    PackedReader reader;
    RecordScanner scanner(reader);
    errno = 0;
    if (!scanner.openAt(path, chunk.start, 0)) {
        chunk.readError = errno != 0 ? errno : EIO;
        return;
    }
    Kinds kinds;
    size_t next = i + 1;  // the chunk whose start comes next
    uint64_t nextPlace = chunk.start + placeBytes;
    uint64_t counted = chunk.start;
    RecordScanner::Resume place;
    DataRecord r;
    while (!stop_ && !(i > 0 && others_) && scanner.next(r)) {
        ++chunk.records;
        if (r.type == RecordedDataFile::kConfiguration || r.type == RecordedDataFile::kInfo) {
            Note note{r.type, r.identifier, 1, true, r, std::vector<uint8_t>(r.data, r.data + r.length)};
            chunk.notes.push_back(std::move(note));
            // After a configuration record every kind counts as new again.
            if (r.type == RecordedDataFile::kConfiguration)
                kinds.clear();
        } else {
            const int64_t seen = kinds.noteOf(r.type, r.identifier, uint32_t(chunk.notes.size()));
            if (seen < 0)
                chunk.notes.push_back({r.type, r.identifier, 1, false, DataRecord(), {}});
            else
                ++chunk.notes[size_t(seen)].count;
        }
        if ((chunk.records & 4095) == 0) {
            bytes_ += scanner.fileBytes() - counted;
            counted = scanner.fileBytes();
        }
        const uint64_t at = scanner.position();
        if (at >= nextPlace && scanner.resumeHere(place)) {
            chunk.places.push_back(place);
            nextPlace = at + placeBytes;
        }
        // Past a switch to bit-packed data positions are no file offsets:
        // no later chunk begins there. The first chunk then reads to the
        // end: the others are of no use.
        if (!scanner.allRaw()) {
            if (i == 0)
                others_ = true;
            continue;
        }
        while (next < chunks_.size() && chunks_[next].start < at)
            ++next;  // a start passed by: that chunk began amiss
        if (next < chunks_.size() && chunks_[next].start == at) {
            chunk.next = next;
            break;
        }
    }
    bytes_ += scanner.fileBytes() - counted;
    chunk.total = scanner.total();
    chunk.readError = scanner.readError();
}

std::vector<const RecordSurvey::Chunk*> RecordSurvey::chain() const
{
    std::vector<const Chunk*> chain;
    for (size_t i = 0; i < chunks_.size(); i = chunks_[i].next) {
        chain.push_back(&chunks_[i]);
        if (chunks_[i].next == SIZE_MAX)
            break;
    }
    return chain;
}

} // namespace qalvo
