#pragma once
// The CSV text of a conversion's rows: every column's cells, decoded from
// the last bytes the column was given, kept one after the other as the last
// row showed them. A row is its time cell, then the cells of the row before
// with those of the columns that changed decoded anew, then its end; the
// unchanged runs between changed columns are copied whole.
#include "parameters/DecodeList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qalvo {

class RowText {
public:
    // `noData` are the cells each column shows before its first bytes (such
    // as "No Data,"); the decoders turn bytes into its cells. Both must
    // outlive this.
    RowText(const std::vector<DecodeList>& decoders, const std::vector<std::string>& noData);

    // Every column back to its no-data cells.
    void clear();
    // A row's changes, in rising column order: each changed column and its
    // new bytes. Then either appendRow or, to take the changes without
    // writing a row, applyChanges.
    void change(uint32_t column, const uint8_t* data, uint32_t length);
    void applyChanges();
    // Appends the time cell, every column's cells and the line end to `out`.
    void appendRow(std::string& out, std::string_view timeCell);

private:
    // Copies the cells of columns [from_, to) as they stood into next_.
    void copyRun(uint32_t to);

    const std::vector<DecodeList>& decoders_;
    const std::vector<std::string>& noData_;
    // The cells of the last row and where each column's begin; the last
    // offset is the end.
    std::string cells_;
    std::vector<uint32_t> offsets_;
    // The row being made from them.
    std::string next_;
    std::vector<uint32_t> nextOffsets_;
    uint32_t from_ = 0;  // the first column not yet in next_
    bool changing_ = false;
};

} // namespace qalvo
