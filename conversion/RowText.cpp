#include "conversion/RowText.h"

#include "conversion/CsvText.h"

namespace qalvo {

RowText::RowText(const std::vector<DecodeList>& decoders, const std::vector<std::string>& noData)
    : decoders_(decoders), noData_(noData), offsets_(noData.size() + 1), nextOffsets_(noData.size() + 1)
{
    clear();
}

void RowText::clear()
{
    cells_.clear();
    for (size_t c = 0; c < noData_.size(); ++c) {
        offsets_[c] = uint32_t(cells_.size());
        cells_ += noData_[c];
    }
    offsets_.back() = uint32_t(cells_.size());
    changing_ = false;
}

void RowText::copyRun(uint32_t to)
{
    if (to <= from_)
        return;
    const uint32_t begin = offsets_[from_];
    const uint32_t base = uint32_t(next_.size());
    next_.append(cells_, begin, offsets_[to] - begin);
    for (uint32_t c = from_; c < to; ++c)
        nextOffsets_[c] = offsets_[c] - begin + base;
    from_ = to;
}

void RowText::change(uint32_t column, const uint8_t* data, uint32_t length)
{
    if (!changing_) {
        changing_ = true;
        next_.clear();
        from_ = 0;
    }
    copyRun(column);
    nextOffsets_[column] = uint32_t(next_.size());
    appendDecodedCells(next_, decoders_[column], data, length);
    from_ = column + 1;
}

void RowText::applyChanges()
{
    if (!changing_)
        return;
    copyRun(uint32_t(noData_.size()));
    nextOffsets_.back() = uint32_t(next_.size());
    cells_.swap(next_);
    offsets_.swap(nextOffsets_);
    changing_ = false;
}

void RowText::appendRow(std::string& out, std::string_view timeCell)
{
    applyChanges();
    out.append(timeCell.data(), timeCell.size());
    out += cells_;
    out += "\r\n";
}

} // namespace qalvo
