#pragma once
// The reading side of the rows of one stretch of a file. The reader gives
// each column the bytes of every record it takes and says when a record was
// taken; the source keeps each column's latest bytes, decides when the rate
// asks for a row, and packs each row with the bytes of the columns changed
// since the row before into batches for the RowPipeline, which makes and
// writes their text.
//
// Stretches are read independently: a source knows only the columns its own
// records changed (the pipeline adds what the stretches before it left),
// and the first row it makes at a rate depends on when the last row before
// the stretch was: it is marked, and left out where that row lies in the
// same span of `rate` milliseconds.
#include "conversion/ColumnIndex.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qalvo {

class RowPipeline;

class RowSource {
public:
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
        changed_[column / 64] |= uint64_t(1) << (column % 64);
    }
    // The columns took a record at `total` (100-microsecond units): a row
    // of that time when the last one lies `rate` milliseconds or more back,
    // counted in whole spans of the rate from 0; with rate 0 every time.
    void record(uint64_t total)
    {
        if (rate_ == 0) {
            putRow('N', total);
            return;
        }
        const uint64_t span = total / 10 / rate_;
        if (!anyRecord_) {
            anyRecord_ = true;
            // No row in the first span; the first in another is the
            // stretch's marked row.
            if (span > 0)
                putRow('M', total);
            lastRowSpan_ = span;
        } else if (span > lastRowSpan_) {
            putRow('N', total);
            lastRowSpan_ = span;
        }
        lastSpan_ = span;
    }
    // A record of a recorded file at `total`: the columns that `columns`
    // says take its type and identifier take its bytes, and a row may follow.
    void record(const RecordColumns& columns, uint8_t type, uint64_t identifier, const uint8_t* data,
                uint32_t length, uint64_t total)
    {
        const std::vector<uint32_t>* taking = columns.find(type, identifier);
        if (!taking)
            return;
        for (uint32_t c : *taking)
            take(c, data, length);
        record(total);
    }
    // A row now, its time cell as given (with its ",").
    void row(std::string_view timeCell);
    // True once the run has stopped: reading on is of no use.
    bool stopped() const;
    // Until `done` (asked with the pipeline's lock held) or the run stops,
    // this thread makes and writes the rows of other batches, or waits.
    void helpUntil(const std::function<bool()>& done);
    // Threads that help until something holds look again.
    void nudge();

    // A column's bytes: up to eight in the word, more in a string of their own.
    struct Held {
        uint64_t word = 0;
        uint32_t length = kNone;
    };
    static constexpr uint32_t kNone = UINT32_MAX;  // no bytes (yet)

private:
    friend class RowPipeline;
    // A batch holds at most this many bytes, and at most the rows the
    // pipeline asks for, so that neither it nor its text grows large.
    static constexpr size_t kBatchBytes = 256 * 1024;
    static const uint64_t kLowBytes[9];

    RowSource(RowPipeline& pipeline, size_t stretch, size_t columns, uint64_t rate, bool caller);
    bool takeLong(uint32_t column, const uint8_t* data, uint32_t length);
    void putColumn(uint32_t column);
    void putRow(char tag, uint64_t total);
    void endRow();
    void startBatch();
    // Hands the batch over when it holds a row; then, unless `last`, starts the next.
    void handOver(bool last);

    RowPipeline& pipeline_;
    const size_t stretch_;
    const uint64_t rate_;
    const bool caller_;
    std::vector<Held> held_;
    std::vector<std::string> long_;
    std::vector<uint64_t> changed_;  // a bit per column changed since the last row
    std::string batch_;
    size_t batchStart_ = 0;  // the size of its start, before any row
    uint32_t batchRows_ = 0;
    uint32_t mostRows_ = 1;
    bool anyRecord_ = false;
    uint64_t lastRowSpan_ = 0;
    uint64_t lastSpan_ = 0;  // of the last record taken
};

} // namespace qalvo
