/*
 * Adapts the PID table to J1939 messages, where an index carries a source address in its bits from
 * 24 up and the record number below them. Methods that read a record pass maskedIndex(index) to
 * PidData. Codes and device codes get the source put back in: codeAt stores the source less one in
 * the code's top byte, and indexOfCode reverses that. Source addresses come from per-control texts
 * that must parse as one hex byte. Decoders for a received identifier are built once for each PGN
 * and cached, and rawHeader names the same columns in the same order.
 */
#include "parameters/J1939PidData.h"

#include "parameters/Decode.h"
#include "parameters/NumberText.h"
#include "platform/Dialogs.h"

#include <cstdio>

namespace qalvo {

// Its first word, FF, passes parseSourceAddress as 0xFF, so a key with no text of its own reads as
// all nodes.
const char* const J1939PidData::kDefaultSourceText = "FF (00-FE, FF all)";

J1939PidData::J1939PidData(const std::string& fileName, int tableType, bool quiet)
    : PidData(fileName, tableType, quiet)
{
}

J1939PidData::J1939PidData(int unused) : PidData(unused) {}

J1939PidData::~J1939PidData() = default;

bool J1939PidData::parseSourceAddress(const std::string& text, unsigned& sa)
{
    // Only the first word separated by spaces or tabs is read: "1A extra" gives 0x1A, and a blank
    // text fails.
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos)
        return false;
    size_t e = text.find_first_of(" \t", b);
    std::string word = text.substr(b, e == std::string::npos ? std::string::npos : e - b);
    uint64_t v = 0;
    if (!parseWholeHex(word, v) || v > 0xFF)
        return false;
    sa = unsigned(v);
    return true;
}

uint32_t J1939PidData::pgnOfIdentifier(uint64_t identifier)
{
    // Identifier 18EAFF00 gives PGN EAFF, whose PF byte EA is below F0, so the result is EA00;
    // 18FEF100 keeps FEF1.
    uint32_t pgn = uint32_t((identifier >> 8) & 0x3FFFF);
    if (((pgn >> 8) & 0xFF) < 0xF0)
        pgn &= 0x3FF00;  // PDU1: the PS byte is the destination address
    return pgn;
}

void J1939PidData::setSourceText(int64_t controlKey, const std::string& text)
{
    // forgetSource removes the entry, so the default text applies again.
    sourceTexts_[controlKey] = text;
}

std::string J1939PidData::sourceText(int64_t controlKey) const
{
    auto it = sourceTexts_.find(controlKey);
    return it == sourceTexts_.end() ? std::string(kDefaultSourceText) : it->second;
}

void J1939PidData::forgetSource(int64_t controlKey)
{
    sourceTexts_.erase(controlKey);
}

bool J1939PidData::checkSource(int64_t controlKey) const
{
    unsigned sa = 0;
    if (parseSourceAddress(sourceText(controlKey), sa))
        return true;
    dialogs().Message("Invalid source address: " + sourceText(controlKey) +
                          "\nEnter 00 to FE for one node, or FF for all nodes.",
                      "Message");
    return false;
}

std::string J1939PidData::deviceCode(int64_t index) const
{
    // Only a code that starts with "P00" gets the source in place of its 00: with source 1A,
    // "P00..." becomes "P1A...".
    std::string code = PidData::deviceCode(maskedIndex(index));
    if (code.compare(0, 3, "P00") != 0)
        return code;
    char sa[8];
    std::snprintf(sa, sizeof sa, "P%02X", sourceOf(index));
    return sa + code.substr(3);
}

// Like the forwarders below, passes maskedIndex(index) rather than the index, whose bits from 24
// up hold the source that selectedIndexes and indexOfCode add.
std::string J1939PidData::shortName(int64_t index) const
{
    return PidData::shortName(maskedIndex(index));
}

int J1939PidData::pidNumber(int64_t index) const
{
    return PidData::pidNumber(maskedIndex(index));
}

std::string J1939PidData::displayName(int64_t index, int withUnits) const
{
    return PidData::displayName(maskedIndex(index), withUnits);
}

std::string J1939PidData::displayNameUnits(int64_t index) const
{
    return PidData::displayNameUnits(maskedIndex(index));
}

std::unique_ptr<Decode> J1939PidData::makeDecoder(int64_t index) const
{
    return PidData::makeDecoder(maskedIndex(index));
}

DecodeList J1939PidData::decodersForAddress(uint64_t rawAddress)
{
    uint32_t pgn = pgnOfIdentifier(rawAddress);
    auto it = decoders_.find(pgn);
    // Built once for each PGN from every record whose PID equals it, in record order. An empty
    // result is cached too, so later calls do not scan again. The decoders live on the heap and
    // are owned by the map, so the lists returned keep valid pointers when the map grows.
    if (it == decoders_.end()) {
        std::vector<std::unique_ptr<Decode>> made;
        for (size_t i = 0; i < records_.size(); ++i)
            if (uint32_t(records_[i].pid) == pgn)
                made.push_back(makeDecoder(int64_t(i)));
        it = decoders_.emplace(pgn, std::move(made)).first;
    }
    DecodeList list;
    for (const auto& d : it->second)
        list.add(d.get());
    // A PGN with no records decodes as one raw hex column.
    if (list.count() == 0)
        list.addRaw();
    return list;
}

std::string J1939PidData::csvHeader(int64_t index) const
{
    return PidData::csvHeader(maskedIndex(index));
}

std::string J1939PidData::rawHeader(uint64_t rawAddress) const
{
    uint32_t pgn = pgnOfIdentifier(rawAddress);
    std::string header;
    // Same records and order as decodersForAddress, so headers line up with its columns.
    for (size_t i = 0; i < records_.size(); ++i)
        if (uint32_t(records_[i].pid) == pgn)
            header += displayNameUnits(int64_t(i)) + ",";
    if (header.empty()) {
        char buf[40];
        // PGN FEF1 with no records gives "Raw Decode for FEF1,".
        std::snprintf(buf, sizeof buf, "Raw Decode for %04X,", pgn);
        header = buf;
    }
    return header;
}

std::string J1939PidData::processData(int64_t index, const std::string& reply, const std::vector<int32_t>& positions,
                                      uint64_t mask, const std::string& decodeSpec, DecodeFlags flags) const
{
    return PidData::processData(maskedIndex(index), reply, positions, mask, decodeSpec, flags);
}

std::string J1939PidData::decodeValue(int64_t index, const std::string& reply, DecodeFlags flags) const
{
    return PidData::decodeValue(maskedIndex(index), reply, flags);
}

std::string J1939PidData::definitionLine(int64_t index) const
{
    return PidData::definitionLine(maskedIndex(index));
}

std::vector<int> J1939PidData::yearsOf(int64_t index) const
{
    return PidData::yearsOf(maskedIndex(index));
}

std::vector<std::string> J1939PidData::modelsOf(int64_t index) const
{
    return PidData::modelsOf(maskedIndex(index));
}

uint64_t J1939PidData::adjustCode(int64_t controlKey, uint64_t index) const
{
    unsigned sa = 0;
    // An unreadable source gives all ones instead of a code.
    if (!parseSourceAddress(sourceText(controlKey), sa))
        return ~uint64_t(0);
    // Source 1A and index 000123 give 1A000123.
    return (uint64_t(sa) << 24) | (index & 0xFFFFFF);
}

uint64_t J1939PidData::codeAt(int64_t index, const std::string& deviceCode, const std::string& name) const
{
    if (index < 0)
        return PidData::codeAt(-1, deviceCode, name);
    // The source address travels in the index, so a code made from an index
    // that a code gave back is that code again.
    uint64_t key = PidData::codeAt(maskedIndex(index), std::string(), std::string());
    // The top byte is the source less one, modulo 256: source 00 gives FF and source 1A gives 19.
    uint64_t top = (sourceOf(index) + 0xFF) & 0xFF;
    return (key & 0x00FFFFFFFFFFFFFFull) | (top << 56);
}

uint64_t J1939PidData::codeAtWithSource(int64_t, int64_t index, const std::string& deviceCode,
                                        const std::string& name) const
{
    return codeAt(index, deviceCode, name);
}

int64_t J1939PidData::indexOfCode(const std::string& code) const
{
    uint64_t key = 0;
    // Reads the first 16 characters as the key; unreadable text gives -1.
    if (!scanHex(code.substr(0, 16), key))
        return -1;
    unsigned top = unsigned(key >> 56);
    unsigned sa = (top + 1) & 0xFF;
    char text[24];
    // The base lookup gets top byte FF, the form codeAt gives for source 00.
    std::snprintf(text, sizeof text, "%016llX",
                  static_cast<unsigned long long>(key | 0xFF00000000000000ull));
    int64_t index = PidData::indexOfCode(text);
    if (index < 0)
        return -1;
    // Puts the source back in bits 24 and up, as selectedIndexes does.
    return index + (int64_t(sa) << 24);
}

std::vector<int64_t> J1939PidData::selectedIndexes(const ChooserChoice& choice) const
{
    // On a bad source checkSource has already shown its message, and no index is chosen.
    if (!checkSource(kTableChooserKey))
        return {};
    unsigned sa = 0;
    // The result is not checked because checkSource has just parsed the same text.
    parseSourceAddress(sourceText(kTableChooserKey), sa);
    std::vector<int64_t> list = PidData::selectedIndexes(choice);
    // With source 1A, record 5 becomes 1A000005.
    for (auto& index : list)
        index = maskedIndex(index) + (int64_t(sa) << 24);
    return list;
}

} // namespace qalvo
