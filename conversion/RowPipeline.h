#pragma once
// The rows of a conversion, read, decoded and written on several threads.
// A file is read as one or more stretches, each by a `scan` of its own that
// feeds a RowSource; stretches are read at once on different threads, their
// rows made into text a batch at a time by whichever thread is free, and
// the text written in file order: the output is the same as if every row
// had been made on the spot, one after the other. A batch starts with the
// bytes its columns held, so that its text needs no batch before it.
// Memory stays flat whatever the rate and the threads: a batch makes about
// a megabyte of text at most, the batches and texts not yet written are
// bounded in bytes, and at that bound the readers of later stretches wait
// (making and writing text meanwhile) and no further stretch is begun.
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
    // `mostWaiting`: the bytes of batches and texts that may wait.
    RowPipeline(const std::vector<DecodeList>& decoders, std::vector<std::string> noData, CsvOutputFile& out,
                uint64_t rate = 0, unsigned threads = 0, size_t mostWaiting = kMostWaiting);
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

    // The threads for the processors this thread may run on, at most five
    // (eight were no faster where it was measured).
    static unsigned DefaultThreads();

    // The text a batch makes, about; the bytes of batches and texts that
    // wait to be made or written, at most about (a batch more for each
    // thread, and a few of the stretch being written).
    static constexpr size_t kBatchText = size_t(1) << 20;
    static constexpr size_t kMostWaiting = size_t(64) << 20;
    // The most bytes that waited at any time in the last run; a batch not
    // yet made counts with the text it is likely to make.
    size_t mostWaited() const { return mostWaited_; }

    // A thread's cells and the text it made that waits to be written.
    struct Maker;

private:
    friend class RowSource;
    using Held = RowSource::Held;

    // The bytes every column held: its word or its long bytes, or none.
    struct Columns {
        std::vector<Held> held;
        std::vector<std::string> longer;
    };
    struct Made {
        std::string text;
        Maker* owner;  // the thread that made it and may write it soon; null: none
    };
    struct Task {
        size_t stretch;
        size_t batch;
        std::string bytes;
        size_t waiting;  // its bytes and the text it is likely to make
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
        std::vector<Task> waiting;  // handed over before it started
        std::map<size_t, Made> texts;  // made, not yet written
    };

    // Rows a source puts in a batch: about kBatchText of text.
    uint32_t rowsPerBatch() const;
    // From a source, on its thread: a batch of `rows` rows (replaced by an
    // empty buffer).
    void handOver(size_t stretch, std::string& batch, uint32_t rows, bool caller);
    // The batches the stretch being written may have waiting before its
    // reader stops.
    size_t mostAhead() const { return 2 * size_t(threads_) - 1; }
    // Whether the batches and texts waiting leave room for more (lock held).
    bool roomToWait() const { return !roomFull_; }
    // Notes a change of the bytes waiting or made (lock held); true when it
    // lets threads go on that waited for room. Once at a bound, room counts
    // again only well below it, so that the threads waiting for it are woken
    // once for many batches written, not for each: a wake-up costs more
    // than the text of a batch takes to make.
    bool eased();
    void keepSpare(std::vector<std::string>& spare, std::string&& buffer);
    static std::string takeSpare(std::vector<std::string>& spare);
    // The whole stretch is read (lock held).
    void scanned(size_t stretch, RowSource& source);
    Stretch* find(size_t stretch);
    // Stretches whose start is now known get it (lock held).
    void start();
    // One thread's part: tasks until the run ends or, given `until`, until
    // that holds. Called with the lock held, returns with it held.
    void work(std::unique_lock<std::mutex>& lock, bool caller, const std::function<bool()>& until);
    // Its steps (lock held): false when there was nothing to do.
    bool writeNext(std::unique_lock<std::mutex>& lock);
    void scanNext(std::unique_lock<std::mutex>& lock, bool caller);
    bool makeNext(std::unique_lock<std::mutex>& lock, Maker& m);
    // The text the thread holds, if any, is anyone's to write.
    void release(Maker& m);
    // The text of a batch into `made`, with cells `text` that stand before
    // it unless `fresh`; its rows.
    uint64_t make(const Task& task, const Stretch& s, bool fresh, RowText& text, std::string& made);
    void fail();

    const std::vector<DecodeList>& decoders_;
    const std::vector<std::string> noData_;
    CsvOutputFile& out_;
    const uint64_t rate_;
    const unsigned threads_;
    const size_t mostWaiting_;

    const Scan* scan_ = nullptr;
    const std::function<bool()>* tick_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Stretch> stretches_;  // from the oldest not yet written
    size_t first_ = 0;               // the number of stretches_.front()
    size_t count_ = 0;
    size_t nextScan_ = 0;
    // Batches of started stretches, the ones written soonest first.
    std::map<std::pair<size_t, size_t>, Task> ready_;
    // Buffers to fill again, of batches and of texts.
    std::vector<std::string> spareBatches_;
    std::vector<std::string> spareTexts_;
    size_t waiting_ = 0;             // bytes of batches and texts not yet written
    size_t made_ = 0;                // bytes of texts not yet written
    size_t mostWaited_ = 0;
    bool roomFull_ = false;          // waiting_ reached its bound and is not yet well below it
    bool madeFull_ = false;          // made_ likewise
    std::atomic<size_t> rowWidth_;   // the text of a row, at most as far as seen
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
