#pragma once
// The rows of a conversion, read, decoded and written on several threads.
// A file is read as one or more stretches, each by a `scan` of its own that
// feeds a RowSource; stretches are read at once on different threads, their
// rows made into text a batch at a time by whichever thread is free, and
// the text written in file order: the output is the same as if every row
// had been made on the spot, one after the other. A batch starts with the
// bytes its columns held, so that its text needs no batch before it. At
// most a few stretches and batches wait at any time: memory stays flat.
#include "conversion/CsvOutputFile.h"
#include "conversion/RowSource.h"
#include "parameters/DecodeList.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qalvo {

class RowText;

class RowPipeline {
public:
    // `noData` are the cells each column shows before its first bytes (such
    // as "No Data,"); the decoders turn bytes into its cells; they must
    // outlive the pipeline, as must `out`. `rate` is RowSource::record's.
    // `threads` 0: DefaultThreads(); 1 makes everything on the caller's.
    RowPipeline(const std::vector<DecodeList>& decoders, std::vector<std::string> noData, CsvOutputFile& out,
                uint64_t rate = 0, unsigned threads = 0);
    ~RowPipeline();
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    // Reads stretch `stretch` into `rows`; false stops the whole run. On
    // the caller's thread `caller` is true.
    using Scan = std::function<bool(size_t stretch, RowSource& rows, bool caller)>;
    // Reads `stretches` stretches in order and writes their rows. The
    // caller's thread takes part and reads the first stretch; `tick` is
    // called on it now and then while it waits, and its false stops the run. False when stopped, when a scan failed or
    // when the output or memory failed.
    bool run(size_t stretches, const Scan& scan, const std::function<bool()>& tick);

    // True once writing the output failed or memory ran out.
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    // Rows written.
    uint64_t rows() const { return rows_; }

    // The threads for the processors this thread may run on, at most five.
    static unsigned DefaultThreads();

private:
    friend class RowSource;
    using Held = RowSource::Held;

    // The bytes every column held: its word or its long bytes, or none.
    struct Columns {
        std::vector<Held> held;
        std::vector<std::string> longer;
    };
    struct Stretch {
        bool scanned = false;
        bool started = false;  // `start` and `lastSpanBefore` are known
        Columns start;         // as the stretches before left them
        uint64_t lastSpanBefore = 0;
        Columns changed;       // what its own records changed (once scanned)
        bool anyRecord = false;
        uint64_t lastSpan = 0;
        size_t batches = 0;    // handed over
        size_t made = 0;       // made into text
        std::vector<std::string> waiting;  // handed over before it started
        std::map<size_t, std::string> texts;  // made, not yet written
    };
    struct Task {
        size_t stretch;
        size_t batch;
        std::string bytes;
    };

    // From a source, on its thread: a batch (replaced by an empty buffer).
    void handOver(size_t stretch, std::string& batch, bool caller);
    // The whole stretch is read (lock held).
    void scanned(size_t stretch, RowSource& source);
    Stretch* find(size_t stretch);
    // Stretches whose start is now known get it (lock held).
    void start();
    // One thread's part: tasks until the run ends or, given `until`, until
    // that holds. Called with the lock held, returns with it held.
    void work(std::unique_lock<std::mutex>& lock, bool caller, const std::function<bool()>& until);
    // The text of a batch into `made`, with cells `text` that stand before
    // it unless `fresh`; its rows.
    uint64_t make(const Task& task, const Stretch& s, bool fresh, RowText& text, std::string& made);
    void fail();

    const std::vector<DecodeList>& decoders_;
    const std::vector<std::string> noData_;
    CsvOutputFile& out_;
    const uint64_t rate_;
    const unsigned threads_;

    const Scan* scan_ = nullptr;
    const std::function<bool()>* tick_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Stretch> stretches_;  // from the oldest not yet written
    size_t first_ = 0;               // the number of stretches_.front()
    size_t count_ = 0;
    size_t nextScan_ = 0;
    std::deque<Task> ready_;         // batches of started stretches
    std::vector<std::string> spare_; // buffers to fill again
    size_t started_ = 0;             // stretches that got their start
    Columns carry_;                  // the start of stretch started_, when carried_
    uint64_t carrySpan_ = 0;
    bool carried_ = false;
    size_t writtenBatches_ = 0;      // of the oldest stretch
    bool writing_ = false;
    std::atomic<bool> failed_{false};
    std::atomic<bool> stopped_{false};
    uint64_t rows_ = 0;
};

} // namespace qalvo
