#include "conversion/RowText.h"

#include "platform/CsvField.h"

#include <algorithm>

namespace qalvo {

RowText::RowText(const std::vector<DecodeList>& decoders, const std::vector<std::string>& noData)
    : noData_(noData), offsets_(noData.size() + 1), nextOffsets_(noData.size() + 1)
{
    uint32_t kept = 0;
    for (const DecodeList& list : decoders) {
        firstCell_.push_back(uint32_t(cells_.size()));
        for (size_t i = 0; i < list.count(); ++i) {
            const Decode* d = list.at(i);
            const unsigned width = d->fieldWidth() <= kWidestKept ? d->fieldWidth() : 0;
            Cell cell{d, width, kept, 0, 0, false};
            if (width > 0 && !d->fieldInWord(cell.mask, cell.shift, cell.bigEndian))
                cell.mask = 0;
            cells_.push_back(cell);
            if (width > 0)
                kept += 1u << width;
        }
    }
    firstCell_.push_back(uint32_t(cells_.size()));
    kept_.assign(kept, 0);
    clear();
}

void RowText::clear()
{
    row_.size = 0;
    for (size_t c = 0; c < noData_.size(); ++c) {
        offsets_[c] = uint32_t(row_.size);
        row_.add(noData_[c].data(), noData_[c].size());
    }
    offsets_.back() = uint32_t(row_.size);
    changing_ = false;
}

void RowText::copyRun(uint32_t to)
{
    if (to <= from_)
        return;
    const uint32_t begin = offsets_[from_];
    const uint32_t base = uint32_t(next_.size);
    next_.add(row_.bytes.data() + begin, offsets_[to] - begin);
    for (uint32_t c = from_; c < to; ++c)
        nextOffsets_[c] = offsets_[c] - begin + base;
    from_ = to;
}

void RowText::appendKept(const Cell& cell, uint64_t value)
{
    uint64_t& entry = kept_[cell.kept + value];
    if (entry == 0) {
        scratch_.clear();
        cell.decoder->appendFieldText(scratch_, value);
        const size_t at = keptText_.size();
        appendCsvCell(keptText_, scratch_);
        const size_t length = keptText_.size() - at;
        if (length >= kLongestKept) {
            // Too long to note: written as it is, each time.
            next_.add(keptText_.data() + at, length);
            keptText_.resize(at);
            return;
        }
        entry = uint64_t(at) << 24 | length;
    }
    const size_t at = size_t(entry >> 24), length = size_t(entry % kLongestKept);
    if (length <= kBlock && at + kBlock <= keptText_.size()) {
        // One block whatever the length: no call for a few bytes.
        std::memcpy(next_.room(kBlock), keptText_.data() + at, kBlock);
        next_.size += length;
    } else {
        next_.add(keptText_.data() + at, length);
    }
}

void RowText::appendCell(const Cell& cell, const uint8_t* data, uint32_t length)
{
    uint64_t value = 0;
    if (cell.width > 0 && cell.decoder->fieldValue(data, length, value)) {
        appendKept(cell, value);
        return;
    }
    appendMade(cell, data, length);
}

void RowText::appendMade(const Cell& cell, const uint8_t* data, uint32_t length)
{
    scratch_.clear();
    cell.decoder->appendTo(scratch_, data, length);
    if (csvNeedsQuotes(scratch_)) {
        const std::string field = csvField(scratch_);
        next_.add(field.data(), field.size());
    } else {
        next_.add(scratch_.data(), scratch_.size());
    }
    *next_.room(1) = ',';
    ++next_.size;
}

void RowText::change(uint32_t column, const uint8_t* data, uint32_t length)
{
    if (!changing_) {
        changing_ = true;
        next_.size = 0;
        from_ = 0;
    }
    copyRun(column);
    nextOffsets_[column] = uint32_t(next_.size);
    const uint32_t first = firstCell_[column], end = firstCell_[column + 1];
    if (length >= 8) {
        // A whole frame: the fields of most cells come out of one word.
        uint64_t little;
        std::memcpy(&little, data, sizeof little);
        const uint64_t big = __builtin_bswap64(little);
        for (uint32_t i = first; i < end; ++i) {
            const Cell& cell = cells_[i];
            if (cell.mask != 0)
                appendKept(cell, ((cell.bigEndian ? big : little) & cell.mask) >> cell.shift);
            else
                appendCell(cell, data, length);
        }
    } else {
        for (uint32_t i = first; i < end; ++i)
            appendCell(cells_[i], data, length);
    }
    from_ = column + 1;
}

void RowText::applyChanges()
{
    if (!changing_)
        return;
    copyRun(uint32_t(noData_.size()));
    nextOffsets_.back() = uint32_t(next_.size);
    std::swap(row_, next_);
    offsets_.swap(nextOffsets_);
    changing_ = false;
}

void RowText::appendRow(std::string& out, std::string_view timeCell)
{
    applyChanges();
    out.append(timeCell.data(), timeCell.size());
    out.append(row_.bytes.data(), row_.size);
    out += "\r\n";
}

} // namespace qalvo
