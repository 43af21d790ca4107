#pragma once
// Turns one recorded file ("*.qrd") into CSV: one column per recorded
// parameter, one row per sampling instant, each cell the last value decoded
// for its parameter. The file is read twice: the first pass finds the
// columns (from the configuration the file carries, from the records, and
// through the CAN message chooser), the second decodes and writes the rows.
// Everything it decodes comes from the registry.
#include "conversion/ColumnIndex.h"
#include "conversion/ColumnTable.h"
#include "conversion/ConversionReport.h"
#include "conversion/RecordScanner.h"
#include "conversion/RecordSurvey.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qalvo {

class CsvOutputFile;
class Decode;
class OBDData;
class RowSource;
class SinglePassRows;
struct DataRecord;

class RecordCsvConverter {
public:
    // Thrown (as int) instead of a message when quiet.
    static constexpr int kOpenFailed = -2100;
    static constexpr int kNewerVersion = -2101;
    static constexpr int kDatabaseMismatch = -2102;
    static constexpr int kChooserNeeded = -3100;

    static const char* const kUnableToOpen;    // "Unable to open file!"
    static const char* const kVersionWarning;  // "File version newer than postprocesser..."
    static const char* const kDatabaseWarning;  // "Warning: data file does match loaded DB++ file..."
    static const char* const kUnableToWrite;   // the output could not be written completely
    static const char* const kNoChooser;       // the chooser is needed but this run has none
    static const char* const kNoData;          // a file that gives no data row
    static const char* const kNoRecords;       // a file without any record
    static const char* const kUnableToRead;    // a read of the input failed

    // `chooser` may be null (a run without windows): a file that needs it is not converted.
    RecordCsvConverter(OBDData& registry, CanFrameChooser* chooser);
    ~RecordCsvConverter();

    // True when the output was written whole and put in place; false when a
    // file could not be opened, read or written, the output is the input,
    // the chooser was closed without OK, or the file holds no record or
    // gives no data row (an older output then stays as it was). Damaged
    // stretches are skipped with a warning. Quiet: no message, an int code
    // is thrown instead where the code exists. The report says why.
    bool convert(const std::string& input, const std::string& output, const std::string& rate, bool quiet,
                 ConversionReport* report = nullptr);

    // The rate text as milliseconds: a leading decimal number, else 0; never negative.
    static int ParseRate(const std::string& text);
    // Whether a rate the user gave is a number of milliseconds: digits only,
    // blanks around them allowed, empty for 0. "1,000" or "1e3" would be
    // read as 1 ms: the runs refuse them.
    static bool IsRateText(const std::string& text);
    // "seconds.dddd," of a time in 100-microsecond units.
    static std::string TimeText(uint64_t total);
    // The names with " (0x%08X)" of the identifier after the last one.
    static std::vector<std::string> WithIdentifier(std::vector<std::string> names, uint64_t identifier);
    // The names as written for a unit's bound reply column: "(%llX)" of the
    // unit after each.
    static std::vector<std::string> WithResponder(std::vector<std::string> names, uint64_t responder);
    // The column kind a configuration item makes; 0 for none.
    static uint8_t KindOfItem(const std::string& item);
    // The warning of a conversion that skipped damaged stretches.
    static std::string DamageWarning(const std::string& name, const std::vector<RecordScanner::Damage>& damage);

    const ColumnTable& columns() const { return columns_; }
    // The threads a conversion reads and writes on; 0 (the default): as
    // many as the processors this thread may run on allow.
    void setThreads(unsigned threads) { threads_ = threads; }
    // The size of the second pass's stretches and the size of file from
    // which the first pass is read in chunks (tests: a small file then
    // takes the ways a large one takes).
    void setStretches(uint64_t stretchBytes, uint64_t chunkedFrom)
    {
        stretchBytes_ = stretchBytes;
        chunkedFrom_ = chunkedFrom;
    }

private:
    // One conversion's input, output and settings.
    struct Run {
        const std::string& input;
        const std::string& name;  // as the user knows the input
        CsvOutputFile& out;
        ConversionReport& report;
        ProgressTicker& progress;
        uint64_t size;
        uint64_t total;  // of the progress
        uint64_t rate;
        unsigned threads;
        bool quiet;
        // Progress already shown when the file is read anew: what follows
        // counts from there, so that the bar never goes back.
        uint64_t shown = 0;
        // Where progress stands at `done` of `total`.
        uint64_t at(uint64_t done) const
        {
            return shown + uint64_t(double(std::min(done, total)) * double(total - shown) / double(total));
        }
    };
    // What the first pass found so far: places between records where the
    // rows may be read in stretches at once, and where the time stands.
    struct FirstPass {
        std::vector<RecordScanner::Resume> stretches = std::vector<RecordScanner::Resume>(1);
        uint64_t base = 0;  // the time where the chunks taken so far end
        bool anyRecord = false;
        int readError = 0;
    };
    // The rows written and what reading them met.
    struct Rows {
        uint64_t rows = 0;
        std::vector<RecordScanner::Damage> damage;
        uint64_t unreadTail = 0;
    };
    enum class OnePass { Made, NotMade, Failed };
    // The least chunk the rows are made in while the file is read the first
    // time: a chunk's reader must begin well before the next one begins.
    static constexpr uint64_t kLeastChunk = 256 << 10;

    // The first pass on this thread.
    bool readWhole(Run& run, RecordScanner& scanner, FirstPass& first);
    // The first pass in chunks at once, from the file's start or `from`;
    // false when `tick` said stop.
    bool surveyFrom(Run& run, const RecordScanner::Resume* from, FirstPass& first,
                    const std::function<bool(uint64_t)>& tick);
    // What a chunk noted, its positions counted from `offset`, taken into the first pass.
    void takeChunk(const RecordSurvey::Chunk& chunk, uint64_t offset, FirstPass& first, bool quiet);
    // The rows of a file bit-packed from early on, made as it is read:
    // NotMade where they cannot be (the first pass then goes on from where
    // `single` gave it up); Failed with the report saying why.
    OnePass rowsInOnePass(Run& run, SinglePassRows& single, FirstPass& first, Rows& made);
    // The columns from what the first pass found (the chooser's among
    // them), the header, and the rows read anew; false when that failed.
    bool rowsAfterFirstPass(Run& run, const FirstPass& first, Rows& made);
    // The columns a CSV shows, and the columns that take each record.
    void shownColumns(ColumnTable& shown, RecordColumns& lookup) const;
    // The header of those columns, their cells before their first bytes
    // (one "No Data," each); the number of cells.
    size_t appendHeader(std::string& text, const ColumnTable& shown, std::vector<std::string>& noData) const;
    // Puts the output in place and tells what reading met; false when it
    // gave no row or could not be written.
    bool finish(Run& run, const Rows& made);

    // What reading a stretch found.
    struct StretchRead {
        int openError = 0;
        int readError = 0;
        bool changed = false;  // no record ended where the next stretch begins
        std::vector<RecordScanner::Damage> damage;
        uint64_t unreadTail = 0;
    };
    // Reads stretch k of the second pass (from where it begins to where the
    // next begins) into `rows`; false when it failed
    // (`read` says how) or `tick` said stop. `done` counts the bytes read.
    static bool readStretch(const std::string& input, const std::vector<RecordScanner::Resume>& stretches, size_t k,
                            const RecordColumns& columns, RowSource& rows, StretchRead& read,
                            std::atomic<uint64_t>& done, const std::function<bool()>& tick);

    void reset();
    // A message, or with quiet the code thrown.
    void warn(int code, const char* text, bool quiet);
    void readConfiguration(const DataRecord& r, bool quiet);
    void checkDatabase(const std::string& item, bool bus2, bool quiet);
    void addConfiguredItem(const std::string& item, bool quiet);
    void appendColumn(uint8_t kind, uint64_t key, const DecodeList& list, std::vector<std::string> names);
    // Enters a column in the lookup that matches it to records.
    void noteColumn(size_t c);
    void bindReply(uint64_t key);
    void bindFrame(uint8_t type, uint64_t id);
    void firstPassRecord(const DataRecord& r, bool quiet);
    // What the first pass makes of the records of a kind (not configuration
    // or info records): the first, and `records` records in all.
    void firstPassKind(uint8_t type, uint64_t id, uint64_t records, bool quiet);
    // The conversion stops: the problem goes into the report, then the
    // message is shown (quiet: the code, when not 0, is thrown). False.
    bool fail(ConversionReport& report, std::string problem, int code, const char* text, bool quiet);

    OBDData& registry_;
    CanFrameChooser* chooser_;
    ColumnTable columns_;
    SeenIdentifiers seen_;
    std::vector<std::unique_ptr<Decode>> owned_;  // decoders made for this conversion
    std::set<std::string> configuredItems_;       // items of the configuration records read
    // First pass: the columns bound to a record type and identifier; raw and
    // database columns waiting for their identifier, by bus (1 to 3); J1939
    // templates by parameter group; reply templates by reply key.
    ColumnIndex bound_;
    ColumnIndex waiting_;
    ColumnIndex j1939_;
    ColumnIndex replies_;
    MetIdentifiers settled_;  // frames whose identifier was bound already
    bool configurationSeen_ = false;
    bool chooserNeeded_ = false;
    bool vinSeen_ = false;
    uint64_t bindings_ = 0;  // columns bound to their records so far
    std::string vin_;
    unsigned threads_ = 0;
    // The second pass is read in stretches of about this many bytes, at once;
    // the first in chunks, one per thread, from this size of file on.
    uint64_t stretchBytes_ = 2 << 20;
    uint64_t chunkedFrom_ = 8 << 20;
};

// One conversion with the registry and an optional chooser (see RecordCsvConverter::convert).
bool ConvertRecordFile(const std::string& input, const std::string& output, const std::string& rate, bool quiet,
                       OBDData& registry, CanFrameChooser* chooser = nullptr, ConversionReport* report = nullptr);

} // namespace qalvo
