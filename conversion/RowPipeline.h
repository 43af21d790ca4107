#pragma once
// The rows of a conversion, decoded and written on threads of their own
// while the caller reads on. The caller gives each column the bytes of every
// record it takes and asks for a row now and then; the pipeline keeps each
// column's latest bytes and hands over, with each row, those of the columns
// that changed since the row before. Rows go over in batches; each batch
// starts with every column's bytes as they stood, so a worker needs no
// batch before its own, and several workers make the rows' text at once.
// The batches are written in order: the output is the same as if each row
// had been made on the spot. At most a few batches wait at any time, so
// memory stays flat.
#include "conversion/CsvOutputFile.h"
#include "parameters/DecodeList.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qalvo {

class RowPipeline {
public:
    // `noData` are the cells each column shows before its first bytes (such
    // as "No Data,"); the decoders turn bytes into its cells; they must
    // outlive the pipeline, as must `out`. `workers` 0: DefaultWorkers().
    RowPipeline(const std::vector<DecodeList>& decoders, std::vector<std::string> noData, CsvOutputFile& out,
                unsigned workers = 0);
    ~RowPipeline();
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    // The column took a record with these bytes (eight may be read,
    // whatever the length).
    void take(uint32_t column, const uint8_t* data, uint32_t length)
    {
        Held& h = held_[column];
        if (length <= 8) {
            uint64_t word;
            std::memcpy(&word, data, sizeof word);
            word &= kLowBytes[length];
            if (h.length == length && h.word == word)
                return;  // what the column holds already
            h.word = word;
            h.length = length;
        } else if (!takeLong(column, data, length)) {
            return;
        }
        uint64_t& bits = changed_[column / 64];
        bits |= uint64_t(1) << (column % 64);
    }
    // A row now: its time cell, as "seconds.dddd," of a time in
    // 100-microsecond units or as given, then every column's cells.
    void row(uint64_t total);
    void row(std::string_view timeCell);

    // Waits until every row is written; false when the output failed.
    bool finish();
    // True once writing the output failed; the rest is thrown away.
    bool failed() const { return failed_.load(std::memory_order_relaxed); }

    // The workers for the processors this thread may run on: one fewer than
    // those (the reader has one), at least one, at most four.
    static unsigned DefaultWorkers();

private:
    static constexpr size_t kBatchBytes = 256 * 1024;
    static constexpr uint32_t kNone = UINT32_MAX;  // a column without bytes yet
    static const uint64_t kLowBytes[9];

    // A column's latest bytes: up to eight in the word, more in long_.
    struct Held {
        uint64_t word = 0;
        uint32_t length = kNone;
    };
    struct Batch {
        uint64_t number = 0;
        std::string bytes;
    };

    bool takeLong(uint32_t column, const uint8_t* data, uint32_t length);
    void putChanges();
    void putColumn(uint32_t column);
    void endRow();
    void handOver();
    void startBatch();
    void work();
    // Writes the text of finished batches in order, while this thread is
    // the one that writes. Called with the lock held.
    void writeInOrder(std::unique_lock<std::mutex>& lock);

    const std::vector<DecodeList>& decoders_;
    const std::vector<std::string> noData_;
    CsvOutputFile& out_;

    // The caller's side.
    std::vector<Held> held_;
    std::vector<std::string> long_;
    std::vector<uint64_t> changed_;  // a bit per column changed since the last row
    Batch batch_;
    size_t batchStart_ = 0;  // the size of its start, before any row
    uint64_t batches_ = 0;

    std::mutex mutex_;
    std::condition_variable changedState_;
    std::deque<Batch> full_;                   // waiting for a worker
    std::map<uint64_t, std::string> texts_;    // made, waiting for their turn
    std::vector<std::string> spare_;           // buffers to fill again
    uint64_t written_ = 0;                     // batches written
    size_t limit_ = 0;                         // batches not yet written, at most
    bool writing_ = false;
    bool closing_ = false;
    std::atomic<bool> failed_{false};
    std::vector<std::thread> workers_;
};

} // namespace qalvo
