/*
 * Keeps the CAN chooser's state in parallel vectors, one entry per identifier sorted by record
 * type and identifier. listMessages numbers the name rows of the selected identifiers one after
 * another and records each identifier's row range in firstRow and lastRow. takeMessageSelection
 * reads the chosen rows back through those ranges into messageFlags, so it must follow the
 * listMessages that built the rows shown. writeBack then turns the kept flags into decoder
 * columns, and reset or a J1939 switch makes the next listing start over.
 */
#include "conversion/CanFrameChoice.h"

#include "parameters/Decode.h"
#include "parameters/OBDData.h"
#include "platform/Dialogs.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <tuple>

namespace qalvo {

const char* const CanFrameChoice::kEmptyWarning = "Please select at least one message to be processed";
const char* const CanFrameChoice::kSizeError = "Size Error";

CanFrameChoice::CanFrameChoice(OBDData& registry, const SeenIdentifiers& seen) : registry_(registry)
{
    std::vector<size_t> order(seen.types.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts an index vector, not the data, so types, identifiers and counts can be copied in the
    // same order; the stable sort keeps the seen order for equal pairs.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::tie(seen.types[a], seen.identifiers[a]) < std::tie(seen.types[b], seen.identifiers[b]);
    });
    for (size_t i : order) {
        types.push_back(seen.types[i]);
        identifiers.push_back(seen.identifiers[i]);
        counts.push_back(seen.counts[i]);
    }
    // Flags start empty: an identifier has none until listMessages first lists its names.
    messageFlags.resize(types.size());
    firstRow.assign(types.size(), -1);
    lastRow.assign(types.size(), -1);
}

std::string CanFrameChoice::IdentifierLine(uint8_t type, uint64_t identifier, uint64_t count)
{
    // Types pair up per bus, the odd one extended: 0xE0 gives "CAN1 %03llX", 0xE3 gives 1 + 3 / 2
    // = bus 2 with eight digits.
    const int bus = 1 + (type - 0xE0) / 2;
    const bool extended = (type & 1) != 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, extended ? "CAN%d %08llX - %llu" : "CAN%d %03llX - %llu", bus,
                  static_cast<unsigned long long>(identifier), static_cast<unsigned long long>(count));
    return buf;
}

std::vector<std::string> CanFrameChoice::identifierLines() const
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < types.size(); ++i)
        lines.push_back(IdentifierLine(types[i], identifiers[i], counts[i]));
    return lines;
}

bool CanFrameChoice::hasBus(int bus) const
{
    for (uint8_t t : types)
        if (1 + (t - 0xE0) / 2 == bus)
            return true;
    return false;
}

uint8_t CanFrameChoice::lookupType(size_t row) const
{
    // at() throws std::out_of_range for a row past the list.
    return useJ1939 ? uint8_t(types.at(row) - 16) : types.at(row);
}

std::vector<std::string> CanFrameChoice::namesOf(size_t row) const
{
    return SplitHeaderNames(registry_.rawRecordHeader(lookupType(row), identifiers[row], false));
}

std::vector<CanFrameChoice::MessageRow> CanFrameChoice::listMessages(const std::vector<size_t>& selectedIds)
{
    std::vector<size_t> ids = selectedIds;
    std::sort(ids.begin(), ids.end());
    firstRow.assign(types.size(), -1);
    lastRow.assign(types.size(), -1);
    std::vector<MessageRow> rows;
    // Rows run across identifiers in ascending order: ids {2, 0} with 3 and 2 names give
    // identifier 0 rows 0 to 2 and identifier 2 rows 3 to 4.
    for (size_t id : ids) {
        if (id >= types.size())
            continue;
        firstRow[id] = int64_t(rows.size());
        const std::vector<std::string> names = namesOf(id);
        std::vector<bool>& flags = messageFlags[id];
        for (size_t j = 0; j < names.size(); ++j) {
            // Flags only grow here, so names met before keep their choice and new ones start
            // chosen.
            if (j >= flags.size())
                flags.push_back(true);
            rows.push_back({names[j], bool(flags[j])});
        }
        // An identifier without names keeps no range, so takeMessageSelection leaves its flags
        // alone.
        if (names.empty())
            firstRow[id] = -1;
        else
            lastRow[id] = int64_t(rows.size()) - 1;
    }
    return rows;
}

void CanFrameChoice::takeMessageSelection(const std::vector<size_t>& selectedMessages)
{
    for (size_t id = 0; id < types.size(); ++id) {
        if (firstRow[id] < 0 || lastRow[id] < 0)
            continue;
        std::vector<bool>& flags = messageFlags[id];
        // Flags can outnumber the rows when an identifier now has fewer names than it had when
        // last listed; its flags are then kept as they were.
        if (size_t(lastRow[id] - firstRow[id] + 1) != flags.size()) {
            dialogs().Message(kSizeError, "Message");
            continue;
        }
        // A chosen row maps into its identifier's flags by offset: row 4 with firstRow 3 sets
        // flags[1].
        flags.assign(flags.size(), false);
        for (size_t row : selectedMessages)
            if (int64_t(row) >= firstRow[id] && int64_t(row) <= lastRow[id])
                flags[size_t(int64_t(row) - firstRow[id])] = true;
    }
}

void CanFrameChoice::reset()
{
    for (auto& flags : messageFlags)
        flags.clear();
    firstRow.assign(types.size(), -1);
    lastRow.assign(types.size(), -1);
}

CanFrameChoice::OkResult CanFrameChoice::ok(bool anyMessageSelected)
{
    if (anyMessageSelected)
        return OkResult::Accept;
    if (warnedEmpty)
        return OkResult::Close;
    // Only the first OK without a choice warns; a second one closes.
    warnedEmpty = true;
    dialogs().Message(kEmptyWarning, "Message");
    return OkResult::Warned;
}

void CanFrameChoice::writeBack(const std::vector<size_t>& selectedIds, bool ignoreRawCan, ColumnTable& columns) const
{
    std::vector<size_t> ids = selectedIds;
    std::sort(ids.begin(), ids.end());
    for (size_t id : ids) {
        if (id >= types.size())
            continue;
        const DecodeList decoders = registry_.decodersForRecord(lookupType(id), identifiers[id], false);
        const std::vector<std::string> names = namesOf(id);
        const std::vector<bool>& flags = messageFlags[id];
        DecodeList list;
        std::vector<std::string> header;
        // The shortest of flags, decoders and names bounds the loop, so an identifier never listed
        // adds nothing.
        for (size_t j = 0; j < flags.size() && j < decoders.count() && j < names.size(); ++j) {
            if (!flags[j] || (ignoreRawCan && decoders.at(j)->isRaw()))
                continue;
            list.add(decoders.at(j));
            header.push_back(names[j]);
        }
        if (list.count() > 0)
            columns.append(types[id], identifiers[id], list, header);
    }
}

} // namespace qalvo
