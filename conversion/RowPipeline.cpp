#include "conversion/RowPipeline.h"

#include "conversion/CsvText.h"
#include "conversion/RowText.h"

#include <algorithm>
#include <sched.h>

namespace qalvo {

namespace {

// A batch is a run of entries, numbers in the machine's order:
//   'S', then the columns that have bytes, as they stood before the batch;
//   'N' and a time in 100-microsecond units, or 'T' and a time cell, then
//   the columns changed since the row before: a row.
// A column is its number, its length and its bytes (eight when fewer, so
// that decoders may read a word); kEnd ends a list of columns.
constexpr uint32_t kEnd = UINT32_MAX;

template <class T>
void put(std::string& batch, T value)
{
    batch.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
T read(const char*& p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

} // namespace

const uint64_t RowPipeline::kLowBytes[9] = {
    0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, ~uint64_t(0)};

unsigned RowPipeline::DefaultWorkers()
{
    cpu_set_t set;
    int processors = 1;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        processors = CPU_COUNT(&set);
    return unsigned(std::clamp(processors - 1, 1, 4));
}

RowPipeline::RowPipeline(const std::vector<DecodeList>& decoders, std::vector<std::string> noData,
                         CsvOutputFile& out, unsigned workers)
    : decoders_(decoders), noData_(std::move(noData)), out_(out), held_(noData_.size()), long_(noData_.size()),
      changed_((noData_.size() + 63) / 64, 0)
{
    if (workers == 0)
        workers = DefaultWorkers();
    // Each worker has a batch in hand and one made; the caller fills one.
    limit_ = 2 * size_t(workers) + 1;
    startBatch();
    for (unsigned i = 0; i < workers; ++i)
        workers_.emplace_back([this] { work(); });
}

RowPipeline::~RowPipeline()
{
    if (workers_.empty())
        return;
    // Not finished: what waits is not wanted any more.
    failed_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changedState_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

bool RowPipeline::takeLong(uint32_t column, const uint8_t* data, uint32_t length)
{
    Held& h = held_[column];
    std::string& bytes = long_[column];
    if (h.length == length && std::memcmp(bytes.data(), data, length) == 0)
        return false;
    bytes.assign(reinterpret_cast<const char*>(data), length);
    h.length = length;
    return true;
}

void RowPipeline::putColumn(uint32_t column)
{
    const Held& h = held_[column];
    put(batch_.bytes, column);
    put(batch_.bytes, h.length);
    if (h.length <= 8)
        put(batch_.bytes, h.word);
    else
        batch_.bytes += long_[column];
}

void RowPipeline::putChanges()
{
    for (size_t w = 0; w < changed_.size(); ++w) {
        for (uint64_t bits = changed_[w]; bits != 0; bits &= bits - 1)
            putColumn(uint32_t(w * 64 + size_t(__builtin_ctzll(bits))));
        changed_[w] = 0;
    }
    put(batch_.bytes, kEnd);
}

void RowPipeline::row(uint64_t total)
{
    batch_.bytes += 'N';
    put(batch_.bytes, total);
    endRow();
}

void RowPipeline::row(std::string_view timeCell)
{
    batch_.bytes += 'T';
    put(batch_.bytes, uint32_t(timeCell.size()));
    batch_.bytes.append(timeCell.data(), timeCell.size());
    endRow();
}

void RowPipeline::endRow()
{
    putChanges();
    if (batch_.bytes.size() >= kBatchBytes)
        handOver();
}

void RowPipeline::startBatch()
{
    batch_.number = batches_++;
    batch_.bytes += 'S';
    for (uint32_t c = 0; c < held_.size(); ++c)
        if (held_[c].length != kNone)
            putColumn(c);
    put(batch_.bytes, kEnd);
    batchStart_ = batch_.bytes.size();
}

void RowPipeline::handOver()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The workers keep up, or the caller waits for them.
    changedState_.wait(lock, [this] { return batches_ - written_ < limit_ || failed(); });
    full_.push_back(std::move(batch_));
    batch_ = Batch();
    if (!spare_.empty()) {
        batch_.bytes = std::move(spare_.back());
        spare_.pop_back();
    }
    lock.unlock();
    changedState_.notify_all();
    batch_.bytes.clear();
    batch_.bytes.reserve(kBatchBytes + 4096);
    startBatch();
}

bool RowPipeline::finish()
{
    // The last batch, when it holds a row.
    const bool rows = batch_.bytes.size() > batchStart_;
    if (rows)
        handOver();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changedState_.notify_all();
    for (std::thread& t : workers_)
        t.join();
    workers_.clear();
    return !failed();
}

void RowPipeline::work()
{
    RowText text(decoders_, noData_);
    uint64_t next = 0;  // the batch this worker's cells stand before
    std::string time;
    for (;;) {
        Batch batch;
        std::string made;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changedState_.wait(lock, [this] { return !full_.empty() || closing_; });
            if (full_.empty())
                return;
            batch = std::move(full_.front());
            full_.pop_front();
            if (!spare_.empty()) {
                made = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        made.clear();
        if (!failed()) {
            try {
                const char* p = batch.bytes.data();
                const char* end = p + batch.bytes.size();
                // The cells as they stood, unless this worker made the batch before.
                const bool fresh = batch.number != next;
                if (fresh)
                    text.clear();
                ++p;  // 'S'
                for (bool starting = true; p < end; starting = false) {
                    if (!starting) {
                        const char tag = *p++;
                        time.clear();
                        if (tag == 'N') {
                            AppendTimeText(time, read<uint64_t>(p));
                        } else {
                            const uint32_t n = read<uint32_t>(p);
                            time.assign(p, n);
                            p += n;
                        }
                    }
                    for (;;) {
                        const uint32_t column = read<uint32_t>(p);
                        if (column == kEnd)
                            break;
                        const uint32_t length = read<uint32_t>(p);
                        if (!starting || fresh)
                            text.change(column, reinterpret_cast<const uint8_t*>(p), length);
                        p += length <= 8 ? 8 : length;
                    }
                    if (starting)
                        text.applyChanges();
                    else
                        text.appendRow(made, time);
                }
                next = batch.number + 1;
            } catch (...) {
                failed_ = true;  // out of memory: the conversion fails, the process goes on
            }
        }
        std::unique_lock<std::mutex> lock(mutex_);
        batch.bytes.clear();
        spare_.push_back(std::move(batch.bytes));
        texts_[batch.number] = std::move(made);
        writeInOrder(lock);
    }
}

void RowPipeline::writeInOrder(std::unique_lock<std::mutex>& lock)
{
    if (writing_)
        return;  // the thread that writes takes this text too
    writing_ = true;
    for (auto it = texts_.find(written_); it != texts_.end(); it = texts_.find(written_)) {
        std::string text = std::move(it->second);
        texts_.erase(it);
        if (!failed()) {
            lock.unlock();
            out_.writeThrough(text);
            if (out_.failed())
                failed_ = true;
            lock.lock();
        }
        ++written_;
        text.clear();
        spare_.push_back(std::move(text));
    }
    writing_ = false;
    lock.unlock();
    changedState_.notify_all();
}

} // namespace qalvo
