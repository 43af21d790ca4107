#include "conversion/CsvText.h"

#include "parameters/DecodeList.h"

namespace qalvo {

void appendDecodedCells(std::string& out, const DecodeList& decoders, const uint8_t* data, unsigned length)
{
    for (size_t i = 0; i < decoders.count(); ++i) {
        // Made in place; the rare text that needs quotes is written again.
        const size_t at = out.size();
        decoders.at(i)->appendTo(out, data, length);
        if (csvNeedsQuotes(std::string_view(out).substr(at))) {
            const std::string text = out.substr(at);
            out.resize(at);
            appendCsvField(out, text);
        }
        out += ',';
    }
}

void AppendTimeText(std::string& out, uint64_t total)
{
    // "%llu.%04u," of seconds and their ten-thousandths.
    char digits[32];
    char* end = digits + sizeof digits;
    char* p = end;
    *--p = ',';
    uint64_t fraction = total % 10000;
    for (int i = 0; i < 4; ++i, fraction /= 10)
        *--p = char('0' + fraction % 10);
    *--p = '.';
    uint64_t seconds = total / 10000;
    do {
        *--p = char('0' + seconds % 10);
        seconds /= 10;
    } while (seconds > 0);
    out.append(p, size_t(end - p));
}

} // namespace qalvo
