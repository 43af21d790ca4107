#pragma once
// The cells of the converters' CSV files: fields as platform/CsvField.h
// writes them, the decoded cells of a record and its time cell.
#include "platform/CsvField.h"

#include <cstdint>
#include <string>

namespace qalvo {

class DecodeList;

// Every decoder's text of the data as a cell, in list order.
void appendDecodedCells(std::string& out, const DecodeList& decoders, const uint8_t* data, unsigned length);

// The time cell of a record: "seconds.dddd," of a time in 100-microsecond units.
void AppendTimeText(std::string& out, uint64_t total);

} // namespace qalvo
