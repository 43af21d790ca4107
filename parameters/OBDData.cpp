/*
 * Keeps an ordered registry of parameter tables: manufacturer tables, listed tables and setting
 * objects, each under a three-letter mcode. It also holds a current table and record, which the
 * current* queries read. A parameter code (pcode) is the mcode followed by a record key of 16 hex
 * digits. resolve splits a pcode and asks the tables with that mcode for a record index, and the
 * decoder, name and definition lookups go through it. routeRecord sends recorded blocks to a table
 * by record type and reply mode byte. formatValues decodes one reply for a list of pcodes and
 * feeds speed and air-flow readings to the trip values. selectCode and tripCodes move the current
 * table and record, so the current* results depend on call order.
 */
#include "parameters/OBDData.h"

#include "parameters/CanDbPidData.h"
#include "parameters/CanPidData.h"
#include "parameters/Decode.h"
#include "parameters/J1939PidData.h"
#include "parameters/MinTimePData.h"
#include "parameters/PhysicalAddressData.h"
#include "parameters/RawObdData.h"
#include "platform/Dialogs.h"
#include "platform/DebugLog.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace qalvo {

// Starts null; nothing in this file assigns it.
OBDData* obdData = nullptr;

const char* const OBDData::kManufacturerChoice = "Manufacturer-specific";

namespace {

// These are the failure results of pcodeFor; insertParameters refuses any row that carries either
// one.
const char* const kInvalidMcode = "Invalid Mcode";
const char* const kInvalidData = "InvalidData";

// Keys are written as 16 uppercase hex digits padded with zeros, so 0x1F becomes
// "000000000000001F" and every pcode built here is the mcode plus 16 characters.
std::string hexKey(uint64_t key)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(key));
    return buf;
}

bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// One debug-log scope for the constructor; the log may not exist.
class ConstructorScope {
public:
    // Start returns a code that Write and Stop need. When debugLog is null, code_ stays empty and
    // every call is skipped.
    ConstructorScope()
    {
        if (debugLog)
            code_ = debugLog->Start("OBDData Constructor", 4);
    }
    ~ConstructorScope()
    {
        if (debugLog)
            debugLog->Stop(code_);
    }
    void line(const char* text, int level) const
    {
        if (debugLog)
            debugLog->Write(code_, text, level);
    }

private:
    std::string code_;
};

} // namespace

OBDData::OBDData(bool quiet)
{
    ConstructorScope log;
    // The file-based tables differ only in file name and table type.
    auto fileTable = [quiet](const char* file, int type) { return std::make_unique<PidData>(file, type, quiet); };

    // Entries are appended in this order, and it matters. manufacturerLabels numbers the
    // manufacturer tables 00 to 04 in this order, and lookups by mcode or prefix return the first
    // match.
    add(fileTable("toyotaENC.dat", 22), "TYT", "Toyota", kManufacturerTable);
    log.line("Toyota Data Table Created", 2);
    add(fileTable("suzukiENC.dat", 21), "SZK", "Suzuki", kManufacturerTable);
    log.line("Suzuki Data Table Created", 2);
    add(fileTable("fordENC.dat", 6), "FRD", "Ford", kManufacturerTable);
    log.line("Ford Data Table Created", 2);
    add(fileTable("nissanENC.dat", 17), "NSN", "Nissan", kManufacturerTable);
    log.line("Nissan Data Table Created", 2);
    add(fileTable("mazdaENC.dat", 15), "MAZ", "Mazda", kManufacturerTable);
    log.line("Mazda Data Table Created", 2);
    add(fileTable("mode01ENC.dat", 0), "M01", "Mode $01 Sensors", kListedTable);
    log.line("Mode01 Data Table Created", 2);
    // The J1939 table has its own class because its record indexes carry a source address in the
    // top byte.
    add(std::make_unique<J1939PidData>("j1939ENC.dat", 0, quiet), "JLG", "J1939", kListedTable);
    log.line("J1939 Data Table Created", 2);
    add(fileTable("mode06ENC.dat", 0), "M06", "Mode $06 Sensors", kListedTable);
    log.line("Mode06 Data Table Created", 2);
    add(fileTable("qalvoENC.dat", 0), "QV6", "Qalvo Built-in Sensors", kListedTable);
    log.line("Qalvo Data Table Created", 1);
    add(std::make_unique<CanPidData>('E', quiet), "C01", "CAN#1 Raw by ID", kListedTable);
    log.line("CAN1 Data Table Created", 1);
    add(std::make_unique<CanPidData>('F', quiet), "C02", "CAN#2 Raw by ID", kListedTable);
    log.line("CAN2 Data Table Created", 1);
    add(std::make_unique<CanPidData>('H', quiet), "C03", "CAN#3 Raw byID", kListedTable);
    log.line("CAN3 Data Table Created", 1);
    // Naming them ties each to its bus and loads the database file remembered for it.
    add(std::make_unique<CanDbPidData>(), "CDB", "CAN#1 db++ database", kListedTable);
    add(std::make_unique<CanDbPidData>(), "CD2", "CAN#2 db++ database", kListedTable);
    log.line("CANDB Data Table Created", 1);
    // The setting objects get the letters L, J, W, X and Y. isSettingCode compares a token's first
    // character with the first character of each setting's deviceCode(0).
    add(std::make_unique<MinTimePData>('L', "param", quiet), "MTP",
        "Enforce minimum time (previous parameter) (1 = 1ms)", kSettingObject);
    log.line("Min Param Time Object Created", 1);
    add(std::make_unique<MinTimePData>('J', "group", quiet), "MTG", "Enforce minimum time (entire group) (1 = 1ms)",
        kSettingObject);
    log.line("Min Group Time Object Created", 1);
    add(std::make_unique<PhysicalAddressData>('W', "OBD Request ID", quiet), "RQI", "Set OBD Request ID",
        kSettingObject);
    log.line("OBD Request Id Object Created", 1);
    add(std::make_unique<PhysicalAddressData>('X', "OBD Response ID", quiet), "RSI", "Set OBD Response ID",
        kSettingObject);
    log.line("OBD Response Id Object Created", 1);
    add(std::make_unique<PhysicalAddressData>('Y', "OBD Response Mask", quiet), "RSM", "Set OBD Response Mask",
        kSettingObject);
    log.line("OBD Response Mask Object Created", 1);
    add(std::make_unique<rawObdData>(quiet), "ORW", "Create Raw OBD request", kListedTable);
    log.line("Raw OBDk Object Created", 1);
}

OBDData::~OBDData() = default;

void OBDData::add(std::unique_ptr<PidData> table, const char* mcode, const char* name, int32_t kind)
{
    // setName receives the mcode before the table is moved into the entry; from then on entries_
    // owns every table.
    table->setName(mcode, 0);
    DataTableEntry e;
    e.table = std::move(table);
    e.mcode = mcode;
    e.name = name;
    e.kind = kind;
    entries_.push_back(std::move(e));
}

// Linear search; when two entries share an mcode, the first one wins.
int OBDData::findEntry(const std::string& mcode) const
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].mcode == mcode)
            return int(i);
    return -1;
}

// Used for the fixed JLG, CDB and CD2 tables; returns the first entry whose mcode starts with the
// prefix.
int OBDData::findEntryStartingWith(const std::string& prefix) const
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (startsWith(entries_[i].mcode, prefix))
            return int(i);
    return -1;
}

// Manufacturer tables are skipped, so a type name from tableNames finds only listed tables and
// setting objects.
int OBDData::findListedEntry(const std::string& typeName) const
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if ((entries_[i].kind == kListedTable || entries_[i].kind == kSettingObject) && entries_[i].name == typeName)
            return int(i);
    return -1;
}

PidData* OBDData::table(const std::string& mcode) const
{
    int i = findEntry(mcode);
    return i < 0 ? nullptr : entries_[size_t(i)].table.get();
}

PidData& OBDData::currentTableData() const
{
    // at() throws std::out_of_range when currentTable_ is outside entries_; the uint32_t cast
    // turns a negative value into a large one that at() refuses.
    return *entries_.at(uint32_t(currentTable_)).table;
}

const std::string& OBDData::currentMcode() const
{
    return entries_.at(uint32_t(currentTable_)).mcode;
}

// A negative entry keeps the current table and sets only the record. An entry past the end changes
// nothing and returns false.
bool OBDData::setCurrent(int64_t record, int64_t entry)
{
    if (entry >= 0 && uint64_t(entry) >= entries_.size())
        return false;
    if (entry >= 0)
        currentTable_ = entry;
    currentRecord_ = record;
    return true;
}

// Splits the pcode into its first three characters and the rest, and asks every entry with that
// mcode in turn. The first entry whose indexOfCode is not -1 gives the index and its entry number.
// A pcode shorter than four characters leaves the rest empty.
int OBDData::resolve(const std::string& pcode, int64_t& index) const
{
    std::string mcode = pcode.substr(0, 3);
    std::string rest = pcode.size() > 3 ? pcode.substr(3) : std::string();
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].mcode != mcode)
            continue;
        int64_t found = entries_[i].table->indexOfCode(rest);
        if (found != -1) {
            index = found;
            return int(i);
        }
    }
    return -1;
}

// Sets both the current table and the current record, which every current* accessor reads; a
// failed lookup leaves both unchanged.
bool OBDData::selectCode(const std::string& pcode)
{
    int64_t index = 0;
    int entry = resolve(pcode, index);
    if (entry < 0)
        return false;
    currentTable_ = entry;
    currentRecord_ = index;
    return true;
}

// Labels take the form "NN - Name", with NN counting only manufacturer tables; with the
// constructor's order they run from "00 - Toyota" to "04 - Mazda".
std::vector<std::string> OBDData::manufacturerLabels() const
{
    std::vector<std::string> labels;
    int n = 0;
    for (const auto& e : entries_) {
        if (e.kind != kManufacturerTable)
            continue;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02i - ", n++);
        labels.push_back(buf + e.name);
    }
    return labels;
}

// Rebuilds the same labels as manufacturerLabels and compares them, so the two functions must stay
// in step. Only the table changes, not the current record.
bool OBDData::selectManufacturer(const std::string& label)
{
    int n = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].kind != kManufacturerTable)
            continue;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02i - ", n++);
        if (buf + entries_[i].name == label) {
            currentTable_ = int64_t(i);
            return true;
        }
    }
    return false;
}

bool OBDData::selectListedTable(int entry)
{
    // Only listed tables qualify; an entry number that names a setting object or a manufacturer
    // table is refused.
    if (entry < 0 || size_t(entry) >= entries_.size() || entries_[size_t(entry)].kind != kListedTable)
        return false;
    currentTable_ = entry;
    return true;
}

// True when the token's first character matches the first character of any setting object's
// deviceCode(0). A token starting with 'K' counts as a setting code without any table.
bool OBDData::isSettingCode(const std::string& token) const
{
    if (token.empty())
        return false;
    for (const auto& e : entries_) {
        if (e.kind != kSettingObject)
            continue;
        std::string code = e.table->deviceCode(0);
        if (!code.empty() && code[0] == token[0])
            return true;
    }
    return token[0] == 'K';
}

// Looks for any setting object's mcode (MTP, MTG, RQI, RSI or RSM) anywhere in the text, not only
// at its start.
bool OBDData::containsSettingCode(const std::string& text) const
{
    for (const auto& e : entries_)
        if (e.kind == kSettingObject && text.find(e.mcode) != std::string::npos)
            return true;
    return false;
}

std::vector<int64_t> OBDData::currentIndexes() const
{
    return currentTableData().indexes();
}

int64_t OBDData::currentRecordCount() const
{
    return currentTableData().recordCount();
}

std::vector<std::string> OBDData::allYears() const
{
    return currentTableData().allYears();
}

std::vector<std::string> OBDData::allModels() const
{
    return currentTableData().allModels();
}

std::vector<int> OBDData::currentYears() const
{
    // These accessors pass currentRecord_ to the current table unchecked, so they assume the
    // record was set for that table by setCurrent or selectCode.
    return currentTableData().yearsOf(currentRecord_);
}

std::vector<std::string> OBDData::currentModels() const
{
    return currentTableData().modelsOf(currentRecord_);
}

std::string OBDData::currentDeviceCode() const
{
    return currentTableData().deviceCode(currentRecord_);
}

std::string OBDData::currentDisplayName(int withUnits) const
{
    return currentTableData().displayName(currentRecord_, withUnits);
}

std::string OBDData::currentDisplayNameUnits() const
{
    return currentTableData().displayNameUnits(currentRecord_);
}

std::string OBDData::currentShortName() const
{
    return currentTableData().shortName(currentRecord_);
}

std::string OBDData::currentCode(int64_t controlKey) const
{
    PidData& t = currentTableData();
    // The key is built with the source address of the given chooser and is written as the mcode
    // plus 16 hex digits.
    return currentMcode() + hexKey(t.codeAtWithSource(controlKey, currentRecord_, std::string(), std::string()));
}

std::string OBDData::currentKeyCode() const
{
    PidData& t = currentTableData();
    // Unlike currentCode, this uses codeAt, which takes the source address from the record index
    // instead of a chooser.
    return currentMcode() + hexKey(t.codeAt(currentRecord_, std::string(), std::string()));
}

int64_t OBDData::adjustCode(int64_t controlKey, int64_t index) const
{
    return int64_t(currentTableData().adjustCode(controlKey, uint64_t(index)));
}

bool OBDData::sourceReady(int64_t controlKey) const
{
    // Tables other than J1939 have no source address and always count as ready; for J1939,
    // checkSource shows a message when the chooser's text is invalid.
    if (auto* j = dynamic_cast<const J1939PidData*>(&currentTableData()))
        return j->checkSource(controlKey);
    return true;
}

std::vector<std::string> OBDData::tableNames() const
{
    std::vector<std::string> names;
    for (const auto& e : entries_)
        if (e.kind == kListedTable || e.kind == kSettingObject)
            names.push_back(e.name);
    // After the listed tables and setting objects comes one extra choice standing for all
    // manufacturer tables. No entry has that name, so insertAllParameters gives false for it.
    names.push_back(kManufacturerChoice);
    return names;
}

bool OBDData::insertAllParameters(const std::string& typeName, long position, ParameterLists& lists)
{
    int entry = findListedEntry(typeName);
    if (entry < 0)
        return false;
    return insertParameters(entry, entries_[size_t(entry)].table->selectAllIndexes(), position, lists);
}

bool OBDData::insertParameters(int entry, const std::vector<int64_t>& indexes, long position,
                               ParameterLists& lists)
{
    // Inserts one row per index at the given position. Indexes the table cannot code are counted
    // and reported in a single message at the end. Returns true when at least one row went in.
    if (entry < 0 || size_t(entry) >= entries_.size() || indexes.empty())
        return false;
    const DataTableEntry& e = entries_[size_t(entry)];
    size_t refused = 0;
    bool inserted = false;
    for (int64_t index : indexes) {
        std::string deviceCode, name, pcode;
        try {
            deviceCode = e.table->deviceCode(index);
            name = e.table->displayNameUnits(index);
            pcode = pcodeFor(e.mcode, deviceCode, name, index);
        } catch (const std::out_of_range&) {
            // An index outside the table's range is treated like one that has no code.
            pcode = kInvalidData;
        }
        // A row without a parameter code would end up in the configuration.
        if (pcode == kInvalidData || pcode == kInvalidMcode) {
            ++refused;
            continue;
        }
        lists.insertRow(position, deviceCode, name, pcode);
        inserted = true;
    }
    if (refused > 0)
        dialogs().Message(std::to_string(refused) + " of the chosen parameters could not be inserted: " + e.name +
                              " has no parameter for them.",
                          "Message");
    return inserted;
}

std::string OBDData::pcodeFor(const std::string& mcode, const std::string& deviceCode, const std::string& name,
                              int64_t index) const
{
    const PidData* t = table(mcode);
    if (!t)
        return kInvalidMcode;
    // A key with all bits set means the table has no such record; any other key becomes the mcode
    // plus its 16 hex digits.
    uint64_t key = t->codeAt(index, deviceCode, name);
    if (key == ~uint64_t(0))
        return kInvalidData;
    return mcode + hexKey(key);
}

std::string OBDData::pcodeForNamed(const std::string& mcode, const std::string& deviceCode,
                                   const std::string& name) const
{
    // Index -1 makes codeAt find the record from the device code and the name.
    return pcodeFor(mcode, deviceCode, name, -1);
}

std::vector<std::string> OBDData::codesForPid(const std::string& mcode, const std::string& pidText) const
{
    const PidData* t = table(mcode);
    // An unknown mcode gives a single kNoParameterCode entry instead of an empty list.
    if (!t)
        return {kNoParameterCode};
    return t->codesForPid(mcode, pidText);
}

std::string OBDData::definitionForCode(const std::string& pcode) const
{
    std::string mcode = pcode.substr(0, 3);
    const PidData* t = table(mcode);
    if (!t)
        return "Bad MCode";
    try {
        // The result joins the mcode and the table's definition line with a single backslash; an
        // out_of_range thrown by the table becomes "Bad PCode".
        return mcode + "\\" + t->definitionLineForCode(pcode.size() > 3 ? pcode.substr(3) : std::string());
    } catch (const std::out_of_range&) {
        return "Bad PCode";
    }
}

std::string OBDData::unknownCodeReport(const std::string& pcode) const
{
    std::string mcode = pcode.substr(0, 3);
    std::string rest = pcode.size() > 3 ? pcode.substr(3) : std::string();
    std::string text = "ERROR: no parameter has the code " + pcode;
    bool tableFound = false;
    // Every entry with the pcode's mcode adds a line, so duplicate mcodes give one line each.
    for (const auto& e : entries_) {
        if (e.mcode != mcode)
            continue;
        tableFound = true;
        text += "\nTable " + e.mcode + " has no record " + rest;
    }
    if (!tableFound)
        text += "\nNo table has the code " + mcode;
    return text;
}

std::unique_ptr<Decode> OBDData::decoderForCode(const std::string& pcode, bool quiet) const
{
    int64_t index = 0;
    int entry = resolve(pcode, index);
    if (entry >= 0)
        return entries_[size_t(entry)].table->makeDecoder(index);
    // In quiet mode an unknown code throws the int kUnknownCode for the caller to catch. Otherwise
    // the report is shown and a default-constructed Decode is returned.
    if (quiet)
        throw int(kUnknownCode);
    dialogs().Message(unknownCodeReport(pcode) + "\nInvalid Decode", "Message");
    return std::make_unique<Decode>();
}

std::string OBDData::nameForCode(const std::string& pcode, bool quiet) const
{
    // Trip-value codes are answered before the tables are searched. In quiet mode an unknown code
    // throws like decoderForCode, and formatValues relies on that.
    std::string header = TripValues::header(pcode);
    if (!header.empty())
        return header;
    int64_t index = 0;
    int entry = resolve(pcode, index);
    if (entry >= 0)
        return entries_[size_t(entry)].table->csvHeader(index);
    if (quiet)
        throw int(kUnknownCode);
    dialogs().Message(unknownCodeReport(pcode), "Message");
    return "Invalid Param Code";
}

std::string OBDData::displayNameForPcode(const std::string& pcode) const
{
    // This function never throws and never shows a message; the two time codes get fixed names
    // before the trip headers are consulted.
    if (pcode == TripValues::kIntervalTimeMs)
        return "Interval Time (ms)";
    if (pcode == TripValues::kTotalTimeMs)
        return "Total Time (ms)";
    std::string header = TripValues::header(pcode);
    if (!header.empty())
        return header;
    int64_t index = 0;
    int entry = resolve(pcode, index);
    if (entry >= 0)
        return entries_[size_t(entry)].table->displayNameUnits(index);
    return "Invalid Param Code";
}

std::string OBDData::deviceCodeForPair(const std::string& mcode, int mode, int pid) const
{
    const PidData* t = table(mcode);
    return t ? t->deviceCodeFor(mode, pid) : std::string(kInvalidMcode);
}

std::vector<std::string> OBDData::chooserItemsFor(const std::string& mcode) const
{
    const PidData* t = table(mcode);
    // An unknown mcode is reported and returned as the only item.
    if (t)
        return t->chooserItems();
    dialogs().Message(mcode + " is invalid", "Message");
    return {mcode};
}

int OBDData::routeRecord(uint8_t type, uint64_t address, const std::string& tableName) const
{
    // Picks the table for a recorded block by type: D1 and D3 go to J1939, E0 and E1 to the first
    // CAN database, E2 and E3 to the second. FF goes to an OBD table chosen by mode byte, and any
    // other type gives -1.
    switch (type) {
    case 0xD1:
    case 0xD3: return findEntryStartingWith("JLG");
    case 0xE0:
    case 0xE1: return findEntryStartingWith("CDB");
    case 0xE2:
    case 0xE3: return findEntryStartingWith("CD2");
    case 0xFF: break;
    default: return -1;
    }
    // The reply key of an OBD reply record starts with the reply's mode byte:
    // 0x62 and 0x63 replies carry 3 and 4 key bytes, all others 2.
    uint32_t key = uint32_t(address);
    // The mode byte is the highest nonzero byte among bits 8 to 31. Key 0x410C gives 0x41 (M01)
    // and 0x62F190 gives 0x62 (FRD); a byte with no case below, such as 0x63, routes nowhere.
    unsigned modeByte = (key >> 24) ? (key >> 24) : (key >> 16) ? ((key >> 16) & 0xFF) : ((key >> 8) & 0xFF);
    std::vector<const char*> candidates;
    switch (modeByte) {
    case 0x62: candidates = {"FRD"}; break;
    case 0x61: candidates = {"TYT", "SZK"}; break;
    case 0x46: candidates = {"M06"}; break;
    case 0x41: candidates = {"M01"}; break;
    default: return -1;
    }
    // A maker table named by the recording's configuration answers its
    // maker-specific modes, whichever maker it is.
    if (!tableName.empty()) {
        int named = findEntry(tableName);
        if (named >= 0) {
            const DataTableEntry& e = entries_[size_t(named)];
            bool makerMode = modeByte == 0x61 || modeByte == 0x62;
            // For modes 0x61 and 0x62, any manufacturer table named by the configuration wins, so
            // a 0x61 reply can go to Nissan. For 0x41 and 0x46 the named table must be the
            // candidate itself.
            if ((makerMode && e.kind == kManufacturerTable))
                return named;
            for (const char* c : candidates)
                if (e.mcode == c)
                    return named;
        }
    }
    // Otherwise the first entry in registry order that matches a candidate is used; for 0x61 that
    // is Toyota, because it was added before Suzuki.
    for (size_t i = 0; i < entries_.size(); ++i)
        for (const char* c : candidates)
            if (startsWith(entries_[i].mcode, c))
                return int(i);
    return -1;
}

DecodeList OBDData::decodersForRecord(uint8_t type, uint64_t address, bool, const std::string& tableName)
{
    // The decoders and rawRecordHeader both route with the same arguments, so their column counts
    // stay in step for every record.
    int entry = routeRecord(type, address, tableName);
    if (entry >= 0)
        return entries_[size_t(entry)].table->decodersForAddress(address);
    // One raw column to go with the one header cell below.
    DecodeList list;
    list.addRaw();
    return list;
}

std::string OBDData::rawRecordHeader(uint8_t type, uint64_t address, bool, const std::string& tableName) const
{
    int entry = routeRecord(type, address, tableName);
    if (entry >= 0)
        return entries_[size_t(entry)].table->rawHeader(address);
    char buf[64];
    // Type 0xE5 with address 0x18FEF100 gives "Raw Data for Bus(E5) Address(18FEF100),"; only the
    // low 32 bits of the address are shown.
    std::snprintf(buf, sizeof buf, "Raw Data for Bus(%X) Address(%X),", unsigned(type), unsigned(uint32_t(address)));
    return buf;
}

std::vector<std::string> OBDData::tripCodes(const std::string& token, const std::vector<std::string>& pcodes)
{
    std::vector<std::string> codes;
    // Trip tokens are answered by the trip values. Otherwise each pcode is selected in turn and
    // kept when its device code equals the token, which leaves the current table and record at the
    // last pcode that resolved.
    if (trips_.codesForToken(token, codes))
        return codes;
    for (const auto& pcode : pcodes)
        if (selectCode(pcode) && currentDeviceCode() == token)
            codes.push_back(pcode);
    if (codes.empty())
        codes.push_back(kNoParameterCode);
    return codes;
}

std::string OBDData::formatValues(const std::string& reply, const std::vector<std::string>& pcodes, char separator,
                                  DecodeFlags flags)
{
    std::string upperReply = reply;
    // Only the copy is uppercased, for a case-insensitive test; the reply itself is copied out
    // unchanged.
    for (char& c : upperReply)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // A reply starting with NO or PID carries no value, so it is repeated once per pcode instead
    // of being decoded.
    bool noValue = startsWith(upperReply, "NO") || startsWith(upperReply, "PID");
    std::string out;
    for (const auto& pcode : pcodes) {
        if (noValue) {
            out += reply;
            out += separator;
            continue;
        }
        // Trip-value codes are formatted by the trip values and skip the table lookup entirely.
        if (trips_.format(pcode, reply, separator, (flags & kDecodeAppendUnits) != 0, out))
            continue;

        std::string header;
        try {
            // For an unknown code the header stays empty; the reply is then passed through below,
            // because no table matches.
            header = nameForCode(pcode, true);
        } catch (int) {
            // Polling asks again and again: report an unknown code once.
            if (reportedCodes_.insert(pcode).second)
                dialogs().Message(unknownCodeReport(pcode), "Message");
        }
        std::string mcode = pcode.substr(0, 3);
        std::string rest = pcode.size() > 3 ? pcode.substr(3) : std::string();
        bool matched = false;
        // The reading's own field, not the whole reply, is the speed or flow.
        uint64_t field = 0;
        for (const auto& e : entries_) {
            if (e.mcode != mcode)
                continue;
            // Every entry with the mcode that knows the record adds a value, so a duplicated mcode
            // can add several columns for one pcode.
            int64_t index = e.table->indexOfCode(rest);
            if (index == -1)
                continue;
            out += e.table->decodeValue(index, reply, flags);
            out += separator;
            // Only the first matching table's field feeds the trip values; when fieldValue fails,
            // the field counts as 0.
            if (!matched && (header == "VSS (MPH)" || header == "MAF (g/s)") &&
                !e.table->fieldValue(index, reply, field))
                field = 0;
            matched = true;
        }
        if (!matched) {
            out += reply;
            out += separator;
        } else if (header == "VSS (MPH)") {
            trips_.feedSpeed(double(field));
        } else if (header == "MAF (g/s)") {
            trips_.feedAirFlow(double(field));
        }
    }
    return out;
}

std::string OBDData::formatValuesWithSeparator(const std::string& reply, const std::vector<std::string>& pcodes,
                                               char separator)
{
    return formatValues(reply, pcodes, separator, 0);
}

std::string OBDData::formatValuesCsv(const std::string& reply, const std::vector<std::string>& pcodes)
{
    return formatValues(reply, pcodes, ',', 0);
}

uint64_t OBDData::can1DatabaseChecksum() const
{
    int i = findEntryStartingWith("CDB");
    // Returns 0 when there is no CDB entry; the loaders below return -1 in that case.
    return i < 0 ? 0 : entries_[size_t(i)].table->databaseChecksum();
}

uint64_t OBDData::can2DatabaseChecksum() const
{
    int i = findEntryStartingWith("CD2");
    return i < 0 ? 0 : entries_[size_t(i)].table->databaseChecksum();
}

int OBDData::loadCan1Database(const std::string& path, bool quiet)
{
    int i = findEntryStartingWith("CDB");
    // quiet is passed to loadDatabase as 1 or 0.
    return i < 0 ? -1 : entries_[size_t(i)].table->loadDatabase(path, quiet ? 1 : 0);
}

int OBDData::loadCan2Database(const std::string& path, bool quiet)
{
    int i = findEntryStartingWith("CD2");
    return i < 0 ? -1 : entries_[size_t(i)].table->loadDatabase(path, quiet ? 1 : 0);
}

void OBDData::chooseCan1Database()
{
    int i = findEntryStartingWith("CDB");
    if (i >= 0)
        if (auto* db = dynamic_cast<CanDbPidData*>(entries_[size_t(i)].table.get()))
            db->chooseDatabaseFile();
}

void OBDData::chooseCan2Database()
{
    int i = findEntryStartingWith("CD2");
    if (i >= 0)
        if (auto* db = dynamic_cast<CanDbPidData*>(entries_[size_t(i)].table.get()))
            db->chooseDatabaseFile();
}

} // namespace qalvo
