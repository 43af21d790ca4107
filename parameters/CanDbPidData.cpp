#include "parameters/CanDbPidData.h"

#include "parameters/DecodeSpec.h"
#include "parameters/SignedDecode.h"
#include "parameters/TestDecode.h"
#include "parameters/ValueDecode.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"

#include <cstdio>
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

const char* CanDbPidData::fileSetting() const
{
    return name_.compare(0, 3, "CD2") == 0 ? "LastCanDbFileCan2" : "LastCanDbFile";
}

const CanDbSignal& CanDbPidData::signalAt(int64_t index) const
{
    if (index < 0)
        throw std::out_of_range("CanDbPidData: negative index");
    const uint64_t m = uint64_t(index) / 64, s = uint64_t(index) % 64;
    const auto& messages = db_.messagesById();
    if (m >= messages.size() || s >= messages[m].signals.size())
        throw std::out_of_range("CanDbPidData: no signal at index " + std::to_string(index));
    return messages[m].signals[s];
}

int64_t CanDbPidData::largestIndex() const
{
    const auto& messages = db_.messagesById();
    for (size_t m = messages.size(); m-- > 0;) {
        size_t count = messages[m].signals.size();
        if (count > 0)
            return int64_t(m) * 64 + int64_t(count > 64 ? 64 : count) - 1;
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
    CanDbSignalLayout l = signalLayout(s);
    if (!s.valueTexts.empty() && s.minimum == 0 && s.maximum == 0)
        return std::make_unique<TestDecode>(l.positions, l.mask, l.shift, s.valueNumbers, s.valueNumbers,
                                            s.valueTexts);
    const int decimals = signalDecimals(s.factor);
    if (s.isSigned == 1)
        return std::make_unique<SignedDecode>(l.positions, l.mask, l.shift, s.factor, s.offset, decimals);
    return std::make_unique<ValueDecode>(l.positions, l.mask, l.shift, s.factor, s.offset, decimals, false);
}

DecodeList CanDbPidData::decodersForAddress(uint64_t rawAddress)
{
    const uint64_t id = rawAddress & kIdMask;
    auto it = decoders_.find(id);
    if (it == decoders_.end()) {
        std::vector<std::unique_ptr<Decode>> made;
        const auto& messages = db_.messagesById();
        for (size_t m = 0; m < messages.size(); ++m) {
            if (messages[m].id != id)
                continue;
            for (size_t s = 0; s < messages[m].signals.size() && s < 64; ++s)
                made.push_back(makeDecoder(int64_t(m) * 64 + int64_t(s)));
            break;
        }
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
    const auto& messages = db_.messagesById();
    std::string header;
    for (size_t m = 0; m < messages.size(); ++m) {
        if (messages[m].id != id)
            continue;
        for (size_t s = 0; s < messages[m].signals.size() && s < 64; ++s)
            header += csvHeader(int64_t(m) * 64 + int64_t(s)) + ",";
        break;
    }
    if (header.empty())
        header = hexText(name_.compare(0, 3, "CD2") == 0 ? "Raw Data For Medium Speed Can Address %llX,"
                                                          : "Raw Data For High Speed Can Address %llX,",
                         id);
    return header;
}

std::string CanDbPidData::signedValue(const CanDbSignalLayout& layout, const std::string& spec,
                                      const std::string& reply, DecodeFlags flags) const
{
    std::string selected;
    for (int32_t p : layout.positions) {
        if (p < 0 || reply.size() < 2 * size_t(p) + 2)
            return FieldDecode::kInsufficientData;
        selected += reply.substr(2 * size_t(p), 2);
    }
    const uint64_t field = (parseHex64(selected) & layout.mask) >> layout.shift;
    DecodeSpec s = parseDecodeSpec(spec, selected.size());
    double x = double(SignedDecode::signedField(field, layout.mask, layout.shift)) * s.scale + s.offset;
    std::string units = s.units;
    int decimals = s.decimals;
    if (flags & kDecodeConvertUnits)
        x = (flags & kDecodeToMetric) ? toMetric(units, x, decimals) : toImperial(units, x, decimals);
    std::string text = formatDecimals(x, decimals);
    if (flags & kDecodeAppendUnits)
        text += " " + units;
    return text;
}

std::string CanDbPidData::decodeValue(int64_t index, const std::string& reply, DecodeFlags flags) const
{
    const CanDbSignal& s = signalAt(index);
    const CanDbSignalLayout l = signalLayout(s);
    const std::string spec = buildSignalSpec(s, l);
    // The spec carries no sign, so the engine would read a signed signal as
    // unsigned: its value is made here.
    if (s.isSigned == 1 && spec[0] == 'V')
        return signedValue(l, spec, reply, flags);
    return processData(index, reply, l.positions, l.mask, spec, flags);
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
    const auto& messages = db_.messagesById();
    for (size_t m = 0; m < messages.size(); ++m)
        for (size_t s = 0; s < messages[m].signals.size() && s < 64; ++s) {
            const int64_t i = int64_t(m) * 64 + int64_t(s);
            if (deviceCode(i) == deviceCodeText && displayNameUnits(i) == nameText)
                return messages[m].signals[s].key;
        }
    return ~uint64_t(0);
}

int64_t CanDbPidData::indexOfCode(const std::string& code) const
{
    const uint64_t key = parseHex64(code);
    const auto& messages = db_.messagesById();
    for (size_t m = 0; m < messages.size(); ++m) {
        if (messages[m].id != key >> 6)
            continue;
        for (size_t s = 0; s < messages[m].signals.size() && s < 64; ++s)
            if (messages[m].signals[s].key == key)
                return int64_t(m) * 64 + int64_t(s);
    }
    return -1;
}

std::vector<int64_t> CanDbPidData::selectAllIndexes() const
{
    std::vector<int64_t> list;
    const auto& messages = db_.messagesById();
    for (size_t m = 0; m < messages.size(); ++m)
        for (size_t s = 0; s < messages[m].signals.size() && s < 64; ++s)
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
    autoLoading_ = true;
    loadDatabase(path, quiet);
    autoLoading_ = false;
}

uint64_t CanDbPidData::databaseChecksum() const
{
    return db_.fingerprint();
}

int CanDbPidData::loadDatabase(const std::string& path, int quiet)
{
    const CanDatabase::LoadResult result = db_.load(path);
    if (result != CanDatabase::LoadResult::Loaded) {
        if (quiet)
            return -2000;
        dialogs().Message(result == CanDatabase::LoadResult::CannotOpen ? "Could not open file"
                                                                        : "No messages found in the CAN database file",
                          "Message");
        if (!autoLoading_ && hasChooser()) {
            CanDbChooserUpdate restore;
            restore.setViewText = true;
            restore.viewText = lastView_;
            notify(restore);
        }
        return -1;
    }
    // Lists handed out for the old database may still be in use.
    for (auto& entry : decoders_)
        for (auto& d : entry.second)
            retiredDecoders_.push_back(std::move(d));
    decoders_.clear();

    if (autoLoading_) {
        loadedAtStart_ = true;
        return 0;
    }
    Set_registry_value(fileSetting(), path);
    if (hasChooser() && !quiet) {
        // Show the new database by identifier, whatever view was shown.
        lastView_ = "blah";
        CanDbChooserUpdate update = chooserChanged(kByMessageId, 0);
        update.setViewChoices = true;
        update.viewChoices = viewChoices(true);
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

std::vector<std::string> CanDbPidData::viewChoices(bool withFile) const
{
    std::vector<std::string> list{kByMessageId, kByMessageName, kBySignalName, "", kLoadData};
    if (withFile) {
        const std::string path = Get_registry_value(fileSetting());
        if (path.size() >= 2) {
            const size_t cut = path.find_last_of("\\/");
            list.push_back("DB: " + (cut == std::string::npos ? path : path.substr(cut + 1)));
        }
    }
    return list;
}

const std::vector<CanDbMessage>* CanDbPidData::viewSource(const std::string& view) const
{
    if (view == kByMessageId)
        return &db_.messagesById();
    if (view == kByMessageName)
        return &db_.messagesByName();
    if (view == kBySignalName)
        return &db_.signalsByName();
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
    u.viewChoices = viewChoices(loadedAtStart_);
    loadedAtStart_ = false;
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
