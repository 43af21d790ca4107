#include "conversion/RowPipeline.h"

#include "conversion/CsvText.h"
#include "conversion/RowBatch.h"
#include "conversion/RowText.h"

#include <algorithm>
#include <chrono>
#include <sched.h>

namespace qalvo {

unsigned RowPipeline::DefaultThreads()
{
    cpu_set_t set;
    int processors = 1;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        processors = CPU_COUNT(&set);
    return unsigned(std::clamp(processors, 1, 5));
}

RowPipeline::RowPipeline(const std::vector<DecodeList>& decoders, std::vector<std::string> noData,
                         CsvOutputFile& out, uint64_t rate, unsigned threads, size_t mostWaiting)
    : decoders_(decoders), noData_(std::move(noData)), out_(out), rate_(rate),
      threads_(threads == 0 ? DefaultThreads() : threads), mostWaiting_(mostWaiting)
{
    // Until rows are made, a row is taken to be as wide as its no-data
    // cells and a time.
    size_t width = 16;
    for (const std::string& cells : noData_)
        width += cells.size();
    rowWidth_ = width;
}

uint32_t RowPipeline::rowsPerBatch() const
{
    return uint32_t(std::clamp<size_t>(kBatchText / rowWidth_.load(std::memory_order_relaxed), 1, UINT32_MAX));
}

void RowPipeline::keepSpare(std::vector<std::string>& spare, std::string&& buffer)
{
    // As many as are in use at once; more would only hold memory.
    buffer.clear();
    if (spare.size() < 2 * size_t(threads_) + 2)
        spare.push_back(std::move(buffer));
}

std::string RowPipeline::takeSpare(std::vector<std::string>& spare)
{
    std::string buffer;
    if (!spare.empty()) {
        buffer = std::move(spare.back());
        spare.pop_back();
    }
    return buffer;
}

RowPipeline::~RowPipeline() = default;

bool RowPipeline::run(size_t stretches, const Scan& scan, const std::function<bool()>& tick)
{
    scan_ = &scan;
    tick_ = &tick;
    count_ = stretches;
    std::vector<std::thread> helpers;
    try {
        for (unsigned i = 1; i < threads_ && i < 2 * stretches + 1; ++i)
            helpers.emplace_back([this] {
                try {
                    std::unique_lock<std::mutex> lock(mutex_);
                    work(lock, false, nullptr);
                } catch (...) {
                    fail();  // out of memory
                }
            });
    } catch (...) {
        fail();  // no thread to be had: the conversion fails, the process goes on
    }
    try {
        std::unique_lock<std::mutex> lock(mutex_);
        work(lock, true, nullptr);
    } catch (...) {
        fail();
    }
    for (std::thread& t : helpers)
        t.join();
    return !failed() && !stopped_;
}

void RowPipeline::fail()
{
    failed_ = true;
    changed_.notify_all();
}

RowPipeline::Stretch* RowPipeline::find(size_t stretch)
{
    return stretch >= first_ && stretch < first_ + stretches_.size() ? &stretches_[stretch - first_] : nullptr;
}

void RowPipeline::handOver(size_t stretch, std::string& batch, uint32_t rows, bool caller)
{
    std::unique_lock<std::mutex> lock(mutex_);
    Stretch& s = *find(stretch);
    Task task{stretch, s.batches, std::move(batch), 0};
    task.waiting = task.bytes.size() + size_t(rows) * rowWidth_.load(std::memory_order_relaxed);
    waiting_ += task.waiting;
    mostWaited_ = std::max(mostWaited_, waiting_);
    eased();
    // A thread that waits is woken only when it could make this batch.
    const bool wake = s.started && (!madeFull_ || (stretch == first_ && s.batches == writtenBatches_));
    if (s.started)
        ready_.emplace(std::make_pair(stretch, s.batches), std::move(task));
    else
        s.waiting.push_back(std::move(task));
    ++s.batches;
    batch = takeSpare(spareBatches_);
    if (wake)
        changed_.notify_one();
    // The stretch being written keeps at most a few batches waiting; the
    // readers of later ones wait while the bytes waiting are at their bound.
    // Meanwhile they help with the batches rather than read ahead. Once
    // stopped, the stretch being written goes on when half of those are
    // written (writeNext wakes it then).
    if (stretch == first_ ? s.batches - writtenBatches_ < mostAhead() : roomToWait())
        return;
    const auto goOn = [&] { return stretch == first_ ? s.batches - writtenBatches_ <= mostAhead() / 2 : roomToWait(); };
    work(lock, caller, goOn);
}

bool RowPipeline::eased()
{
    bool eased = false;
    const size_t mostMade = 2 * size_t(threads_) * kBatchText;
    if (made_ >= mostMade) {
        madeFull_ = true;
    } else if (madeFull_ && made_ <= mostMade / 2) {
        madeFull_ = false;
        eased = true;
    }
    if (waiting_ >= mostWaiting_) {
        roomFull_ = true;
    } else if (roomFull_ && waiting_ <= mostWaiting_ - mostWaiting_ / 4) {
        roomFull_ = false;
        eased = true;
    }
    return eased;
}

void RowPipeline::scanned(size_t stretch, RowSource& source)
{
    Stretch& s = *find(stretch);
    s.scanned = true;
    s.changed.held = std::move(source.held_);
    s.changed.longer = std::move(source.long_);
    s.anyRecord = source.anyRecord_;
    s.lastSpan = source.lastSpan_;
    start();
}

void RowPipeline::start()
{
    for (;;) {
        if (!carried_) {
            if (started_ == 0) {
                carry_.held.assign(noData_.size(), Held());
                carry_.longer.assign(noData_.size(), std::string());
                carrySpan_ = 0;
            } else {
                // What the last started stretch left, once it is read.
                const Stretch* last = find(started_ - 1);
                if (!last || !last->scanned)
                    return;
                carry_ = last->start;
                for (size_t c = 0; c < noData_.size(); ++c) {
                    if (last->changed.held[c].length == RowSource::kNone)
                        continue;
                    carry_.held[c] = last->changed.held[c];
                    carry_.longer[c] = last->changed.longer[c];
                }
                carrySpan_ = last->anyRecord ? std::max(last->lastSpanBefore, last->lastSpan) : last->lastSpanBefore;
            }
            carried_ = true;
        }
        Stretch* next = find(started_);
        if (!next)
            return;  // not being read yet: the carry waits for it
        next->start = std::move(carry_);
        next->lastSpanBefore = carrySpan_;
        next->started = true;
        for (Task& task : next->waiting)
            ready_.emplace(std::make_pair(task.stretch, task.batch), std::move(task));
        next->waiting.clear();
        carried_ = false;
        ++started_;
        changed_.notify_all();
    }
}

// The cells a thread makes rows with, the batch they stand after, and the
// text it made that waits for its turn to be written: kept for as long as
// the thread works on a run, also in a reader's hand-over.
struct RowPipeline::Maker {
    RowText text;
    std::pair<size_t, size_t> last{SIZE_MAX, SIZE_MAX};
    std::pair<size_t, size_t> holding{SIZE_MAX, SIZE_MAX};
};

namespace {

thread_local RowPipeline::Maker* maker = nullptr;

} // namespace

void RowPipeline::release(Maker& m)
{
    if (m.holding.first == SIZE_MAX)
        return;
    if (Stretch* s = find(m.holding.first)) {
        const auto it = s->texts.find(m.holding.second);
        if (it != s->texts.end() && it->second.owner == &m)
            it->second.owner = nullptr;
    }
    m.holding = {SIZE_MAX, SIZE_MAX};
}

void RowPipeline::work(std::unique_lock<std::mutex>& lock, bool caller, const std::function<bool()>& until)
{
    std::unique_ptr<Maker> own;
    if (!maker) {
        own.reset(new Maker{RowText(decoders_, noData_)});
        maker = own.get();
    }
    Maker& m = *maker;
    // On the way out (the lock held), a text this thread holds is anyone's to write.
    struct Leave {
        RowPipeline& pipeline;
        std::unique_ptr<Maker>& own;
        Maker& m;
        ~Leave()
        {
            pipeline.release(m);
            if (own)
                maker = nullptr;
        }
    } leave{*this, own, m};
    for (;;) {
        if (failed() || stopped_)
            return;
        // The next text made is written first, also by a thread about to
        // go back to reading: the others may be asleep.
        if (writeNext(lock))
            continue;
        if (until && until())
            return;
        // The oldest stretch is done once read and written.
        Stretch* oldest = find(first_);
        if (!writing_ && oldest && oldest->scanned && writtenBatches_ == oldest->batches) {
            stretches_.pop_front();
            ++first_;
            writtenBatches_ = 0;
            changed_.notify_all();
            continue;
        }
        if (first_ == count_ && stretches_.empty())
            return;  // everything written
        // Read the next stretch (not while waiting inside a reader's
        // hand-over); the first is the caller's, so that a run of one
        // stretch reads on the caller's thread.
        const size_t window = 2 * size_t(threads_) + 2;  // stretches read ahead of the one written
        if (!until && nextScan_ < count_ && nextScan_ < first_ + window && (stretches_.empty() || roomToWait()) &&
            (caller || (nextScan_ > 0 && ready_.empty()))) {
            release(m);
            scanNext(lock, caller);
            continue;
        }
        if (makeNext(lock, m))
            continue;
        if (caller) {
            changed_.wait_for(lock, std::chrono::milliseconds(50));
            lock.unlock();
            const bool go = (*tick_)();
            lock.lock();
            if (!go) {
                stopped_ = true;
                fail();
            }
        } else {
            changed_.wait(lock);
        }
    }
}

bool RowPipeline::writeNext(std::unique_lock<std::mutex>& lock)
{
    // The oldest stretch's next text, once made, by whichever thread is
    // free: waking its maker to write it would cost more than its caches
    // save.
    Stretch* oldest = find(first_);
    if (writing_ || !oldest)
        return false;
    const auto it = oldest->texts.find(writtenBatches_);
    if (it == oldest->texts.end())
        return false;
    if (Maker* owner = it->second.owner)
        owner->holding = {SIZE_MAX, SIZE_MAX};
    std::string made = std::move(it->second.text);
    oldest->texts.erase(it);
    writing_ = true;
    lock.unlock();
    out_.writeThrough(made);
    const bool bad = out_.failed();
    lock.lock();
    writing_ = false;
    if (bad)
        fail();
    ++writtenBatches_;
    waiting_ -= made.size();
    made_ -= made.size();
    keepSpare(spareTexts_, std::move(made));
    // Woken: threads waiting for room once there is enough, and the reader
    // of this stretch once half the batches it has ahead are written. (The
    // stretch stays where it was: none is dropped while one is written.)
    if (eased() || (!oldest->scanned && oldest->batches - writtenBatches_ == mostAhead() / 2))
        changed_.notify_all();
    return true;
}

void RowPipeline::scanNext(std::unique_lock<std::mutex>& lock, bool caller)
{
    const size_t k = nextScan_++;
    stretches_.emplace_back();
    start();
    lock.unlock();
    bool ok = false;
    try {
        RowSource source(*this, k, noData_.size(), rate_, caller);
        ok = (*scan_)(k, source, caller) && !failed();
        if (ok) {
            source.handOver(true);
            lock.lock();
            scanned(k, source);
            lock.unlock();
        }
    } catch (...) {
        ok = false;  // out of memory
    }
    lock.lock();
    if (!ok)
        fail();
    changed_.notify_all();
}

bool RowPipeline::makeNext(std::unique_lock<std::mutex>& lock, Maker& m)
{
    // The batches written soonest first, while the texts made are few:
    // text made long before it is written has left the caches by then. A
    // thread that holds a text makes only the next to be written.
    if (ready_.empty())
        return false;
    const bool next = ready_.begin()->first == std::make_pair(first_, writtenBatches_);
    if (!next && (m.holding.first != SIZE_MAX || madeFull_))
        return false;
    release(m);
    Task task = std::move(ready_.begin()->second);
    ready_.erase(ready_.begin());
    // Cells standing after the batch before this one in its stretch need
    // no start. (After a stretch's last batch they may not show what it
    // changed after its last row.)
    const bool follows = task.batch > 0 && m.last == std::make_pair(task.stretch, task.batch - 1);
    Stretch& s = *find(task.stretch);
    std::string made = takeSpare(spareTexts_);
    const size_t likely = task.waiting - task.bytes.size();
    made.reserve(likely + likely / 4);  // grown once at most
    lock.unlock();
    uint64_t rows = 0;
    bool ok = true;
    try {
        rows = make(task, s, !follows, m.text, made);
        m.last = {task.stretch, task.batch};
    } catch (...) {
        ok = false;
        m.last = {SIZE_MAX, SIZE_MAX};
    }
    lock.lock();
    if (!ok) {
        fail();
        return true;
    }
    rows_ += rows;
    // The text waits now, instead of the batch and its likely text.
    waiting_ = waiting_ - task.waiting + made.size();
    made_ += made.size();
    mostWaited_ = std::max(mostWaited_, waiting_);
    if (rows > 0) {
        // The widest rows lately: wider ones at once, narrower ones by degrees.
        const size_t width = rowWidth_.load(std::memory_order_relaxed);
        rowWidth_ = std::max(made.size() / rows, width - width / 8);
    }
    keepSpare(spareBatches_, std::move(task.bytes));
    s.texts[task.batch] = {std::move(made), &m};
    m.holding = {task.stretch, task.batch};
    // This thread writes the text itself when it is next and no other
    // thread writes; others are woken only when there is room again.
    if (eased())
        changed_.notify_all();
    return true;
}

uint64_t RowPipeline::make(const Task& task, const Stretch& s, bool fresh, RowText& text, std::string& made)
{
    const char* p = task.bytes.data();
    const char* end = p + task.bytes.size();
    uint32_t column = 0, length = 0;
    const uint8_t* bytes = nullptr;
    // The cells as the batch starts: what the stretches before left, then
    // what this stretch changed before the batch.
    ++p;  // kStart
    if (fresh) {
        text.clear();
        for (uint32_t c = 0; c < s.start.held.size(); ++c) {
            const Held& h = s.start.held[c];
            if (h.length != RowSource::kNone)
                text.change(c, h.length <= 8 ? reinterpret_cast<const uint8_t*>(&h.word)
                                             : reinterpret_cast<const uint8_t*>(s.start.longer[c].data()),
                            h.length);
        }
        text.applyChanges();
    }
    while (RowBatch::readColumn(p, column, length, bytes))
        if (fresh)
            text.change(column, bytes, length);
    text.applyChanges();
    uint64_t rows = 0;
    std::string time;
    while (p < end) {
        const char tag = *p++;
        time.clear();
        bool shown = true;
        if (tag == RowBatch::kTimeCell) {
            const uint32_t n = RowBatch::read<uint32_t>(p);
            time.assign(p, n);
            p += n;
        } else {
            const uint64_t total = RowBatch::read<uint64_t>(p);
            AppendTimeText(time, total);
            // A stretch's first row at a rate is no row where the last row
            // before the stretch lies in the same span.
            shown = tag != RowBatch::kMarkedRow || total / 10 / rate_ > s.lastSpanBefore;
        }
        while (RowBatch::readColumn(p, column, length, bytes))
            text.change(column, bytes, length);
        if (shown) {
            text.appendRow(made, time);
            ++rows;
        } else {
            text.applyChanges();
        }
    }
    return rows;
}

} // namespace qalvo
