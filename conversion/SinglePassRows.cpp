#include "conversion/SinglePassRows.h"

#include "conversion/RecordedDataFile.h"
#include "conversion/RowSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace qalvo {

SinglePassRows::Buffer::Buffer(size_t n)
{
    // In pages of 2 MB where the system has them: a chunk's records fill
    // megabytes of fresh memory, and a fault for each 4 KB of it costs
    // about as much as copying the records.
    constexpr size_t kLarge = size_t(2) << 20;
    const size_t whole = (n + kLarge - 1) / kLarge * kLarge;
    void* p = std::aligned_alloc(kLarge, whole);
    if (!p)
        throw std::bad_alloc();
    (void)::madvise(p, whole, MADV_HUGEPAGE);
    data.reset(static_cast<char*>(p));
    size = whole;
}

void SinglePassRows::Buffer::Free::operator()(char* p) const
{
    std::free(p);
}

// The records of a chunk that can make rows, one after the other: time,
// identifier, length and type, then the data.
class SinglePassRows::Kept : public RecordSurvey::Sink {
public:
    // Keeps at most `most` bytes in `bytes` (grown as needed): a chunk that
    // needs more stops reading, unless `readOn` (its records are then not kept).
    Kept(Buffer bytes, size_t most, const RowSource* rows, bool readOn)
        : most_(most), rows_(rows), readOn_(readOn), bytes_(std::move(bytes))
    {
    }
    // The buffer, for another chunk.
    Buffer release() { return std::move(bytes_); }

    bool take(const DataRecord& r) override
    {
        if (rows_ && (++records_ & 4095) == 0 && rows_->stopped())
            return false;
        if (r.type == RecordedDataFile::kConfiguration || r.type == RecordedDataFile::kInfo)
            return true;
        // Short data is copied as a word: it may be read so, whatever its length.
        const size_t need = kHead + std::max<size_t>(r.length, 8);
        if (used_ + need > bytes_.size && !grow(need))
            return readOn_;
        char* p = bytes_.data.get() + used_;
        std::memcpy(p, &r.total, 8);
        std::memcpy(p + 8, &r.identifier, 8);
        std::memcpy(p + 16, &r.length, 4);
        p[20] = char(r.type);
        if (r.length <= 8)
            std::memcpy(p + kHead, r.data, 8);
        else
            std::memcpy(p + kHead, r.data, r.length);
        used_ += kHead + r.length;
        return true;
    }
    bool full() const { return full_; }

    // The rows of the records kept, at times from `base` on.
    void replay(const RecordColumns& columns, uint64_t base, RowSource& rows)
    {
        const char* p = bytes_.data.get();
        const char* end = p + used_;
        uint64_t n = 0;
        while (p < end && ((++n & 4095) != 0 || !rows.stopped())) {
            uint64_t total = 0, identifier = 0;
            uint32_t length = 0;
            std::memcpy(&total, p, 8);
            std::memcpy(&identifier, p + 8, 8);
            std::memcpy(&length, p + 16, 4);
            const uint8_t type = uint8_t(p[20]);
            p += kHead;
            rows.record(columns, type, identifier, reinterpret_cast<const uint8_t*>(p), length, base + total);
            p += length;
        }
    }

private:
    static constexpr size_t kHead = 21;

    bool grow(size_t need)
    {
        if (full_ || used_ + need > most_) {
            full_ = true;
            used_ = 0;
            return false;
        }
        Buffer larger(std::min(most_, std::max(2 * bytes_.size, used_ + need)));
        std::memcpy(larger.data.get(), bytes_.data.get(), used_);
        bytes_ = std::move(larger);
        return true;
    }

    const size_t most_;
    const RowSource* rows_;
    const bool readOn_;
    Buffer bytes_;
    size_t used_ = 0;
    bool full_ = false;
    uint64_t records_ = 0;
};

SinglePassRows::SinglePassRows(std::string path, uint64_t size, uint64_t packed, uint64_t chunkBytes,
                               uint64_t placeBytes)
    // A chunk keeps its records decoded, a little more than its packed bytes;
    // one that reads far past its end (where the chunks after it began amiss)
    // gives the pass up rather than hold much more.
    : path_(std::move(path)), placeBytes_(placeBytes), most_(size_t(std::max<uint64_t>(chunkBytes, 1 << 20) * 8)),
      // Its records take two or three times its bytes (a CAN frame's 14
      // take 29, and packing shrinks the 14): room for four, so that a
      // buffer seldom grows, its pages not filled staying out of memory.
      chunkRecords_(size_t(chunkBytes) * 4)
{
    survey_.plan(path_, size, packed, chunkBytes);
}

SinglePassRows::~SinglePassRows() = default;

const RecordSurvey::Chunk& SinglePassRows::readFirst()
{
    // Its notes are the first pass's whatever its length: it reads on when
    // it cannot keep its records.
    first_ = std::make_unique<Kept>(buffer(), most_, nullptr, true);
    const RecordSurvey::Chunk& chunk = survey_.readPlanned(path_, 0, placeBytes_, *first_);
    linked(chunk, 0);
    return chunk;
}

bool SinglePassRows::keptFirst() const
{
    return first_ && !first_->full();
}

void SinglePassRows::linked(const RecordSurvey::Chunk& chunk, uint64_t base)
{
    link_ = chunk.next;
    resumes_ = chunk.next != SIZE_MAX;
    if (!resumes_) {
        unreadTail_ = chunk.unreadTail;
        return;
    }
    resume_ = chunk.exit.movedBy(offset_);
    resume_.total = base + chunk.exit.total;
    // The chunks after the first begin in the packed data: the next counts
    // its positions from its origin, which this one met at nextOffset.
    offset_ += chunk.nextOffset;
}

void SinglePassRows::goOn(std::shared_ptr<const RecordColumns> columns, const Take& take)
{
    std::lock_guard<std::mutex> lock(mutex_);
    firstColumns_ = std::move(columns);
    take_ = take;
}

SinglePassRows::Buffer SinglePassRows::buffer()
{
    Buffer bytes;
    {
        std::lock_guard<std::mutex> lock(spareMutex_);
        if (!spare_.empty()) {
            bytes = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // Room for a chunk's records at once: growing it would copy them, and
    // a buffer used again is in memory already.
    if (bytes.size < chunkRecords_)
        bytes = Buffer(chunkRecords_);
    return bytes;
}

void SinglePassRows::keep(Buffer&& bytes)
{
    std::lock_guard<std::mutex> lock(spareMutex_);
    if (spare_.size() < kSpares)
        spare_.push_back(std::move(bytes));
}

void SinglePassRows::giveUp()
{
    gaveUp_ = true;
    survey_.stop();
    turn_.notify_all();
}

bool SinglePassRows::gaveUp() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return gaveUp_;
}

bool SinglePassRows::resumeAt(RecordScanner::Resume& at) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (resumes_)
        at = resume_;
    return resumes_;
}

std::shared_ptr<const RecordColumns> SinglePassRows::take(const RecordSurvey::Chunk& chunk, size_t k,
                                                          const Kept& kept, uint64_t& base)
{
    // A chunk that the one before read through, or that began nowhere, has
    // no rows of its own.
    if (k != link_)
        return nullptr;
    // What the first pass would make of a chunk that skipped damage, or of
    // a configuration or info record, is for the usual way to find.
    // The logger's note that it packs again tells the first pass nothing.
    const bool whole = std::any_of(chunk.notes.begin(), chunk.notes.end(), [](const RecordSurvey::Note& note) {
        return note.whole && !(note.type == RecordedDataFile::kInfo && note.identifier == RecordedDataFile::kInfoPacking);
    });
    if (kept.full() || chunk.damaged || chunk.readError != 0 || whole) {
        giveUp();
        return nullptr;
    }
    const Taken taken = take_(chunk, offset_);
    base = taken.base;
    linked(chunk, taken.base);
    if (!taken.columns)
        giveUp();
    return taken.columns;
}

bool SinglePassRows::scan(size_t k, RowSource& rows, const std::function<bool()>& tick)
{
    try {
        std::unique_ptr<Kept> kept;
        const RecordSurvey::Chunk* chunk = nullptr;
        if (k == 0) {
            kept = std::move(first_);
        } else if (!gaveUp()) {
            kept = std::make_unique<Kept>(buffer(), most_, &rows, false);
            chunk = &survey_.readPlanned(path_, k, placeBytes_, *kept);
        }
        const bool go = !rows.stopped() && tick();
        // Until the chunks before it are taken, this thread makes and writes
        // rows of others.
        const auto turn = [&] { return next_ == k || gaveUp_; };
        if (k > 0)
            rows.helpUntil([&] {
                std::lock_guard<std::mutex> lock(mutex_);
                return turn();
            });
        std::shared_ptr<const RecordColumns> columns;
        uint64_t base = 0;
        bool gaveUp = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (k == 0) {
                columns = firstColumns_;
            } else {
                turn_.wait(lock, turn);
                if (!go)
                    giveUp();
                if (!gaveUp_ && chunk)
                    columns = take(*chunk, k, *kept, base);
                next_ = k + 1;
                turn_.notify_all();
            }
            gaveUp = gaveUp_;
        }
        rows.nudge();  // the next chunk's reader may be helping meanwhile
        if (gaveUp)
            return false;
        if (columns)
            kept->replay(*columns, base, rows);
        if (kept)
            keep(kept->release());
        return !rows.stopped() && tick();
    } catch (...) {
        // Out of memory: the chunks after this one must not wait for it.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            giveUp();
        }
        rows.nudge();
        throw;
    }
}

} // namespace qalvo
