#pragma once
// The cells of the converters' CSV files: fields as platform/CsvField.h
// writes them, and the decoded cells of a record.
#include "platform/CsvField.h"

#include <cstdint>
#include <string>

namespace qalvo {

class DecodeList;

// Every decoder's text of the data as a cell, in list order.
void appendDecodedCells(std::string& out, const DecodeList& decoders, const uint8_t* data, unsigned length);

} // namespace qalvo
