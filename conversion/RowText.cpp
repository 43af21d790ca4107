/*
 * Keeps the previous row's cells in row_, with offsets_ marking where each column begins. change
 * builds next_ by copying the unchanged runs whole and decoding only the changed columns, and
 * applyChanges swaps next_ in. The text of a narrow field is cached in kept_, one entry per value,
 * after it is first made; the constructor sizes that table.
 */
#include "conversion/RowText.h"

#include "platform/CsvField.h"

#include <algorithm>

namespace qalvo {

RowText::RowText(const std::vector<DecodeList>& decoders, const std::vector<std::string>& noData)
    : noData_(noData), offsets_(noData.size() + 1), nextOffsets_(noData.size() + 1)
{
    for (const DecodeList& list : decoders) {
        firstCell_.push_back(uint32_t(cells_.size()));
        for (size_t i = 0; i < list.count(); ++i)
            cells_.push_back({list.at(i), 0, 0, 0, 0, false});
    }
    firstCell_.push_back(uint32_t(cells_.size()));
    // The texts of narrow fields are kept, the narrowest first, as far as
    // memory allows.
    size_t kept = 0;
    // Fields of up to four bits get table room first, then those of up to eight, each while the
    // total stays within kMostKept; a field of width w takes 2^w entries, so 256 for eight bits.
    for (const unsigned widest : {4u, kWidestKept}) {
        for (Cell& cell : cells_) {
            const unsigned width = cell.decoder->fieldWidth();
            if (cell.width > 0 || width == 0 || width > widest || kept + (size_t(1) << width) > kMostKept)
                continue;
            cell.width = width;
            cell.kept = uint32_t(kept);
            kept += size_t(1) << width;
            // With mask 0, change hands the cell to appendCell instead of taking its field from
            // the first word.
            if (!cell.decoder->fieldInWord(cell.mask, cell.shift, cell.bigEndian))
                cell.mask = 0;
        }
    }
    kept_.assign(kept, Kept{});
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
    // One add copies columns from_ up to `to`, and their offsets move by base minus begin.
    const uint32_t begin = offsets_[from_];
    const uint32_t base = uint32_t(next_.size);
    next_.add(row_.bytes.data() + begin, offsets_[to] - begin);
    for (uint32_t c = from_; c < to; ++c)
        nextOffsets_[c] = offsets_[c] - begin + base;
    from_ = to;
}

void RowText::appendKept(const Cell& cell, uint64_t value)
{
    Kept& kept = kept_[cell.kept + value];
    if (kept.length == 0) {
        scratch_.clear();
        cell.decoder->appendFieldText(scratch_, value);
        const std::string text = csvField(scratch_) + ",";
        // Texts of up to 15 bytes sit inline; a longer one goes to keptLong_, and its 8-byte place
        // and 4-byte length are kept in `text`.
        if (text.size() <= sizeof kept.text) {
            std::memcpy(kept.text, text.data(), text.size());
            kept.length = uint8_t(text.size());
        } else {
            const uint64_t at = keptLong_.size();
            const uint32_t length = uint32_t(text.size());
            std::memcpy(kept.text, &at, sizeof at);
            std::memcpy(kept.text + sizeof at, &length, sizeof length);
            keptLong_ += text;
            kept.length = kLong;
        }
    }
    if (kept.length != kLong) {
        // The whole 16-byte entry is copied but size grows only by its length, and later appends
        // overwrite the extra bytes.
        std::memcpy(next_.room(sizeof kept), &kept, sizeof kept);
        next_.size += kept.length;
        return;
    }
    uint64_t at;
    uint32_t length;
    std::memcpy(&at, kept.text, sizeof at);
    std::memcpy(&length, kept.text + sizeof at, sizeof length);
    next_.add(keptLong_.data() + at, length);
}

void RowText::appendCell(const Cell& cell, const uint8_t* data, uint32_t length)
{
    uint64_t value = 0;
    // When fieldValue gives no value, the cell falls back to the decoder's full text.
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
    // The first change of a row starts next_ afresh.
    if (!changing_) {
        changing_ = true;
        next_.size = 0;
        from_ = 0;
    }
    copyRun(column);
    nextOffsets_[column] = uint32_t(next_.size);
    const uint32_t first = firstCell_[column], end = firstCell_[column + 1];
    // An eight-byte field can be read as one word, so cells with a mask skip their decoder.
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
    // The next copyRun starts after this column, so changes must come in rising column order.
    from_ = column + 1;
}

void RowText::applyChanges()
{
    if (!changing_)
        return;
    // Copies the columns after the last changed one.
    copyRun(uint32_t(noData_.size()));
    nextOffsets_.back() = uint32_t(next_.size);
    // Swapping keeps both buffers' capacity for the rows that follow.
    std::swap(row_, next_);
    offsets_.swap(nextOffsets_);
    changing_ = false;
}

void RowText::appendRow(std::string& out, std::string_view timeCell)
{
    // With no pending changes, the last row's cells are repeated.
    applyChanges();
    out.append(timeCell.data(), timeCell.size());
    out.append(row_.bytes.data(), row_.size);
    out += "\r\n";
}

} // namespace qalvo
