#pragma once
// The rows of a conversion, decoded and written on a thread of their own
// while the caller reads on. Each column keeps the cells decoded from the
// last bytes it was given; a row is its time cell followed by every column's
// cells. The caller hands rows over in file order, with the bytes of the
// columns that changed since the row before; they are written in that order,
// so the output is the same as if each row had been made on the spot. At
// most a few batches of rows wait at any time: memory stays flat.
#include "conversion/CsvOutputFile.h"
#include "parameters/DecodeList.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qalvo {

class RowPipeline {
public:
    // `cells` are the cells each column shows before its first bytes (such
    // as "No Data,"); the decoders turn bytes into its cells. Both must
    // outlive the pipeline, as must `out`.
    RowPipeline(const std::vector<DecodeList>& decoders, std::vector<std::string> cells, CsvOutputFile& out);
    ~RowPipeline();
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    // One row: its time cell (with its ","), then the columns whose bytes
    // changed, then its end.
    void beginRow(std::string_view timeCell);
    void change(uint32_t column, const uint8_t* data, size_t length);
    void endRow();

    // Waits until every row is written; false when the output failed.
    bool finish();
    // True once writing the output failed; the rest is thrown away.
    bool failed() const { return failed_.load(std::memory_order_relaxed); }

private:
    static constexpr size_t kBatchBytes = 256 * 1024;
    static constexpr size_t kBatchesWaiting = 4;

    void handOver();
    void work();
    void writeBatch(const std::string& batch);

    const std::vector<DecodeList>& decoders_;
    std::vector<std::string> cells_;  // the worker's
    CsvOutputFile& out_;

    std::string batch_;  // being filled by the caller
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> full_;  // waiting for the worker
    std::vector<std::string> empty_;  // buffers to fill again
    bool closing_ = false;
    std::atomic<bool> failed_{false};
    std::thread worker_;
};

} // namespace qalvo
