#include "conversion/CsvText.h"

#include "parameters/DecodeList.h"

namespace qalvo {

void appendDecodedCells(std::string& out, const DecodeList& decoders, const uint8_t* data, unsigned length)
{
    for (size_t i = 0; i < decoders.count(); ++i)
        appendCsvCell(out, decoders.at(i)->decode(data, length));
}

} // namespace qalvo
