#pragma once
// The form of the batches of rows that a RowSource hands to the
// RowPipeline: a run of entries, numbers in the machine's order.
//   kStart, then the columns the stretch's records had changed before the
//   batch; then rows: kRow, kMarkedRow (a stretch's first row at a rate)
//   and a time in 100-microsecond units, or kTimeCell and a time cell; then
//   the columns changed since the row before.
// A column is its number, its length and its bytes (eight when fewer, so
// that decoders may read a word); kEnd ends a list of columns.
#include <cstdint>
#include <cstring>
#include <string>

namespace qalvo::RowBatch {

constexpr char kStart = 'S';
constexpr char kRow = 'N';
constexpr char kMarkedRow = 'M';
constexpr char kTimeCell = 'T';
constexpr uint32_t kEnd = UINT32_MAX;

template <class T>
void put(std::string& batch, T value)
{
    batch.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
T read(const char*& p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

// A column: its word when `word` is given, else its longer bytes.
inline void putColumn(std::string& batch, uint32_t column, uint32_t length, const uint64_t* word,
                      const std::string& longer)
{
    put(batch, column);
    put(batch, length);
    if (word)
        put(batch, *word);
    else
        batch.append(longer.data(), length);
}

inline void putEnd(std::string& batch)
{
    put(batch, kEnd);
}

// Reads a column; false at the end of the list.
inline bool readColumn(const char*& p, uint32_t& column, uint32_t& length, const uint8_t*& bytes)
{
    column = read<uint32_t>(p);
    if (column == kEnd)
        return false;
    length = read<uint32_t>(p);
    bytes = reinterpret_cast<const uint8_t*>(p);
    p += length <= 8 ? 8 : length;
    return true;
}

} // namespace qalvo::RowBatch
