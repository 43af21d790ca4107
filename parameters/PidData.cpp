/*
 * Holds the records of one parameter table, either read from a table file at construction or
 * appended by code, and gives their default meaning to the virtual operations. Each per-record
 * operation reaches its record through recordAt, so a bad index throws std::out_of_range instead
 * of reading past the vector. Parameter codes carry a record key as 16 hexadecimal digits, and
 * indexOfCode and codeAt translate between keys and record indexes. The chooser support lists one
 * item per record (one per mode $06 test) and turns a choice and its five check boxes into record
 * indexes.
 */
#include "parameters/PidData.h"

#include "parameters/Decode.h"
#include "parameters/DecodeSpec.h"
#include "parameters/TableFile.h"
#include "platform/Dialogs.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace qalvo {

// Nineteen characters, the length of a three-character mcode plus sixteen key digits.
const char* const kNoParameterCode = "0000000000000000000";

namespace {

std::string printf8(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Formats into a 256-byte stack buffer first. When vsnprintf reports a longer result, it formats
// again into a string of exactly that size, restarting the va_list because the first pass consumed
// it. An encoding error gives an empty string.
std::string printf8(const char* pattern, ...)
{
    char buf[256];
    va_list args;
    va_start(args, pattern);
    int n = std::vsnprintf(buf, sizeof buf, pattern, args);
    va_end(args);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof buf)
        return std::string(buf, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n), '\0');
    va_start(args, pattern);
    // The +1 lets vsnprintf's terminator land on the string's own null slot, so no character is
    // lost.
    std::vsnprintf(out.data(), out.size() + 1, pattern, args);
    va_end(args);
    return out;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Also true for any longer text beginning with "ALL"; text shorter than three characters never
// matches.
bool startsWithAll(const std::string& text)
{
    return text.compare(0, 3, "ALL") == 0;
}

// Keeps first-seen order and drops "ALL" items, because each filter list already starts with its
// own "ALL".
void appendUnique(std::vector<std::string>& list, const std::string& item)
{
    if (startsWithAll(item))
        return;
    for (const std::string& s : list)
        if (s == item)
            return;
    list.push_back(item);
}

} // namespace

// An empty table; its records come through appendRecord.
PidData::PidData(int) {}

PidData::PidData(const std::string& fileName, int tableType, bool quiet)
    : records_(readTableFile(fileName, tableType, quiet))
{
}

PidData::~PidData() = default;

void PidData::appendRecord(PidRecord record)
{
    records_.push_back(std::move(record));
}

const PidRecord& PidData::recordAt(int64_t index) const
{
    // Only the low 32 bits count, so -1 becomes 0xFFFFFFFF and is refused like any index at or
    // past the end.
    uint32_t i = static_cast<uint32_t>(index);
    if (i >= records_.size())
        throw std::out_of_range("PidData: no record at index " + std::to_string(index));
    return records_[i];
}

uint64_t PidData::parseHex64(const std::string& text)
{
    return qalvo::parseHex64(text);
}

// The lowercase hex from %x is uppercased at the end. For example, mode 1 with PID 0x0C gives
// "B0000010C", mode 22 with PID 0x1234 gives "C00221234", and mode 9 with PID 2 falls to the
// default, giving "09000002".
std::string PidData::fileDeviceCode(int mode, int pid)
{
    unsigned p = static_cast<unsigned>(pid);
    std::string code;
    switch (mode) {
    case 21:
        code = printf8("B000021%02x", p);
        break;
    case 22:
        code = printf8("C0022%04x", p);
        break;
    case 1:
        code = printf8("B000001%02x", p);
        break;
    case 6:
        code = printf8("B000006%02x", p);
        break;
    case -1:
        code = printf8("G%08X", p);
        break;
    case -3:
        code = printf8("P%08X", p);
        break;
    default:
        code = printf8("%02d%06x", mode, p);
        break;
    }
    return upper(code);
}

std::string PidData::deviceCodeForCode(const std::string& code) const
{
    return deviceCode(indexOfCode(code));
}

std::string PidData::displayNameForCode(const std::string& code) const
{
    return displayNameUnits(indexOfCode(code));
}

// The result starts with "ALL", then each distinct model in record order.
std::vector<std::string> PidData::allModels() const
{
    std::vector<std::string> list{"ALL"};
    for (const PidRecord& r : records_)
        for (const std::string& m : r.models)
            appendUnique(list, m);
    return list;
}

std::vector<std::string> PidData::allYears() const
{
    std::vector<std::string> list{"ALL"};
    for (const PidRecord& r : records_)
        for (int y : r.years)
            appendUnique(list, y == 0 ? std::string("ALL") : printf8("%i", y));
    return list;
}

std::vector<std::string> PidData::chooserItems() const
{
    std::vector<std::string> items;
    for (const ChooserEntry& e : chooserEntries())
        items.push_back(e.text);
    return items;
}

// ---- virtual operations ----

std::vector<std::string> PidData::codesForPid(const std::string& mcode, const std::string& pidText) const
{
    // The record PID is sign-extended before the compare. Each match gives mcode plus its key as
    // 16 uppercase digits; for example, key 5 gives mcode+"0000000000000005". Unreadable text or
    // no match gives the single kNoParameterCode.
    bool read = false;
    uint64_t pid = readHex64(pidText, 16, &read);
    std::vector<std::string> codes;
    if (read)
        for (const PidRecord& r : records_)
            if (static_cast<uint64_t>(static_cast<int64_t>(r.pid)) == pid)
                codes.push_back(mcode + printf8("%016llX", static_cast<unsigned long long>(r.key)));
    if (codes.empty())
        codes.push_back(kNoParameterCode);
    return codes;
}

std::vector<int64_t> PidData::indexes() const
{
    std::vector<int64_t> list;
    for (int64_t i = 0; i < recordCount(); ++i)
        list.push_back(i);
    return list;
}

int64_t PidData::recordCount() const
{
    return static_cast<int64_t>(records_.size());
}

std::string PidData::deviceCode(int64_t index) const
{
    const PidRecord& r = recordAt(index);
    return fileDeviceCode(r.mode, r.pid);
}

std::string PidData::shortName(int64_t index) const
{
    // The call exists only to throw for a bad index; base tables have no short names.
    recordAt(index);
    return std::string();
}

int PidData::pidNumber(int64_t index) const
{
    return recordAt(index).pid;
}

std::string PidData::displayName(int64_t index, int withUnits) const
{
    const PidRecord& r = recordAt(index);
    const std::string& spec = r.decodeSpec;
    std::string units;
    // Units are the text from the third character of a V, J or S spec up to the next backslash or
    // the end. For example, "S:kPa\0.1" gives "kPa", so withUnits 1 turns "MAP" into "MAP (kPa)";
    // any other withUnits gives the bare name.
    if (spec.size() > 2 && (spec[0] == 'V' || spec[0] == 'J' || spec[0] == 'S'))
        units = spec.substr(2, spec.find('\\', 2) == std::string::npos ? std::string::npos : spec.find('\\', 2) - 2);
    if (withUnits == 1 && !units.empty())
        return r.name + " (" + units + ")";
    return r.name;
}

std::string PidData::displayNameUnits(int64_t index) const
{
    return displayName(index, 1);
}

std::unique_ptr<Decode> PidData::makeDecoder(int64_t index) const
{
    const PidRecord& r = recordAt(index);
    return makeDecodeFromSpec(r.positions, r.mask, r.decodeSpec);
}

DecodeList PidData::decodersForAddress(uint64_t)
{
    return DecodeList();
}

std::string PidData::csvHeader(int64_t index) const
{
    return displayNameUnits(index);
}

std::string PidData::rawHeader(uint64_t) const
{
    return std::string();
}

std::string PidData::decodeValue(int64_t index, const std::string& reply, DecodeFlags flags) const
{
    const PidRecord& r = recordAt(index);
    return processData(index, reply, r.positions, r.mask, r.decodeSpec, flags);
}

// Flags 0 means no unit conversion and no appended units.
std::string PidData::decodePlain(int64_t index, const std::string& reply) const
{
    return decodeValue(index, reply, 0);
}

std::string PidData::deviceCodeFor(int mode, int pid) const
{
    return fileDeviceCode(mode, pid);
}

// The positions are joined by '^' and the mask is zero-padded to two digits per position. For
// example, mode 1, PID 0x0C, positions {3,4} and mask 0xFF give "01\0C\3^4\00FF\" followed by the
// name and the spec. Only the head is uppercased.
std::string PidData::definitionLine(int64_t index) const
{
    const PidRecord& r = recordAt(index);
    if (r.positions.empty())
        throw std::out_of_range("PidData: record without positions");
    std::string positions = printf8("%i", r.positions[0]);
    for (size_t i = 1; i < r.positions.size(); ++i)
        positions += printf8("^%i", r.positions[i]);
    std::string mask = printf8("%llX", static_cast<unsigned long long>(r.mask));
    while (mask.size() < 2 * r.positions.size())
        mask = "0" + mask;
    std::string head = upper(printf8(r.mode == 22 ? "%02i\\%04X\\%s\\%s" : "%02i\\%02X\\%s\\%s", r.mode,
                                     static_cast<unsigned>(r.pid), positions.c_str(), mask.c_str()));
    return head + "\\" + r.name + "\\" + r.decodeSpec;
}

std::string PidData::definitionLineForCode(const std::string& code) const
{
    return definitionLine(indexOfCode(code));
}

std::vector<int> PidData::yearsOf(int64_t index) const
{
    const PidRecord& r = recordAt(index);
    return std::vector<int>(r.years.begin(), r.years.end());
}

std::vector<std::string> PidData::modelsOf(int64_t index) const
{
    return recordAt(index).models;
}

uint64_t PidData::adjustCode(int64_t, uint64_t key) const
{
    return key;
}

// A non-negative index wins. Otherwise the first record matching both texts is taken, where an
// empty text matches anything; all-ones means no record.
uint64_t PidData::codeAt(int64_t index, const std::string& deviceCodeText, const std::string& nameText) const
{
    if (index >= 0)
        return recordAt(index).key;
    for (int64_t i = 0; i < recordCount(); ++i) {
        const PidRecord& r = recordAt(i);
        if ((deviceCodeText.empty() || deviceCodeText == deviceCode(i)) && (nameText.empty() || nameText == r.name))
            return r.key;
    }
    return ~uint64_t{0};
}

uint64_t PidData::codeAtWithSource(int64_t, int64_t index, const std::string& deviceCodeText,
                                   const std::string& nameText) const
{
    return codeAt(index, deviceCodeText, nameText);
}

// An unknown key gives -1, which recordAt refuses in the callers that pass it on.
int64_t PidData::indexOfCode(const std::string& code) const
{
    uint64_t key = readHex64(code, 16);
    for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i].key == key)
            return static_cast<int64_t>(i);
    return -1;
}

std::vector<ChooserEntry> PidData::chooserEntries() const
{
    std::vector<ChooserEntry> entries;
    for (size_t i = 0; i < records_.size(); ++i) {
        const PidRecord& r = records_[i];
        // A mode $06 test is listed once, by its header record.
        if (r.mode == 6 && (r.positions.empty() || r.positions[0] != 0 || r.mask != 1))
            continue;
        // Mode -3 PIDs get five digits, others at least two; for example, PID 0x0C named RPM gives
        // "0C - RPM".
        std::string pid = upper(printf8(r.mode == -3 ? "%05x" : "%02x", static_cast<unsigned>(r.pid)));
        entries.push_back({pid + " - " + r.name, static_cast<int64_t>(i)});
    }
    // The placeholder's index of -1 makes selectedIndexes answer with a message.
    if (records_.empty())
        entries.push_back({"00 - No Matching Descrips", -1});
    return entries;
}

bool PidData::usesTestBoxes() const
{
    return !records_.empty() && records_[0].mode == 6;
}

void PidData::onChooserChanged() {}

std::vector<int64_t> PidData::selectAllIndexes() const
{
    return {};
}

std::vector<int64_t> PidData::selectedIndexes(const ChooserChoice& choice) const
{
    // This catches the empty-table placeholder and any stale index.
    if (choice.index < 0 || choice.index >= static_cast<int64_t>(records_.size())) {
        dialogs().Message("Could not interpret: " + choice.text, "Message");
        return {};
    }
    if (!usesTestBoxes())
        return {choice.index};

    const PidRecord& chosen = records_[static_cast<size_t>(choice.index)];
    auto firstPosition = [](const PidRecord& r, int32_t p) { return !r.positions.empty() && r.positions[0] == p; };
    struct Box {
        bool checked;
        std::function<bool(const PidRecord&)> selects;
    };
    // Each mode $06 box selects records by mask or first byte position; a test-passed record is a
    // first-position-0 record that no other mask rule claims.
    const Box boxes[] = {
        {choice.boxes.componentId, [](const PidRecord& r) { return r.mask == 0x7F; }},
        {choice.boxes.testPassed,
         [&](const PidRecord& r) { return r.mask != 0x7F && r.mask != 0x01 && r.mask != 0x80 && firstPosition(r, 0); }},
        {choice.boxes.testType, [](const PidRecord& r) { return r.mask == 0x80; }},
        {choice.boxes.resultValue, [&](const PidRecord& r) { return firstPosition(r, 1); }},
        {choice.boxes.testLimit, [&](const PidRecord& r) { return firstPosition(r, 3); }},
    };
    std::vector<int64_t> list;
    std::vector<bool> listed(records_.size(), false);
    // Boxes are taken in this fixed order, each scanning from the chosen header record to the end
    // for the same PID and mode. The listed flags keep a record from being added twice, so the
    // result groups records by box, not by position.
    for (const Box& box : boxes) {
        if (!box.checked)
            continue;
        for (size_t i = static_cast<size_t>(choice.index); i < records_.size(); ++i) {
            const PidRecord& r = records_[i];
            if (r.pid == chosen.pid && r.mode == chosen.mode && !listed[i] && box.selects(r)) {
                listed[i] = true;
                list.push_back(static_cast<int64_t>(i));
            }
        }
    }
    return list;
}

void PidData::setName(const std::string& name, int)
{
    name_ = name;
}

// Base tables have no database: the checksum is 0 and loading reads nothing and returns 0.
uint64_t PidData::databaseChecksum() const
{
    return 0;
}

int PidData::loadDatabase(const std::string&, int)
{
    return 0;
}

} // namespace qalvo
