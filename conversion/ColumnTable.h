#pragma once
// The output columns of a record conversion, held as four lists of equal
// length, and the CAN identifiers a file carries for the message chooser.
#include "conversion/ColumnIndex.h"
#include "parameters/DecodeList.h"
#include "platform/CsvField.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

// What a column matches. Values other than these are record types: such a
// column is bound and takes records of that type with its key.
enum ColumnType : uint8_t {
    kBuiltInSensorColumn = 3,  // "QV6": records of type 0x03
    kMode01Request = 155,
    kMode06Request = 156,
    kMode21Request = 157,
    kMode22Request = 158,
    kMode23Request = 159,
    kReplyTemplate = 160,      // an OBD reply not yet seen in the data
    kCan1DatabaseMessage = 230,
    kCan2DatabaseMessage = 231,
    kJ1939Template = 232,
    kRawCan1 = 236,
    kRawCan2 = 237,
    kRawCan3 = 238,
};

struct ColumnTable {
    std::vector<uint8_t> kinds;
    std::vector<uint64_t> keys;
    std::vector<DecodeList> decoders;  // one decoder per output cell
    // The header names, one per decoder, as they read (quoted for CSV only
    // when written).
    std::vector<std::vector<std::string>> names;

    size_t size() const { return kinds.size(); }
    void append(uint8_t kind, uint64_t key, const DecodeList& list, std::vector<std::string> header)
    {
        kinds.push_back(kind);
        keys.push_back(key);
        decoders.push_back(list);
        names.push_back(std::move(header));
    }
    void erase(size_t i)
    {
        kinds.erase(kinds.begin() + long(i));
        keys.erase(keys.begin() + long(i));
        decoders.erase(decoders.begin() + long(i));
        names.erase(names.begin() + long(i));
    }
};

// The names of a header text that the registry gives for a raw record: each
// name a CSV field followed by ",".
inline std::vector<std::string> SplitHeaderNames(const std::string& header)
{
    return splitCsvCells(header);
}

// The CAN identifiers of a file in order of first appearance, with their frame counts.
struct SeenIdentifiers {
    std::vector<uint8_t> types;
    std::vector<uint64_t> identifiers;
    std::vector<uint64_t> counts;

    void count(uint8_t type, uint64_t identifier, uint64_t frames = 1)
    {
        if (const auto* at = where.find(type, identifier)) {
            counts[at->front()] += frames;
            return;
        }
        where.add(type, identifier, uint32_t(types.size()));
        types.push_back(type);
        identifiers.push_back(identifier);
        counts.push_back(frames);
    }
    ColumnIndex where;  // the position of each pair
};

// Lets the user choose which CAN traffic becomes columns (the message
// chooser). A chooser that has been answered once in a run writes the same
// choice back again without asking.
class CanFrameChooser {
public:
    virtual ~CanFrameChooser() = default;
    // Appends the chosen columns; false when the user closed it without OK.
    virtual bool chooseColumns(const SeenIdentifiers& seen, ColumnTable& columns) = 0;
};

} // namespace qalvo
