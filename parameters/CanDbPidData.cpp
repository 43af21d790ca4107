#include "parameters/CanDbPidData.h"

#include "parameters/CanSignalDecode.h"
#include "parameters/DecodeSpec.h"
#include "platform/CsvField.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace qalvo {

const char* const CanDbPidData::kByMessageId = "By Message ID";
const char* const CanDbPidData::kByMessageName = "By Message Name";
const char* const CanDbPidData::kBySignalName = "By Signal Name";
const char* const CanDbPidData::kLoadData = "Load Data";

namespace {

constexpr uint64_t kIdMask = 0x1FFFFFFF;

std::string hexText(const char* pattern, unsigned long long value)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, pattern, value);
    return buf;
}

bool isFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string occurrenceLabel(const CanDbSignal& s)
{
    return hexText("%llX", s.messageId) + " - " + s.messageName;
}

} // namespace

CanDbPidData::CanDbPidData() : PidData(0) {}

CanDbPidData::~CanDbPidData() = default;

const CanDatabase& CanDbPidData::database() const
{
    if (!pendingPath_.empty()) {
        const std::string path = std::move(pendingPath_);
        pendingPath_.clear();
        readFile(path, pendingQuiet_);
    }
    return db_;
}

int CanDbPidData::readFile(const std::string& path, int quiet) const
{
    const CanDatabase::LoadResult result = db_.load(path);
    if (result != CanDatabase::LoadResult::Loaded) {
        if (quiet)
            return -2000;
        dialogs().Message(result == CanDatabase::LoadResult::CannotOpen ? "Could not open file"
                                                                        : "No messages found in the CAN database file",
                          "Message");
        return -1;
    }
    loadedPath_ = path;
    if (!quiet && !db_.refused().empty())
        dialogs().Message(db_.refused().message(), "Message");
    return 0;
}

const CanDbMessage* CanDbPidData::messageWithId(uint64_t id, size_t& position) const
{
    const auto& messages = database().messagesById();
    const auto it = std::lower_bound(messages.begin(), messages.end(), id,
                                     [](const CanDbMessage& m, uint64_t value) { return m.id < value; });
    if (it == messages.end() || it->id != id)
        return nullptr;
    position = size_t(it - messages.begin());
    return &*it;
}

const char* CanDbPidData::fileSetting() const
{
    return name_.compare(0, 3, "CD2") == 0 ? "LastCanDbFileCan2" : "LastCanDbFile";
}

const CanDbSignal& CanDbPidData::signalAt(int64_t index) const
{
    if (index < 0)
        throw std::out_of_range("CanDbPidData: negative index");
    const uint64_t m = uint64_t(index) / 64, s = uint64_t(index) % 64;
    const auto& messages = database().messagesById();
    if (m >= messages.size() || s >= messages[m].signals.size())
        throw std::out_of_range("CanDbPidData: no signal at index " + std::to_string(index));
    return messages[m].signals[s];
}

int64_t CanDbPidData::largestIndex() const
{
    const auto& messages = database().messagesById();
    for (size_t m = messages.size(); m-- > 0;) {
        size_t count = messages[m].signals.size();
        if (count > 0)
            return int64_t(m) * 64 + int64_t(count) - 1;
    }
    return -1;
}

std::vector<int64_t> CanDbPidData::indexes() const
{
    return selectAllIndexes();
}

int64_t CanDbPidData::recordCount() const
{
    return largestIndex();
}

std::string CanDbPidData::deviceCode(int64_t index) const
{
    return std::string(1, deviceLetter_) + hexText("%08llX", signalAt(index).messageId);
}

std::string CanDbPidData::shortName(int64_t index) const
{
    return signalAt(index).messageName;
}

std::string CanDbPidData::displayName(int64_t index, int) const
{
    const CanDbSignal& s = signalAt(index);
    // A one-letter unit is left out of the name.
    if (s.unit.size() < 2)
        return s.name;
    return s.name + " (" + s.unit + ")";
}

std::string CanDbPidData::displayNameUnits(int64_t index) const
{
    try {
        return displayName(index, 1);
    } catch (const std::out_of_range&) {
        return std::string();
    }
}

CanDbSignalLayout CanDbPidData::layoutAt(int64_t index) const
{
    return signalLayout(signalAt(index));
}

std::string CanDbPidData::specAt(int64_t index) const
{
    return buildSignalSpec(signalAt(index), layoutAt(index));
}

std::unique_ptr<Decode> CanDbPidData::makeDecoder(int64_t index) const
{
    const CanDbSignal& s = signalAt(index);
    // A value table lists raw integers (a float's bits never match them);
    // it names the values of a signal without a range, and a raw value it
    // does not list still shows its number.
    const bool withTable = !s.valueTexts.empty() && s.minimum == 0 && s.maximum == 0 && s.valueType == 0;
    return std::make_unique<CanSignalDecode>(signalLayout(s), s, withTable);
}

DecodeList CanDbPidData::decodersForAddress(uint64_t rawAddress)
{
    const uint64_t id = rawAddress & kIdMask;
    auto it = decoders_.find(id);
    if (it == decoders_.end()) {
        std::vector<std::unique_ptr<Decode>> made;
        size_t m = 0;
        if (const CanDbMessage* message = messageWithId(id, m))
            for (size_t s = 0; s < message->signals.size(); ++s)
                made.push_back(makeDecoder(int64_t(m) * 64 + int64_t(s)));
        it = decoders_.emplace(id, std::move(made)).first;
    }
    DecodeList list;
    for (const auto& d : it->second)
        list.add(d.get());
    if (list.count() == 0)
        list.addRaw();
    return list;
}

std::string CanDbPidData::rawHeader(uint64_t rawAddress) const
{
    const uint64_t id = rawAddress & kIdMask;
    std::string header;
    size_t m = 0;
    if (const CanDbMessage* message = messageWithId(id, m))
        for (size_t s = 0; s < message->signals.size(); ++s)
            appendCsvCell(header, csvHeader(int64_t(m) * 64 + int64_t(s)));  // a DBC name may hold a comma
    if (header.empty())
        header = hexText(name_.compare(0, 3, "CD2") == 0 ? "Raw Data For Medium Speed Can Address %llX,"
                                                          : "Raw Data For High Speed Can Address %llX,",
                         id);
    return header;
}

std::string CanDbPidData::decodeValue(int64_t index, const std::string& reply, DecodeFlags flags) const
{
    // The decoder of recorded frames decodes here too, so that a frame
    // reads the same in the live window as in a CSV file.
    const CanDbSignal& s = signalAt(index);
    std::vector<uint8_t> data(reply.size() / 2);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(readHex64(reply.substr(2 * i, 2), 2));
    const std::unique_ptr<Decode> decoder = makeDecoder(index);
    const auto& value = static_cast<const CanSignalDecode&>(*decoder);
    const unsigned size = unsigned(data.size());
    if (const std::string* text = value.tableText(data.data(), size))
        return *text;
    double x = 0;
    if (!value.value(data.data(), size, x))
        return FieldDecode::kInsufficientData;
    std::string units = s.unit;
    std::string text = value.decode(data);
    if (flags & kDecodeConvertUnits) {
        int decimals = std::max(value.decimals(), 0);
        const double converted = (flags & kDecodeToMetric) ? toMetric(units, x, decimals) : toImperial(units, x, decimals);
        if (units != s.unit)
            text = value.decimals() < 0 ? CanSignalDecode::Shortest(converted) : CanSignalDecode::Rounded(converted, decimals);
    }
    if (flags & kDecodeAppendUnits)
        text += " " + units;
    return text;
}

std::string CanDbPidData::deviceCodeFor(int, int pid) const
{
    return std::string(1, deviceLetter_) + hexText("%08llX", unsigned(pid));
}

std::string CanDbPidData::definitionLine(int64_t index) const
{
    const CanDbSignal& s = signalAt(index);
    const CanDbSignalLayout l = signalLayout(s);
    std::string positions;
    for (size_t i = 0; i < l.positions.size(); ++i)
        positions += (i ? "^" : "") + std::to_string(l.positions[i]);
    std::string mask = hexText("%llX", l.mask);
    if (mask.size() < 2 * l.positions.size())
        mask.insert(0, 2 * l.positions.size() - mask.size(), '0');
    return "-2\\" + hexText("%04llX", s.messageId) + "\\" + positions + "\\" + mask + "\\" + specField(s.name, "\\") + "\\"
        + buildSignalSpec(s, l);
}

std::vector<int> CanDbPidData::yearsOf(int64_t) const
{
    return {0};
}

std::vector<std::string> CanDbPidData::modelsOf(int64_t) const
{
    return {"ALL"};
}

uint64_t CanDbPidData::codeAt(int64_t index, const std::string& deviceCodeText, const std::string& nameText) const
{
    if (index >= 0 && index <= largestIndex())
        return signalAt(index).key;
    const auto& messages = database().messagesById();
    for (size_t m = 0; m < messages.size(); ++m)
        for (size_t s = 0; s < messages[m].signals.size(); ++s) {
            const int64_t i = int64_t(m) * 64 + int64_t(s);
            if (deviceCode(i) == deviceCodeText && displayNameUnits(i) == nameText)
                return messages[m].signals[s].key;
        }
    return ~uint64_t(0);
}

int64_t CanDbPidData::indexOfCode(const std::string& code) const
{
    const uint64_t key = parseHex64(code);
    const auto& messages = database().messagesById();
    size_t m = 0;
    if (!messageWithId(key >> 6, m))
        return -1;
    for (; m < messages.size() && messages[m].id == key >> 6; ++m)
        for (size_t s = 0; s < messages[m].signals.size(); ++s)
            if (messages[m].signals[s].key == key)
                return int64_t(m) * 64 + int64_t(s);
    return -1;
}

std::vector<int64_t> CanDbPidData::selectAllIndexes() const
{
    std::vector<int64_t> list;
    const auto& messages = database().messagesById();
    for (size_t m = 0; m < messages.size(); ++m)
        for (size_t s = 0; s < messages[m].signals.size(); ++s)
            list.push_back(int64_t(m) * 64 + int64_t(s));
    return list;
}

std::vector<int64_t> CanDbPidData::selectedIndexes(const ChooserChoice& choice) const
{
    try {
        signalAt(choice.index);
        return {choice.index};
    } catch (const std::out_of_range&) {
        dialogs().Message("Bad canCombo Value", "Message");
        return {};
    }
}

void CanDbPidData::setName(const std::string& name, int quiet)
{
    name_ = name;
    deviceLetter_ = name.compare(0, 3, "CD2") == 0 ? 'F' : 'E';
    const std::string path = Get_registry_value(fileSetting());
    if (!isFile(path))
        return;
    pendingPath_ = path;
    pendingQuiet_ = quiet;
}

uint64_t CanDbPidData::databaseChecksum() const
{
    return database().fingerprint();
}

int CanDbPidData::loadDatabase(const std::string& typed, int quiet)
{
    // Remembered as a full path: a later run may start in another folder.
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(typed, ec);
    const std::string path = ec || typed.empty() ? typed : full.lexically_normal().string();
    const int result = readFile(path, quiet);
    if (result != 0) {
        if (result == -1 && hasChooser()) {
            CanDbChooserUpdate restore;
            restore.setViewText = true;
            restore.viewText = lastView_;
            notify(restore);
        }
        return result;
    }
    // This file replaces the remembered one, which need not be read now.
    pendingPath_.clear();
    // Lists handed out for the old database may still be in use.
    for (auto& entry : decoders_)
        for (auto& d : entry.second)
            retiredDecoders_.push_back(std::move(d));
    decoders_.clear();

    Set_registry_value(fileSetting(), path);
    if (hasChooser() && !quiet) {
        // Show the new database by identifier, whatever view was shown.
        lastView_ = "blah";
        CanDbChooserUpdate update = chooserChanged(kByMessageId, 0);
        update.setViewChoices = true;
        update.viewChoices = viewChoices();
        update.setViewText = true;
        update.viewText = lastView_;
        notify(update);
    }
    return 0;
}

std::string CanDbPidData::messageLabel(const CanDbMessage& message)
{
    return hexText("%08llX", message.id) + " - " + message.name;
}

std::vector<std::string> CanDbPidData::viewChoices() const
{
    std::vector<std::string> list{kByMessageId, kByMessageName, kBySignalName, "", kLoadData};
    database(); // reads a remembered file not read yet
    if (!loadedPath_.empty()) {
        const size_t cut = loadedPath_.find_last_of("\\/");
        list.push_back("DB: " + (cut == std::string::npos ? loadedPath_ : loadedPath_.substr(cut + 1)));
    }
    return list;
}

const std::vector<CanDbMessage>* CanDbPidData::viewSource(const std::string& view) const
{
    if (view == kByMessageId)
        return &database().messagesById();
    if (view == kByMessageName)
        return &database().messagesByName();
    if (view == kBySignalName)
        return &database().signalsByName();
    return nullptr;
}

std::vector<std::string> CanDbPidData::messageEntries(const std::string& view) const
{
    std::vector<std::string> list;
    if (const auto* source = viewSource(view))
        for (const CanDbMessage& m : *source)
            list.push_back(view == kBySignalName ? m.name : messageLabel(m));
    return list;
}

std::vector<std::string> CanDbPidData::signalEntries(const std::string& view, size_t entry) const
{
    std::vector<std::string> list;
    const auto* source = viewSource(view);
    if (!source || entry >= source->size())
        return list;
    for (const CanDbSignal& s : (*source)[entry].signals)
        list.push_back(view == kBySignalName ? occurrenceLabel(s) : s.name);
    return list;
}

CanDbChooserUpdate CanDbPidData::startChooser()
{
    CanDbChooserUpdate u;
    lastView_ = kByMessageId;
    u.setViewChoices = true;
    u.viewChoices = viewChoices();
    u.setViewText = true;
    u.viewText = lastView_;
    u.setMessages = true;
    u.messages = messageEntries(lastView_);
    u.setSignals = true;
    u.signals = signalEntries(lastView_, 0);
    lastMessageText_ = u.messages.empty() ? std::string() : u.messages.front();
    return u;
}

CanDbChooserUpdate CanDbPidData::chooserChanged(const std::string& viewText, int messageSelection)
{
    CanDbChooserUpdate u;
    if (viewText == kLoadData) {
        chooseDatabaseFile();
        return u;
    }
    if (!viewSource(viewText)) {
        u.setViewText = true;
        u.viewText = lastView_;
        return u;
    }
    if (viewText != lastView_) {
        u.setMessages = true;
        u.messages = messageEntries(viewText);
        u.setSignals = true;
        u.signals = signalEntries(viewText, 0);
        lastView_ = viewText;
        lastMessageText_ = u.messages.empty() ? std::string() : u.messages.front();
        return u;
    }
    const std::vector<std::string> messages = messageEntries(viewText);
    if (messageSelection < 0 || size_t(messageSelection) >= messages.size())
        return u;
    if (messages[size_t(messageSelection)] != lastMessageText_) {
        u.setSignals = true;
        u.signals = signalEntries(viewText, size_t(messageSelection));
        lastMessageText_ = messages[size_t(messageSelection)];
    }
    return u;
}

std::vector<int64_t> CanDbPidData::selectedIndexes(const std::string& viewText, int messageSelection,
                                                   int signalSelection) const
{
    const auto* source = viewSource(viewText);
    if (!source) {
        dialogs().Message("Bad canCombo Value", "Message");
        return {};
    }
    if (messageSelection < 0 || signalSelection < 0 || size_t(messageSelection) >= source->size())
        return {};
    const CanDbMessage& entry = (*source)[size_t(messageSelection)];
    if (size_t(signalSelection) >= entry.signals.size())
        return {};
    if (viewText == kByMessageId)
        return signalSelection < 64 ? std::vector<int64_t>{int64_t(messageSelection) * 64 + signalSelection}
                                    : std::vector<int64_t>{};
    const int64_t index = indexOfCode(hexText("%016llx", entry.signals[size_t(signalSelection)].key));
    if (index < 0)
        return {};
    return {index};
}

void CanDbPidData::chooseDatabaseFile()
{
    const char* prompt = hasChooser() ? "Select Database File..."
        : name_.compare(0, 3, "CD2") == 0 ? "Select Database File for Medium Speed CAN bus..."
                                           : "Select Database File for High Speed Can bus...";
    const std::string path = dialogs().ChooseFile(prompt, std::string(), "*.dbc|*.dbc");
    if (path.empty()) {
        dialogs().Message("No File Selected", "Message");
        if (hasChooser()) {
            CanDbChooserUpdate restore;
            restore.setViewText = true;
            restore.viewText = lastView_;
            notify(restore);
        }
        return;
    }
    loadDatabase(path, 0);
}

int CanDbPidData::addChooserListener(ChooserListener listener)
{
    const int id = nextListener_++;
    listeners_[id] = std::move(listener);
    return id;
}

void CanDbPidData::removeChooserListener(int id)
{
    listeners_.erase(id);
}

void CanDbPidData::notify(const CanDbChooserUpdate& update)
{
    // A listener may remove itself while it runs.
    const auto copy = listeners_;
    for (const auto& entry : copy)
        if (listeners_.count(entry.first))
            entry.second(update);
}

} // namespace qalvo
