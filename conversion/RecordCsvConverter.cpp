#include "conversion/RecordCsvConverter.h"

#include "conversion/CollectedMessages.h"
#include "conversion/CsvOutputFile.h"
#include "conversion/CsvText.h"
#include "conversion/RecordScanner.h"
#include "conversion/RecordSurvey.h"
#include "conversion/RecordedDataFile.h"
#include "conversion/RowPipeline.h"
#include "conversion/RowSource.h"
#include "conversion/SinglePassRows.h"
#include "parameters/Decode.h"
#include "parameters/J1939PidData.h"
#include "parameters/NumberText.h"
#include "parameters/OBDData.h"
#include "platform/Dialogs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace qalvo {

const char* const RecordCsvConverter::kUnableToOpen = "Unable to open file!";
const char* const RecordCsvConverter::kVersionWarning =
    "File version newer than postprocesser.\nMay cause errors in postprocess";
const char* const RecordCsvConverter::kDatabaseWarning =
    "Warning: data file does not match loaded DB++ file\nSome rows may not be processed";
const char* const RecordCsvConverter::kUnableToWrite = "Unable to write file!";
const char* const RecordCsvConverter::kNoChooser =
    "This file needs the CAN messages to process chosen, which this run cannot ask for.";
const char* const RecordCsvConverter::kNoData = "No data rows in this file.";
const char* const RecordCsvConverter::kNoRecords = "This file holds no records.";
const char* const RecordCsvConverter::kUnableToRead = "Unable to read file!";

namespace {

const char* const kCrLf = "\r\n";

bool startsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// The configuration items that ask for every identifier of a bus: the
// chooser decides instead of a column.
bool isWholeBusItem(const std::string& item)
{
    return item == "C0100000000FFFFFFFF" || item == "C0200000000FFFFFFFF" || item == "C0300000000FFFFFFFF";
}

} // namespace

RecordCsvConverter::RecordCsvConverter(OBDData& registry, CanFrameChooser* chooser)
    : registry_(registry), chooser_(chooser)
{
}

RecordCsvConverter::~RecordCsvConverter() = default;

int RecordCsvConverter::ParseRate(const std::string& text)
{
    int64_t v = 0;
    if (!scanDecimal(text, v) || v < 0)
        return 0;
    return v > INT_MAX ? INT_MAX : int(v);
}

bool RecordCsvConverter::IsRateText(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return true;
    const size_t last = text.find_last_not_of(" \t");
    return text.find_first_not_of("0123456789", first) > last;
}

std::string RecordCsvConverter::TimeText(uint64_t total)
{
    std::string text;
    qalvo::AppendTimeText(text, total);
    return text;
}

std::vector<std::string> RecordCsvConverter::WithIdentifier(std::vector<std::string> names, uint64_t identifier)
{
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, " (0x%08X)", static_cast<unsigned>(uint32_t(identifier)));
    if (!names.empty())
        names.back() += suffix;
    return names;
}

std::vector<std::string> RecordCsvConverter::WithResponder(std::vector<std::string> names, uint64_t responder)
{
    char tag[32];
    std::snprintf(tag, sizeof tag, "(%llX)", static_cast<unsigned long long>(responder));
    for (auto& name : names)
        name += tag;
    return names;
}

uint8_t RecordCsvConverter::KindOfItem(const std::string& item)
{
    static const struct {
        const char* prefix;
        uint8_t kind;
    } kinds[] = {
        {"ORW22", kMode22Request}, {"ORW23", kMode23Request}, {"ORW", kMode06Request},
        {"M01", kMode01Request},   {"M06", kMode06Request},   {"TYT", kMode21Request},
        {"SZK", kMode21Request},   {"FRD", kMode22Request},   {"MAZ", kMode22Request},
        {"NSN", kMode22Request},   {"CDB", kCan1DatabaseMessage}, {"CD2", kCan2DatabaseMessage},
        {"JLG", kJ1939Template},   {"C01", kRawCan1},         {"C02", kRawCan2},
        {"C03", kRawCan3},         {"QV6", kBuiltInSensorColumn},
    };
    for (const auto& k : kinds)
        if (startsWith(item, k.prefix))
            return k.kind;
    return 0;
}

void RecordCsvConverter::reset()
{
    columns_ = ColumnTable();
    seen_ = SeenIdentifiers();
    bound_.clear();
    waiting_.clear();
    j1939_.clear();
    replies_.clear();
    settled_.clear();
    owned_.clear();
    configuredItems_.clear();
    configurationSeen_ = false;
    chooserNeeded_ = false;
    vinSeen_ = false;
    vin_.clear();
}

void RecordCsvConverter::warn(int code, const char* text, bool quiet)
{
    if (quiet)
        throw code;
    dialogs().Message(text, "Message");
}

bool RecordCsvConverter::fail(ConversionReport& report, std::string problem, int code, const char* text, bool quiet)
{
    report.problem = std::move(problem);
    if (quiet) {
        if (code != 0)
            throw code;
    } else {
        dialogs().Message(text, "Message");
    }
    return false;
}

void RecordCsvConverter::checkDatabase(const std::string& item, bool bus2, bool quiet)
{
    uint64_t wanted = 0;
    if (!scanHex(item.substr(3), wanted))
        wanted = 0;
    auto loaded = [&] { return bus2 ? registry_.can2DatabaseChecksum() : registry_.can1DatabaseChecksum(); };
    if (wanted == loaded())
        return;
    if (quiet)
        throw kDatabaseMismatch;
    // Only a run with windows can ask for another database file; what the
    // choice says is for the user at once.
    if (chooser_) {
        DirectMessages direct;
        if (bus2)
            registry_.chooseCan2Database();
        else
            registry_.chooseCan1Database();
    }
    if (wanted != loaded())
        dialogs().Message(kDatabaseWarning, "Message");
}

void RecordCsvConverter::addConfiguredItem(const std::string& item, bool quiet)
{
    if (isWholeBusItem(item)) {
        chooserNeeded_ = true;
        return;
    }
    if (!registry_.selectCode(item))
        return;
    const uint8_t kind = KindOfItem(item);
    if (kind == 0)
        return;
    const std::string deviceCode = registry_.currentDeviceCode();
    uint64_t key = 0;
    if (deviceCode.size() < 2 || !scanHex(deviceCode.substr(1), key))
        key = 0;
    key = uint32_t(key);

    const std::string name = registry_.nameForCode(item, quiet);
    owned_.push_back(registry_.decoderForCode(item, quiet));
    const Decode* decoder = owned_.back().get();
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (columns_.kinds[c] == kind && columns_.keys[c] == key) {
            columns_.decoders[c].add(decoder);
            columns_.names[c].push_back(name);
            return;
        }
    }
    DecodeList list;
    list.add(decoder);
    columns_.append(kind, key, list, {name});
}

void RecordCsvConverter::readConfiguration(const DataRecord& r, bool quiet)
{
    configurationSeen_ = true;
    const size_t before = columns_.size();
    for (const std::string& item : RecordedDataFile::configurationItems(r)) {
        // A configuration the logger wrote again adds no column twice.
        if (!configuredItems_.insert(item).second)
            continue;
        if (startsWith(item, "DBC"))
            checkDatabase(item, false, quiet);
        else if (startsWith(item, "D2C"))
            checkDatabase(item, true, quiet);
        else
            addConfiguredItem(item, quiet);
    }
    // Requests become templates of the replies they draw.
    for (size_t c = before; c < columns_.size(); ++c) {
        const uint8_t kind = columns_.kinds[c];
        if (kind < kMode01Request || kind > kMode23Request)
            continue;
        columns_.keys[c] += kind == kMode22Request ? 0x400000 : kind == kMode23Request ? 0x40000000 : 0x4000;
        columns_.kinds[c] = kReplyTemplate;
    }
    for (size_t c = before; c < columns_.size(); ++c)
        noteColumn(c);
    // New columns may wait for identifiers seen before.
    settled_.clear();
}

void RecordCsvConverter::appendColumn(uint8_t kind, uint64_t key, const DecodeList& list,
                                      std::vector<std::string> names)
{
    columns_.append(kind, key, list, std::move(names));
    noteColumn(columns_.size() - 1);
}

void RecordCsvConverter::noteColumn(size_t c)
{
    const uint8_t kind = columns_.kinds[c];
    const uint64_t key = columns_.keys[c];
    const uint32_t column = uint32_t(c);
    switch (kind) {
    case kCan1DatabaseMessage:
    case kRawCan1: waiting_.add(1, key, column); break;
    case kCan2DatabaseMessage:
    case kRawCan2: waiting_.add(2, key, column); break;
    case kRawCan3: waiting_.add(3, key, column); break;
    case kJ1939Template:
        if ((key >> 32) == 0)
            j1939_.add(0, key & 0xFFFFFF, column);
        break;
    case kReplyTemplate: replies_.add(0, key, column); break;
    default:
        if (RecordedDataFile::layoutOf(kind).valid)
            bound_.add(kind, key, column);
        break;
    }
}

void RecordCsvConverter::bindReply(uint64_t key)
{
    if (bound_.find(RecordedDataFile::kObdReply, key))
        return;
    // One column per responding unit of each template.
    if (const auto* templates = replies_.find(0, key & 0xFFFFFFFFu)) {
        const std::vector<uint32_t> list = *templates;
        for (uint32_t c : list)
            appendColumn(RecordedDataFile::kObdReply, key, columns_.decoders[c], columns_.names[c]);
    }
}

void RecordCsvConverter::bindFrame(uint8_t type, uint64_t id)
{
    const int bus = type == RecordedDataFile::kCan1Standard || type == RecordedDataFile::kCan1Extended   ? 1
                    : type == RecordedDataFile::kCan2Standard || type == RecordedDataFile::kCan2Extended ? 2
                                                                                                          : 3;
    // What a frame binds, the first frame of its identifier has bound.
    if (!settled_.firstTime(type, id))
        return;
    // Raw and database columns of the bus wait for their identifier; J1939
    // templates (buses 1 and 2) for their parameter group. Both are visited
    // in column order, as a copy made for one depends on what came before.
    std::vector<uint32_t> raw;
    if (const auto* list = waiting_.find(uint8_t(bus), id)) {
        raw = *list;
        waiting_.erase(uint8_t(bus), id);
    }
    std::vector<uint32_t> groups;
    if (bus != 3)
        if (const auto* list = j1939_.find(0, J1939PidData::pgnOfIdentifier(id)))
            groups = *list;
    size_t r = 0, g = 0;
    while (r < raw.size() || g < groups.size()) {
        if (g >= groups.size() || (r < raw.size() && raw[r] < groups[g])) {
            const uint32_t c = raw[r++];
            columns_.kinds[c] = type;
            bound_.add(type, id, c);
            ++bindings_;
            continue;
        }
        const uint32_t c = groups[g++];
        if (columns_.kinds[c] != kJ1939Template)
            continue;  // bound to one node before
        const uint64_t source = (columns_.keys[c] >> 24) & 0xFF;
        if (source == (id & 0xFF)) {
            columns_.keys[c] = id;
            columns_.kinds[c] = type;
            columns_.names[c] = WithIdentifier(columns_.names[c], id);
            bound_.add(type, id, c);
            ++bindings_;
        } else if (source == 0xFF && !bound_.find(type, id)) {
            appendColumn(type, id, columns_.decoders[c], WithIdentifier(columns_.names[c], id));
        }
    }
}

void RecordCsvConverter::firstPassRecord(const DataRecord& r, bool quiet)
{
    const uint8_t type = r.type;
    const uint64_t id = r.identifier;
    if (type == RecordedDataFile::kInfo) {
        if (id == RecordedDataFile::kInfoVersion) {
            if (r.length > 1 || (r.length == 1 && r.data[0] > RecordedDataFile::kNewestVersion))
                warn(kNewerVersion, kVersionWarning, quiet);
        } else if (id == RecordedDataFile::kInfoVin) {
            vin_ = RecordedDataFile::text(r);
            vinSeen_ = true;
        }
        return;
    }
    if (type == RecordedDataFile::kConfiguration) {
        readConfiguration(r, quiet);
        return;
    }
    firstPassKind(type, id, 1, quiet);
}

void RecordCsvConverter::firstPassKind(uint8_t type, uint64_t id, uint64_t records, bool quiet)
{
    if (type == RecordedDataFile::kObdReply && configurationSeen_)
        bindReply(id);
    const bool canFrame = RecordedDataFile::isCanFrame(type);
    if (canFrame) {
        if (!configurationSeen_ || chooserNeeded_)
            seen_.count(type, id, records);
        bindFrame(type, id);
    }
    // A record no column takes makes a column of its own while the file
    // has told nothing of what it records.
    if (!configurationSeen_ && !canFrame && !bound_.find(type, id))
        appendColumn(type, id, registry_.decodersForRecord(type, id, quiet),
                     SplitHeaderNames(registry_.rawRecordHeader(type, id, quiet)));
}

bool RecordCsvConverter::convert(const std::string& input, const std::string& output, const std::string& rateText,
                                 bool quiet, ConversionReport* reportTo)
{
    reset();
    ConversionReport local;
    ConversionReport& report = reportTo ? *reportTo : local;
    report.restart();
    ProgressTicker progress(report);
    PackedReader reader;
    RecordScanner scanner(reader);
    const std::string& name = report.nameOf(input);
    if (!scanner.open(input))
        return fail(report, "cannot open " + name + ": " + std::strerror(errno), kOpenFailed, kUnableToOpen, quiet);
    // Never write over the recording itself; an older output is replaced
    // only once the new one is whole.
    CsvOutputFile out;
    if (!out.open(input, output))
        return fail(report, out.problem(), kOpenFailed, kUnableToOpen, quiet);
    // Progress counts the bytes of both passes.
    const uint64_t size = FileSize(input);
    const unsigned threads = threads_ != 0 ? threads_ : RowPipeline::DefaultThreads();
    Run run{input, name, out, report, progress, size, 2 * size, uint64_t(ParseRate(rateText)), threads, quiet};

    // First pass: the columns, and places between records where the second
    // pass may be read in stretches at once. A large file is read in chunks
    // at once, and what they noted taken in file order; one bit-packed from
    // early on makes its rows as it is read, as long as its columns allow.
    FirstPass first;
    Rows made;
    bool rowsMade = false;
    const bool chunked = threads > 1 && size >= chunkedFrom_;
    const uint64_t packed = chunked && out.canRestart() ? RecordSurvey::packedFrom(input) : 0;
    // Chunks that read through others count those bytes twice: the first
    // pass is at most the file.
    const auto tick = [&](uint64_t bytes) { return progress.update(run.at(std::min(bytes, size)), run.total); };
    std::unique_ptr<SinglePassRows> single;
    if (packed > 0) {
        scanner.close();
        single = std::make_unique<SinglePassRows>(input, size, packed, std::max<uint64_t>(stretchBytes_, kLeastChunk),
                                                  stretchBytes_);
        const OnePass onePass = rowsInOnePass(run, *single, first, made);
        if (onePass == OnePass::Failed)
            return false;
        rowsMade = onePass == OnePass::Made;
        run.shown = std::min(2 * single->bytesRead(), run.total);
        RecordScanner::Resume from;
        if (!rowsMade && first.readError == 0 && single->resumeAt(from) && !surveyFrom(run, &from, first, tick))
            return false;
    } else if (chunked) {
        scanner.close();
        if (!surveyFrom(run, nullptr, first, tick))
            return false;
    } else if (!readWhole(run, scanner, first)) {
        return false;
    }
    if (!rowsMade && !rowsAfterFirstPass(run, first, made))
        return false;
    return finish(run, made);
}

bool RecordCsvConverter::readWhole(Run& run, RecordScanner& scanner, FirstPass& first)
{
    uint64_t nextStretch = stretchBytes_;
    RecordScanner::Resume place;
    DataRecord r;
    while (scanner.next(r)) {
        first.anyRecord = true;
        firstPassRecord(r, run.quiet);
        if (!run.progress.tick(scanner.fileBytes(), run.total))
            return false;
        if (run.threads > 1 && scanner.position() >= nextStretch && scanner.resumeHere(place)) {
            first.stretches.push_back(place);
            nextStretch = scanner.position() + stretchBytes_;
        }
    }
    first.readError = scanner.readError();
    scanner.close();
    return true;
}

bool RecordCsvConverter::surveyFrom(Run& run, const RecordScanner::Resume* from, FirstPass& first,
                                    const std::function<bool(uint64_t)>& tick)
{
    RecordSurvey survey;
    if (!survey.read(run.input, run.size, run.threads, stretchBytes_, tick, from))
        return false;
    // From a place, the first chunk's times count from the file's start.
    if (from)
        first.base = 0;
    for (const RecordSurvey::Chunk* chunk : survey.chain()) {
        takeChunk(*chunk, chunk->offset, first, run.quiet);
        if (first.readError != 0)
            break;
    }
    return true;
}

void RecordCsvConverter::takeChunk(const RecordSurvey::Chunk& chunk, uint64_t offset, FirstPass& first, bool quiet)
{
    // Its places, counted from the file's start. A stretch's reader must
    // fill the ring through where the next one's reader starts to fill it,
    // to see that it stands there as the first pass did: a chunk in
    // bit-packed data starts to fill a little before it begins, where the
    // chunk before may have noted a place.
    auto add = [&](const RecordScanner::Resume& at) {
        RecordScanner::Resume place = at.movedBy(offset);
        place.total += first.base;
        if (place.position > first.stretches.back().position && place.fillFrom >= first.stretches.back().fillFrom)
            first.stretches.push_back(place);
    };
    add(chunk.begin);
    for (const RecordScanner::Resume& place : chunk.places)
        add(place);
    for (const RecordSurvey::Note& note : chunk.notes) {
        if (!note.whole) {
            firstPassKind(note.type, note.identifier, note.count, quiet);
            continue;
        }
        DataRecord whole = note.record;
        whole.data = note.data.data();
        firstPassRecord(whole, quiet);
    }
    first.anyRecord = first.anyRecord || chunk.records > 0;
    first.base += chunk.total;
    first.readError = chunk.readError;
}

void RecordCsvConverter::shownColumns(ColumnTable& shown, RecordColumns& lookup) const
{
    // Once a configuration came, the templates it made show no column of
    // their own: their copies for each unit and node do.
    shown = ColumnTable();
    lookup = RecordColumns();
    for (size_t c = 0; c < columns_.size(); ++c) {
        const uint8_t kind = columns_.kinds[c];
        if (configurationSeen_ && (kind == kReplyTemplate || kind == kJ1939Template))
            continue;
        lookup.add(kind, columns_.keys[c], uint32_t(shown.size()));
        shown.append(kind, columns_.keys[c], columns_.decoders[c], columns_.names[c]);
    }
}

size_t RecordCsvConverter::appendHeader(std::string& text, const ColumnTable& shown,
                                        std::vector<std::string>& noData) const
{
    if (vinSeen_) {
        text += "VIN:,";
        appendCsvField(text, vin_);
        text += kCrLf;
    }
    text += "Time (s),";
    noData.assign(shown.size(), std::string());
    size_t cells = 0;
    for (size_t c = 0; c < shown.size(); ++c) {
        const size_t n = shown.decoders[c].count();
        cells += n;
        for (size_t i = 0; i < n; ++i)
            noData[c] += "No Data,";
        const bool reply = shown.kinds[c] == RecordedDataFile::kObdReply;
        for (const std::string& name : reply ? WithResponder(shown.names[c], shown.keys[c] >> 32) : shown.names[c])
            appendCsvCell(text, name);
    }
    // The header is a row like any other, also when nothing follows it.
    text += kCrLf;
    return cells;
}

bool RecordCsvConverter::rowsAfterFirstPass(Run& run, const FirstPass& first, Rows& made)
{
    if (first.readError != 0)
        return fail(run.report, "cannot read " + run.name + ": " + std::strerror(first.readError), 0, kUnableToRead,
                    run.quiet);
    if (!first.anyRecord)
        return fail(run.report, "no records in " + run.name, 0, kNoRecords, run.quiet);

    // The chooser decides about CAN traffic; a file without any has nothing to choose.
    if ((!configurationSeen_ || chooserNeeded_) && !seen_.types.empty()) {
        if (run.quiet)
            throw kChooserNeeded;
        if (!chooser_) {
            run.report.skipped = true;
            return fail(run.report, kNoChooser, 0, kNoChooser, run.quiet);
        }
        if (!chooser_->chooseColumns(seen_, columns_)) {
            run.report.problem = "the CAN messages to process were not chosen";
            return false;
        }
    }
    ColumnTable shown;
    RecordColumns lookup;
    shownColumns(shown, lookup);
    columns_ = std::move(shown);
    std::vector<std::string> noData;
    if (appendHeader(run.out.buffer(), columns_, noData) == 0)
        return true;

    // Second pass: the rows. Each column keeps the bytes of the last record
    // it took; they are decoded only when a row shows them (most records
    // never reach a row), and on the pipeline's threads. The decoders' byte
    // positions count from the reply's mode byte, as in the live tool: an
    // OBD reply is handed over whole, key bytes included.
    RowPipeline pipeline(columns_.decoders, std::move(noData), run.out, run.rate, run.threads);
    std::vector<StretchRead> read(first.stretches.size());
    std::atomic<uint64_t> done{0};  // bytes of the second pass read
    const auto scan = [&](size_t k, RowSource& rows, bool caller) {
        return readStretch(run.input, first.stretches, k, lookup, rows, read[k], done,
                           [&] { return !caller || run.progress.tick(run.at(run.size + done.load()), run.total); });
    };
    const bool whole = pipeline.run(first.stretches.size(), scan,
                                    [&] { return run.progress.update(run.at(run.size + done.load()), run.total); });
    if (run.report.cancelled)
        return false;
    for (const StretchRead& stretch : read) {
        if (stretch.openError != 0)
            return fail(run.report, "cannot open " + run.name + ": " + std::strerror(stretch.openError), kOpenFailed,
                        kUnableToOpen, run.quiet);
        if (stretch.readError != 0)
            return fail(run.report, "cannot read " + run.name + ": " + std::strerror(stretch.readError), 0,
                        kUnableToRead, run.quiet);
        if (stretch.changed)
            return fail(run.report, "cannot read " + run.name + ": it changed while it was converted", 0,
                        kUnableToRead, run.quiet);
        made.damage.insert(made.damage.end(), stretch.damage.begin(), stretch.damage.end());
        made.unreadTail = stretch.unreadTail;
    }
    if (!whole && !run.out.failed())
        return fail(run.report, "cannot convert " + run.name + ": out of memory", 0, kUnableToWrite, run.quiet);
    made.rows = pipeline.rows();
    return true;
}

RecordCsvConverter::OnePass RecordCsvConverter::rowsInOnePass(Run& run, SinglePassRows& single, FirstPass& first,
                                                              Rows& made)
{
    // Both passes' progress at once; the chunks overlap a little.
    const auto read = [&] { return std::min(2 * single.bytesRead(), run.total); };
    const RecordSurvey::Chunk& start = single.readFirst();
    takeChunk(start, 0, first, run.quiet);
    if (!run.progress.update(read(), run.total))
        return OnePass::Failed;
    // The rows can be made now where the columns are known from the
    // configuration, not from the message chooser after the whole file.
    if (first.readError != 0 || start.damaged || !single.keptFirst() || !configurationSeen_ || chooserNeeded_)
        return OnePass::NotMade;
    ColumnTable shown;
    RecordColumns now;
    shownColumns(shown, now);
    std::vector<std::string> noData;
    if (appendHeader(run.out.buffer(), shown, noData) == 0) {
        run.out.buffer().clear();
        return OnePass::NotMade;
    }
    // The header stays as it is while no column comes or goes and no
    // template is bound to one node; columns that wait for their CAN
    // identifier are bound as it comes, before any record of it.
    const auto shape = [this] {
        const auto templates = std::count_if(columns_.kinds.begin(), columns_.kinds.end(), [](uint8_t kind) {
            return kind == kReplyTemplate || kind == kJ1939Template;
        });
        return std::make_pair(columns_.size(), size_t(templates));
    };
    const auto before = shape();
    uint64_t bindings = bindings_;
    auto lookup = std::make_shared<const RecordColumns>(std::move(now));
    single.goOn(lookup, [&](const RecordSurvey::Chunk& chunk, uint64_t offset) {
        SinglePassRows::Taken taken;
        taken.base = first.base;
        takeChunk(chunk, offset, first, run.quiet);
        if (shape() != before)
            return taken;
        if (bindings_ != bindings) {
            bindings = bindings_;
            ColumnTable table;
            RecordColumns bound;
            shownColumns(table, bound);
            lookup = std::make_shared<const RecordColumns>(std::move(bound));
        }
        taken.columns = lookup;
        return taken;
    });
    RowPipeline pipeline(shown.decoders, std::move(noData), run.out, run.rate, run.threads);
    // Told once or twice a chunk, on the caller's thread: at once.
    const auto scan = [&](size_t k, RowSource& rows, bool caller) {
        return single.scan(k, rows, [&] { return !caller || run.progress.update(read(), run.total); });
    };
    const bool whole = pipeline.run(single.chunks(), scan, [&] { return run.progress.update(read(), run.total); });
    if (run.report.cancelled)
        return OnePass::Failed;
    if (!run.out.failed() && single.gaveUp()) {
        // The rows made are void: the output starts again.
        if (!run.out.restart()) {
            fail(run.report, run.out.problem(), kOpenFailed, kUnableToWrite, run.quiet);
            return OnePass::Failed;
        }
        return OnePass::NotMade;
    }
    if (!whole && !run.out.failed()) {
        fail(run.report, "cannot convert " + run.name + ": out of memory", 0, kUnableToWrite, run.quiet);
        return OnePass::Failed;
    }
    made.rows = pipeline.rows();
    made.unreadTail = single.unreadTail();
    shownColumns(columns_, now);
    return OnePass::Made;
}

bool RecordCsvConverter::finish(Run& run, const Rows& made)
{
    // A file with records that gives no row was not converted.
    if (made.rows == 0)
        return fail(run.report, "no data rows in " + run.name, 0, kNoData, run.quiet);
    if (!run.out.commit())
        return fail(run.report, run.out.problem(), kOpenFailed, kUnableToWrite, run.quiet);
    if (!made.damage.empty() && !run.quiet)
        dialogs().Message(DamageWarning(run.name, made.damage), "Message");
    if (made.unreadTail > 0 && !run.quiet)
        dialogs().Message("The bit-packed data of " + run.name + " ends early: the " +
                              std::to_string(made.unreadTail) + " bytes of the file after its end mark were not read.",
                          "Message");
    run.progress.update(run.total, run.total);
    return true;
}

bool RecordCsvConverter::readStretch(const std::string& input, const std::vector<RecordScanner::Resume>& stretches,
                                     size_t k, const RecordColumns& columns, RowSource& rows, StretchRead& read,
                                     std::atomic<uint64_t>& done, const std::function<bool()>& tick)
{
    PackedReader reader;
    RecordScanner scanner(reader);
    errno = 0;
    const bool last = k + 1 == stretches.size();
    if (!scanner.openAt(input, stretches[k], last ? nullptr : &stretches[k + 1])) {
        read.openError = errno != 0 ? errno : EIO;
        return false;
    }
    // Up to where the next stretch begins, as the first pass found it.
    // Progress counts the file's bytes, from where the reader began to
    // where the next stretch's reader begins.
    const uint64_t end = last ? UINT64_MAX : stretches[k + 1].position;
    const uint64_t endByte = last ? UINT64_MAX : stretches[k + 1].mark.fileByte;
    uint64_t counted = stretches[k].mark.fileByte;
    auto count = [&](uint64_t upTo) {
        done += upTo - std::min(upTo, counted);
        counted = std::max(counted, upTo);
    };
    DataRecord r;
    uint64_t records = 0;
    while (scanner.position() < end && !rows.stopped() && scanner.next(r)) {
        if ((++records & 4095) == 0) {
            count(std::min(scanner.fileBytes(), endByte));
            if (!tick())
                return false;
        }
        if (r.type != RecordedDataFile::kConfiguration && r.type != RecordedDataFile::kInfo)
            rows.record(columns, r.type, r.identifier, r.data, r.length, r.total);
    }
    count(last ? scanner.fileBytes() : endByte);
    read.readError = scanner.readError();
    read.damage = scanner.damage();
    read.unreadTail = scanner.unreadTail();
    // The first pass met a record ending here, its reader where this one was
    // then; without one the file changed.
    read.changed = !last && !scanner.reached(stretches[k + 1]) && !rows.stopped() && read.readError == 0;
    return read.readError == 0 && !read.changed;
}

std::string RecordCsvConverter::DamageWarning(const std::string& name, const std::vector<RecordScanner::Damage>& damage)
{
    constexpr size_t kNamed = 5;  // the rest are counted
    std::string text = "Damaged data in " + name + " was skipped at byte offset";
    text += damage.size() > 1 ? "s " : " ";
    for (size_t i = 0; i < damage.size() && i < kNamed; ++i)
        text += (i ? ", " : "") + std::to_string(damage[i].offset) + " (" + std::to_string(damage[i].length) +
                (damage[i].length == 1 ? " byte" : " bytes") + (damage[i].packed ? " of the unpacked data" : "") + ")";
    if (damage.size() > kNamed)
        text += " and " + std::to_string(damage.size() - kNamed) + " more places";
    return text + "; the records after it keep their own times.";
}

bool ConvertRecordFile(const std::string& input, const std::string& output, const std::string& rate, bool quiet,
                       OBDData& registry, CanFrameChooser* chooser, ConversionReport* report)
{
    RecordCsvConverter converter(registry, chooser);
    return converter.convert(input, output, rate, quiet, report);
}

} // namespace qalvo
