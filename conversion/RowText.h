#pragma once
// The CSV text of a conversion's rows: every column's cells, decoded from
// the last bytes the column was given, kept one after the other as the last
// row showed them. A row is its time cell, then the cells of the row before
// with those of the columns that changed decoded anew, then its end; the
// unchanged runs between changed columns are copied whole. The cell of a
// narrow field (eight bits at most) is made once per value and then copied.
#include "parameters/DecodeList.h"

#include <cstdint>
#include <cstring>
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
    static constexpr unsigned kWidestKept = 8;
    // Kept texts at most: the narrowest fields' first (2 MiB).
    static constexpr size_t kMostKept = size_t(1) << 17;

    // Text that grows without a call per piece: its string is never shorter
    // than `size`.
    struct Text {
        std::string bytes;
        size_t size = 0;
        char* room(size_t n)
        {
            if (size + n > bytes.size())
                bytes.resize(std::max(2 * bytes.size(), size + n + 4096));
            return &bytes[size];
        }
        void add(const char* p, size_t n)
        {
            std::memcpy(room(n), p, n);
            size += n;
        }
    };
    struct Cell {
        const Decode* decoder;
        unsigned width;  // of its field, when kept by value; else 0
        uint32_t kept;   // its first entry in kept_
        // The field in the data's first word, when it lies there (mask not 0).
        uint64_t mask;
        unsigned shift;
        bool bigEndian;
    };

    // Copies the cells of columns [from_, to) as they stood into next_.
    void copyRun(uint32_t to);
    // Appends a cell: the decoder's text as a CSV field, and ",". Made:
    // by the decoder each time.
    void appendCell(const Cell& cell, const uint8_t* data, uint32_t length);
    void appendMade(const Cell& cell, const uint8_t* data, uint32_t length);
    // The text of a value of a kept cell's field, made and noted the first time.
    void appendKept(const Cell& cell, uint64_t value);

    const std::vector<std::string>& noData_;
    std::vector<Cell> cells_;            // every column's, in order
    std::vector<uint32_t> firstCell_;    // each column's first in cells_; then the end
    // A kept cell text, copied as one block whatever its length; a longer
    // one lies in keptLong_ (its place and length in `text`).
    struct Kept {
        char text[15];
        uint8_t length;  // 0: not made yet
    };
    static constexpr uint8_t kLong = 0xFF;
    std::vector<Kept> kept_;
    std::string keptLong_;
    std::string scratch_;
    // The cells of the last row and where each column's begin; the last
    // offset is the end.
    Text row_;
    std::vector<uint32_t> offsets_;
    // The row being made from them.
    Text next_;
    std::vector<uint32_t> nextOffsets_;
    uint32_t from_ = 0;  // the first column not yet in next_
    bool changing_ = false;
};

} // namespace qalvo
