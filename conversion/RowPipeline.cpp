#include "conversion/RowPipeline.h"

#include "conversion/CsvText.h"

#include <cstring>

namespace qalvo {

namespace {

// A batch is a run of entries: 'R' and the time cell, 'C' and a column's
// new bytes, 'E' at the end of a row. Numbers are 32-bit, as the machine
// keeps them.
void putNumber(std::string& batch, size_t value)
{
    const uint32_t v = uint32_t(value);
    batch.append(reinterpret_cast<const char*>(&v), sizeof v);
}

uint32_t takeNumber(const char*& p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

} // namespace

RowPipeline::RowPipeline(const std::vector<DecodeList>& decoders, std::vector<std::string> cells,
                         CsvOutputFile& out)
    : decoders_(decoders), cells_(std::move(cells)), out_(out)
{
    batch_.reserve(kBatchBytes + 4096);
    worker_ = std::thread([this] { work(); });
}

RowPipeline::~RowPipeline()
{
    if (worker_.joinable()) {
        // Not finished: what waits is not wanted any more.
        failed_ = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
}

void RowPipeline::beginRow(std::string_view timeCell)
{
    batch_ += 'R';
    putNumber(batch_, timeCell.size());
    batch_.append(timeCell.data(), timeCell.size());
}

void RowPipeline::change(uint32_t column, const uint8_t* data, size_t length)
{
    batch_ += 'C';
    putNumber(batch_, column);
    putNumber(batch_, length);
    batch_.append(reinterpret_cast<const char*>(data), length);
}

void RowPipeline::endRow()
{
    batch_ += 'E';
    if (batch_.size() >= kBatchBytes)
        handOver();
}

void RowPipeline::handOver()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The worker keeps up, or the caller waits for it.
    changed_.wait(lock, [this] { return full_.size() < kBatchesWaiting || failed(); });
    full_.push_back(std::move(batch_));
    if (empty_.empty()) {
        batch_ = std::string();
        batch_.reserve(kBatchBytes + 4096);
    } else {
        batch_ = std::move(empty_.back());
        empty_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
}

bool RowPipeline::finish()
{
    if (!batch_.empty())
        handOver();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
    return !failed();
}

void RowPipeline::work()
{
    for (;;) {
        std::string batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !full_.empty() || closing_; });
            if (full_.empty())
                return;
            batch = std::move(full_.front());
            full_.pop_front();
        }
        if (!failed()) {
            try {
                writeBatch(batch);
            } catch (...) {
                failed_ = true;  // out of memory: the conversion fails, the process goes on
            }
            if (out_.failed())
                failed_ = true;
        }
        batch.clear();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            empty_.push_back(std::move(batch));
        }
        changed_.notify_all();
    }
}

void RowPipeline::writeBatch(const std::string& batch)
{
    const char* p = batch.data();
    const char* end = p + batch.size();
    while (p < end) {
        const char tag = *p++;
        if (tag == 'R') {
            const uint32_t n = takeNumber(p);
            out_.buffer().append(p, n);
            p += n;
        } else if (tag == 'C') {
            const uint32_t column = takeNumber(p);
            const uint32_t n = takeNumber(p);
            std::string& cells = cells_[column];
            cells.clear();
            appendDecodedCells(cells, decoders_[column], reinterpret_cast<const uint8_t*>(p), n);
            p += n;
        } else {
            std::string& row = out_.buffer();
            for (const std::string& cells : cells_)
                row += cells;
            row += "\r\n";
            out_.written();
        }
    }
}

} // namespace qalvo
