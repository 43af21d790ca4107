#pragma once
// The one registry of every parameter table: twenty entries in a fixed order,
// each known by a three-character table code (mcode), a display name and a
// kind. It turns parameter codes (mcode + 16 hexadecimal digits of a record
// key) into tables and records, keeps a cursor (current table and record)
// through which the windows read one record at a time, inserts chosen
// parameters into the device-setup window's three lists, routes the raw
// records of a recorded file to the table that decodes them, computes the
// trip values and formats device replies. The chooser controls of the
// device-setup window are the view TableChooserView (parameters/ui).
#include "parameters/DecodeList.h"
#include "parameters/ParameterLists.h"
#include "parameters/PidData.h"
#include "parameters/TripValues.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qalvo {

class Decode;

enum TableKind : int32_t {
    kListedTable = 1,        // offered in the type chooser, selectable for the readout chooser
    kManufacturerTable = 2,  // offered together under "Manufacturer-specific"
    kSettingObject = 3,      // offered in the type chooser; contributes a configuration setting
    kExcludedTable = 4,      // in no list (no entry of this kind is created)
};

struct DataTableEntry {
    std::unique_ptr<PidData> table;
    std::string mcode;
    std::string name;
    int32_t kind = kListedTable;
};

class OBDData {
public:
    static const char* const kManufacturerChoice;  // "Manufacturer-specific"
    // Thrown (as int) by the quiet lookups for a code that no table knows.
    static constexpr int kUnknownCode = -3101;

    // Creates the twenty entries; a table file that fails to load throws its
    // int code (after its message unless quiet).
    explicit OBDData(bool quiet);
    ~OBDData();
    OBDData(const OBDData&) = delete;
    OBDData& operator=(const OBDData&) = delete;

    // Entries, in registry order.
    size_t entryCount() const { return entries_.size(); }
    const DataTableEntry& entryAt(size_t i) const { return entries_.at(i); }
    // First entry with exactly this mcode, or starting with the prefix; -1 when none.
    int findEntry(const std::string& mcode) const;
    int findEntryStartingWith(const std::string& prefix) const;
    // First entry of kind 1 or 3 with this display name; -1 when none.
    int findListedEntry(const std::string& typeName) const;
    // The table of the first entry with this mcode; null when none.
    PidData* table(const std::string& mcode) const;

    // The cursor. The current operations throw std::out_of_range when the
    // current entry names no entry.
    int64_t currentTable() const { return currentTable_; }
    int64_t currentRecord() const { return currentRecord_; }
    PidData& currentTableData() const;
    const std::string& currentMcode() const;
    // False, nothing changed, when the entry index names no entry; -1 keeps the entry.
    bool setCurrent(int64_t record, int64_t entry = -1);
    // Makes the record of a parameter code current; false, nothing changed, when none has it.
    bool selectCode(const std::string& pcode);
    // "00 - Toyota", "01 - Suzuki", ...: one label per manufacturer table.
    std::vector<std::string> manufacturerLabels() const;
    bool selectManufacturer(const std::string& label);
    // The readout chooser's table: the entry when it is a listed table (kind 1);
    // false for a setting object or an index that names no entry.
    bool selectListedTable(int entry);
    // A configuration token that carries a setting (its letter is that of a
    // setting object) or the options ('K').
    bool isSettingCode(const std::string& token) const;
    bool containsSettingCode(const std::string& text) const;

    std::vector<int64_t> currentIndexes() const;
    int64_t currentRecordCount() const;
    std::vector<std::string> allYears() const;
    std::vector<std::string> allModels() const;
    std::vector<int> currentYears() const;
    std::vector<std::string> currentModels() const;
    std::string currentDeviceCode() const;
    std::string currentDisplayName(int withUnits) const;
    std::string currentDisplayNameUnits() const;
    std::string currentShortName() const;
    // mcode + key of the current record as a readout chooser with this
    // control key names it.
    std::string currentCode(int64_t controlKey) const;
    std::string currentKeyCode() const;
    // The record index a readout chooser inserts for one of its rows (the
    // J1939 source address of that chooser added); -1 when its source text
    // is refused (sourceReady tells the user once).
    int64_t adjustCode(int64_t controlKey, int64_t index) const;
    // True when the current table can take the chooser's inputs; else one message.
    bool sourceReady(int64_t controlKey) const;

    // The names of the type chooser: kinds 1 and 3 in order, then "Manufacturer-specific".
    std::vector<std::string> tableNames() const;

    // Inserts every parameter of the named table ("Select All"); false when
    // the name is no listed table or it has nothing to insert.
    bool insertAllParameters(const std::string& typeName, long position, ParameterLists& lists);
    // Inserts the rows of these record indexes of an entry, each at the same
    // position (so they end up in reverse order). Rows whose code cannot be
    // made are left out (one message for all). False when nothing was inserted.
    bool insertParameters(int entry, const std::vector<int64_t>& indexes, long position, ParameterLists& lists);

    // mcode + key of the record that codeAt finds; "Invalid Mcode" or "InvalidData".
    std::string pcodeFor(const std::string& mcode, const std::string& deviceCode, const std::string& name,
                         int64_t index) const;
    std::string pcodeForNamed(const std::string& mcode, const std::string& deviceCode,
                              const std::string& name) const;
    std::vector<std::string> codesForPid(const std::string& mcode, const std::string& pidText) const;
    // "mcode\definition line"; "Bad MCode" for an unknown table, "Bad PCode"
    // for a record that the table does not have.
    std::string definitionForCode(const std::string& pcode) const;
    // A new decoder for the parameter; an unknown code throws kUnknownCode
    // when quiet, else shows one message and gives a raw decoder.
    std::unique_ptr<Decode> decoderForCode(const std::string& pcode, bool quiet) const;
    // The column header of a parameter or trip code; an unknown code throws
    // kUnknownCode when quiet, else shows one message and gives "Invalid Param Code".
    std::string nameForCode(const std::string& pcode, bool quiet) const;
    std::string displayNameForPcode(const std::string& pcode) const;
    std::string deviceCodeForPair(const std::string& mcode, int mode, int pid) const;
    std::vector<std::string> chooserItemsFor(const std::string& mcode) const;

    // The decoders and the header of a raw record of a recorded file, by its
    // type byte: D1/D3 J1939, E0/E1 CAN database 1, E2/E3 CAN database 2,
    // FF an OBD reply routed by its mode byte (tableName, when given, names
    // the maker table that the recording's configuration uses). A record
    // that no table takes gets one raw decoder and the header
    // "Raw Data for Bus(type) Address(address),".
    DecodeList decodersForRecord(uint8_t type, uint64_t address, bool quiet,
                                 const std::string& tableName = std::string());
    std::string rawRecordHeader(uint8_t type, uint64_t address, bool quiet,
                                const std::string& tableName = std::string()) const;
    // The entry that takes a raw record; -1 when none.
    int routeRecord(uint8_t type, uint64_t address, const std::string& tableName = std::string()) const;

    // Trip values.
    std::vector<std::string> tripCodes(const std::string& token, const std::vector<std::string>& pcodes);
    std::string formatValues(const std::string& reply, const std::vector<std::string>& pcodes, char separator,
                             DecodeFlags flags);
    std::string formatValuesWithSeparator(const std::string& reply, const std::vector<std::string>& pcodes,
                                          char separator);
    std::string formatValuesCsv(const std::string& reply, const std::vector<std::string>& pcodes);
    TripValues& trips() { return trips_; }
    const TripValues& trips() const { return trips_; }

    // The two CAN database tables.
    uint64_t can1DatabaseChecksum() const;
    uint64_t can2DatabaseChecksum() const;
    int loadCan1Database(const std::string& path, bool quiet);
    int loadCan2Database(const std::string& path, bool quiet);
    // Lets the user pick the database file of a bus and loads it.
    void chooseCan1Database();
    void chooseCan2Database();

private:
    void add(std::unique_ptr<PidData> table, const char* mcode, const char* name, int32_t kind);
    // The first entry with the pcode's mcode whose table knows the rest; its
    // record index in `index`. -1 when none.
    int resolve(const std::string& pcode, int64_t& index) const;
    std::string unknownCodeReport(const std::string& pcode) const;

    std::vector<DataTableEntry> entries_;
    int64_t currentTable_ = 0;
    int64_t currentRecord_ = 0;
    TripValues trips_;
    std::set<std::string> reportedCodes_;  // unknown codes formatValues has reported
};

// The program's registry; null until start-up creates it.
extern OBDData* obdData;

} // namespace qalvo
