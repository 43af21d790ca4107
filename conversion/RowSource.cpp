/*
 * Packs one stretch's rows into batches for the pipeline. Each batch begins with a start mark, the
 * bytes of every column held so far and an end mark, so its text needs no batch before it. Each
 * row then follows as its tag and time, or its time cell, then the columns changed since the row
 * before and an end mark. A batch is handed over once it reaches the pipeline's rowsPerBatch rows
 * or kBatchBytes bytes, and a new one is started at once.
 */
#include "conversion/RowSource.h"

#include "conversion/RowPipeline.h"
#include "conversion/RowBatch.h"

namespace qalvo {

// kLowBytes[n] keeps the low n bytes of a word, such as 0xFFFF for two, so the bytes read past a
// short field never make equal values look different.
const uint64_t RowSource::kLowBytes[9] = {
    0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, ~uint64_t(0)};

RowSource::RowSource(RowPipeline& pipeline, size_t stretch, size_t columns, uint64_t rate, bool caller)
    : pipeline_(pipeline), stretch_(stretch), rate_(rate), caller_(caller), held_(columns), long_(columns),
      changed_((columns + 63) / 64, 0)
{
    // Room past kBatchBytes, since endRow checks the size only after a whole row has been put.
    batch_.reserve(kBatchBytes + 4096);
    startBatch();
}

bool RowSource::stopped() const
{
    return pipeline_.failed();
}

void RowSource::helpUntil(const std::function<bool()>& done)
{
    std::unique_lock<std::mutex> lock(pipeline_.mutex_);
    pipeline_.work(lock, caller_, done);
}

void RowSource::nudge()
{
    std::lock_guard<std::mutex> lock(pipeline_.mutex_);
    pipeline_.changed_.notify_all();
}

bool RowSource::takeLong(uint32_t column, const uint8_t* data, uint32_t length)
{
    Held& h = held_[column];
    std::string& bytes = long_[column];
    // The first take of a column always differs here, because its length starts as kNone.
    if (h.length == length && std::memcmp(bytes.data(), data, length) == 0)
        return false;
    bytes.assign(reinterpret_cast<const char*>(data), length);
    h.length = length;
    return true;
}

void RowSource::putColumn(uint32_t column)
{
    const Held& h = held_[column];
    RowBatch::putColumn(batch_, column, h.length, h.length <= 8 ? &h.word : nullptr, long_[column]);
}

void RowSource::startBatch()
{
    batchRows_ = 0;
    mostRows_ = pipeline_.rowsPerBatch();
    batch_ += RowBatch::kStart;
    // Every column held so far is repeated, so the batch's text can be made without the batches
    // before it.
    for (uint32_t c = 0; c < held_.size(); ++c)
        if (held_[c].length != kNone)
            putColumn(c);
    RowBatch::putEnd(batch_);
    // handOver compares against this size to drop a batch that holds no row.
    batchStart_ = batch_.size();
}

void RowSource::putRow(char tag, uint64_t total)
{
    batch_ += tag;
    RowBatch::put(batch_, total);
    endRow();
}

void RowSource::row(std::string_view timeCell)
{
    batch_ += RowBatch::kTimeCell;
    RowBatch::put(batch_, uint32_t(timeCell.size()));
    batch_.append(timeCell.data(), timeCell.size());
    endRow();
}

void RowSource::endRow()
{
    // Lowest set bit first, so columns come out in rising order, as RowText::change requires; for
    // example, bits 0b1010 in word 1 give columns 65 and 67.
    for (size_t w = 0; w < changed_.size(); ++w) {
        for (uint64_t bits = changed_[w]; bits != 0; bits &= bits - 1)
            putColumn(uint32_t(w * 64 + size_t(__builtin_ctzll(bits))));
        changed_[w] = 0;
    }
    RowBatch::putEnd(batch_);
    // The check comes after the row's end mark, so a row is never split between batches.
    if (++batchRows_ >= mostRows_ || batch_.size() >= kBatchBytes)
        handOver(false);
}

void RowSource::handOver(bool last)
{
    // A batch with no rows past its start is dropped rather than handed over.
    if (batch_.size() > batchStart_)
        pipeline_.handOver(stretch_, batch_, batchRows_, caller_);
    batch_.clear();
    if (!last)
        startBatch();
}

} // namespace qalvo
