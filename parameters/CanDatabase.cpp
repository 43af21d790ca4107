#include "parameters/CanDatabase.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <sys/stat.h>

namespace qalvo {

namespace {

constexpr uint64_t kIdMask = 0x1FFFFFFF; // drops the extended-frame flag (bit 31) too

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

size_t skipBlanks(const std::string& s, size_t i)
{
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return i;
}

// The token starting at i (after blanks) up to a blank or one of `stops`.
std::string token(const std::string& s, size_t& i, const char* stops = "")
{
    i = skipBlanks(s, i);
    size_t start = i;
    while (i < s.size() && !isBlank(s[i]) && !std::strchr(stops, s[i]))
        ++i;
    return s.substr(start, i - start);
}

// Decimal digits with an optional sign, as "%llu" reads them: a minus sign
// negates modulo 2^64, too many digits saturate. No digits: false.
bool readUnsigned(const std::string& s, size_t& i, uint64_t& value)
{
    size_t j = skipBlanks(s, i);
    bool negative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-'))
        negative = s[j++] == '-';
    if (j >= s.size() || s[j] < '0' || s[j] > '9')
        return false;
    uint64_t v = 0;
    bool overflow = false;
    for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j) {
        uint64_t d = uint64_t(s[j] - '0');
        if (v > (UINT64_MAX - d) / 10)
            overflow = true;
        else
            v = v * 10 + d;
    }
    value = overflow ? UINT64_MAX : negative ? uint64_t(0) - v : v;
    i = j;
    return true;
}

uint64_t unsignedOf(const std::string& text)
{
    size_t i = 0;
    uint64_t v = 0;
    return readUnsigned(text, i, v) ? v : 0;
}

// A number in C notation, whatever the process's locale.
bool readDouble(const std::string& s, size_t& i, double& value)
{
    size_t j = skipBlanks(s, i);
    if (j < s.size() && s[j] == '+')
        ++j;
    const char* first = s.data() + j;
    auto r = std::from_chars(first, s.data() + s.size(), value);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)
        return false;
    i = size_t(r.ptr - s.data());
    return true;
}

bool literal(const std::string& s, size_t& i, char c)
{
    size_t j = skipBlanks(s, i);
    if (j < s.size() && s[j] == c) {
        i = j + 1;
        return true;
    }
    return false;
}

// The fields from `i` on (after the ':' of a signal line):
// start|length@order sign (factor,offset) [minimum|maximum]
// Fields after the first one that does not read keep their defaults.
void scanSignalFields(const std::string& s, size_t i, CanDbSignal& sig)
{
    if (!readUnsigned(s, i, sig.startBit) || !literal(s, i, '|') || !readUnsigned(s, i, sig.length)
        || !literal(s, i, '@') || !readUnsigned(s, i, sig.byteOrder))
        return;
    i = skipBlanks(s, i);
    if (i >= s.size())
        return;
    sig.isSigned = s[i++] == '-' ? 1 : 0;
    if (!literal(s, i, '(') || !readDouble(s, i, sig.factor) || !literal(s, i, ',')
        || !readDouble(s, i, sig.offset) || !literal(s, i, ')') || !literal(s, i, '[')
        || !readDouble(s, i, sig.minimum) || !literal(s, i, '|'))
        return;
    readDouble(s, i, sig.maximum);
}

// The text between the first two double quotes at or after `from`; false
// when there are not two.
bool quoted(const std::string& s, size_t from, std::string& text, size_t& after)
{
    size_t open = s.find('"', from);
    if (open == std::string::npos)
        return false;
    size_t close = s.find('"', open + 1);
    if (close == std::string::npos)
        return false;
    text = s.substr(open + 1, close - open - 1);
    after = close + 1;
    return true;
}

// Positions found by a hash of (identifier, name); the caller confirms the
// key at the position, so that no key text is copied into the index.
using HashIndex = std::unordered_multimap<uint64_t, size_t>;

uint64_t keyHash(uint64_t id, const std::string& name)
{
    return std::hash<std::string_view>()(name) ^ (id * 0x9E3779B97F4A7C15ull);
}

// The entry of `hash` whose position holds the key (`same`), or end().
template <class Same>
HashIndex::iterator findIn(HashIndex& index, uint64_t hash, Same same)
{
    auto [at, end] = index.equal_range(hash);
    for (; at != end; ++at)
        if (same(at->second))
            return at;
    return index.end();
}

// Where a signal was read: its message (in order of first appearance), its
// place in that message, and how many messages had appeared by then.
struct SignalRead {
    size_t message;
    size_t signal;
    size_t messagesThen;
    size_t sameBefore; // the previous signal of this identifier and name, or kNone
};

constexpr size_t kNone = ~size_t(0);

// Counts marked positions below a position (a Fenwick tree), so that the
// place a message held among the messages read so far is found in log time.
class PositionCounter {
public:
    explicit PositionCounter(size_t size) : tree_(size + 1, 0) {}
    void mark(size_t position)
    {
        for (size_t i = position + 1; i < tree_.size(); i += i & (~i + 1))
            ++tree_[i];
    }
    size_t markedBelow(size_t position) const
    {
        size_t n = 0;
        for (size_t i = position; i > 0; i -= i & (~i + 1))
            n += tree_[i];
        return n;
    }

private:
    std::vector<size_t> tree_;
};

// Message positions sorted by a key; equal keys keep their order of
// appearance, as insertion after every equal entry would.
template <class Key>
std::vector<size_t> sortedOrder(const std::vector<CanDbMessage>& messages, Key key)
{
    std::vector<size_t> order(messages.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return key(messages[a]) < key(messages[b]); });
    return order;
}

enum class Refusal { None, Invalid, PastByte7 };

// Why a signal cannot be read from a classic CAN frame, if it cannot.
Refusal refusalOf(const CanDbSignal& s)
{
    if (s.length == 0 || s.byteOrder > 1 || !std::isfinite(s.factor) || !std::isfinite(s.offset) || (s.valueType == 1 && s.length != 32)
        || (s.valueType == 2 && s.length != 64))
        return Refusal::Invalid;
    // The most significant bit's place counted from the top of byte 0, as the layout counts it.
    const uint64_t t = s.byteOrder == 0 ? 8 * (s.startBit / 8) + 7 - s.startBit % 8 : s.startBit;
    if (t >= 64 || s.length > 64 - t)
        return Refusal::PastByte7;
    return Refusal::None;
}

// A negative value-table entry is the raw value of a signed signal: keep the
// signal's own bits, as the frame carries them.
uint64_t valueForSignal(uint64_t value, bool negative, uint64_t length)
{
    if (negative && length > 0 && length < 64)
        return value & ((uint64_t(1) << length) - 1);
    return value;
}

// Lines end at LF, CR LF or a lone CR. The text read ends at the first NUL
// after the first line end; a last piece of 1 or 2 characters is not a line.
template <class F>
void forEachLine(const std::string& text, F onLine)
{
    auto lineEndFrom = [&](size_t from) {
        while (from < text.size() && text[from] != '\n' && text[from] != '\r')
            ++from;
        return from;
    };
    size_t end = text.size();
    size_t firstEnd = lineEndFrom(0);
    if (firstEnd < text.size()) {
        size_t nul = text.find('\0', firstEnd + 1);
        if (nul != std::string::npos)
            end = nul;
    }
    std::string line; // one buffer for every line
    size_t pos = 0;
    while (end - pos > 2) {
        size_t lineEnd = std::min(lineEndFrom(pos), end);
        line.assign(text, pos, lineEnd - pos);
        onLine(line);
        pos = lineEnd;
        if (pos < end)
            pos += text[pos] == '\r' && pos + 1 < end && text[pos + 1] == '\n' ? 2 : 1;
    }
}

bool startsWith(const std::string& s, size_t at, const char* prefix)
{
    return s.compare(at, std::strlen(prefix), prefix) == 0;
}

CanDbMessage placeholder()
{
    CanDbSignal s;
    s.messageName = "NoData";
    s.name = "NoData";
    s.byteOrder = 1;
    s.isSigned = 1;
    s.factor = 1.0;
    CanDbMessage m;
    m.name = "NoData";
    m.signals.push_back(s);
    return m;
}

// The fixed multipliers of the fingerprint's thirteen terms.
constexpr uint64_t K[14] = {
    0,
    0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull,
    0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull, 0x94D049BB133111EBull, 0xBF58476D1CE4E5B9ull,
    0x2545F4914F6CDD1Dull, 0x5851F42D4C957F2Dull, 0x14057B7EF767814Full, 0xDA942042E4DD58B5ull,
    0x8CB92BA72F3D8DD7ull,
};

// A double enters by its bit pattern, so that every change of a scale or an
// offset (0.01 to 0.02 as well as 1 to 2) changes the fingerprint.
uint64_t doubleTerm(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

uint64_t byteTerm(char c) { return uint64_t(int64_t(static_cast<signed char>(c))); }

// The identity checksum over the messages in identifier order.
uint64_t fingerprintOf(const std::vector<CanDbMessage>& messages, const std::vector<size_t>& idOrder)
{
    uint64_t f = 0, n = 0;
    auto add = [&](uint64_t v, int k) {
        ++n;
        f += v * n * K[k];
    };
    auto addText = [&](const std::string& s, int k) {
        for (char c : s)
            add(byteTerm(c), k);
    };
    for (size_t at : idOrder)
        for (const CanDbSignal& s : messages[at].signals) {
            addText(s.messageName, 1);
            add(s.messageId, 2);
            addText(s.name, 3);
            add(s.startBit, 4);
            add(s.length, 5);
            add(s.byteOrder, 6);
            add(s.isSigned, 7);
            add(doubleTerm(s.factor), 8);
            add(doubleTerm(s.offset), 9);
            addText(s.unit, 10);
            for (uint64_t v : s.valueNumbers)
                add(v, 11);
            for (const std::string& t : s.valueTexts)
                addText(t, 12);
            add(s.key, 13);
        }
    return f;
}

} // namespace

CanDatabase::CanDatabase()
    : byId_{placeholder()}, byName_{placeholder()}, bySignal_{placeholder()}
{
}

CanDatabase::LoadResult CanDatabase::load(const std::string& path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return LoadResult::CannotOpen;
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f)
        return LoadResult::CannotOpen;
    std::string text;
    char chunk[1000];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0)
        text.append(chunk, n);
    if (std::ferror(f.get()))
        return LoadResult::CannotOpen;
    f.reset();
    return parse(text) ? LoadResult::Loaded : LoadResult::NoMessages;
}

bool CanDatabase::parse(const std::string& text)
{
    std::vector<CanDbMessage> messages;                // in order of first appearance
    HashIndex messageAt;                               // (identifier, name) -> message
    // (identifier, signal name) -> its last signal read so far, chained to the earlier ones
    HashIndex signalsAt;
    std::vector<SignalRead> reads;                     // every signal, in file order
    // Real files hold a signal per 60 to 100 bytes.
    messageAt.reserve(text.size() / 512);
    signalsAt.reserve(text.size() / 64);
    reads.reserve(text.size() / 64);
    bool sawMessage = false;
    bool outsideMessage = true;
    size_t current = 0;

    auto signalOf = [&](size_t r) -> CanDbSignal& { return messages[reads[r].message].signals[reads[r].signal]; };
    auto lastSignalNamed = [&](uint64_t id, const std::string& name) {
        return findIn(signalsAt, keyHash(id, name), [&](size_t r) {
            const CanDbSignal& s = signalOf(r);
            return s.messageId == id && s.name == name;
        });
    };
    // Every signal read so far with this identifier and name.
    auto forSignalsNamed = [&](uint64_t id, const std::string& name, auto apply) {
        const auto found = lastSignalNamed(id, name);
        for (size_t r = found == signalsAt.end() ? kNone : found->second; r != kNone; r = reads[r].sameBefore)
            apply(signalOf(r));
    };

    forEachLine(text, [&](const std::string& line) {
        if (startsWith(line, 0, "BO_ ")) {
            outsideMessage = false;
            sawMessage = true;
            size_t i = 4;
            uint64_t id = unsignedOf(token(line, i)) & kIdMask;
            i = skipBlanks(line, i);
            size_t colon = line.find(':', i);
            std::string name = line.substr(i, colon == std::string::npos ? std::string::npos : colon - i);
            while (!name.empty() && isBlank(name.back()))
                name.pop_back();
            const uint64_t hash = keyHash(id, name);
            const auto found = findIn(messageAt, hash, [&](size_t m) {
                return messages[m].id == id && messages[m].name == name;
            });
            if (found != messageAt.end()) {
                current = found->second;
            } else {
                current = messages.size();
                messageAt.emplace(hash, current);
                CanDbMessage m;
                m.name = std::move(name);
                m.id = id;
                messages.push_back(std::move(m));
            }
            return;
        }
        size_t indent = skipBlanks(line, 0);
        if (!outsideMessage && startsWith(line, indent, "SG_") && indent + 3 < line.size()
            && isBlank(line[indent + 3])) {
            const size_t rest = indent + 4;
            CanDbMessage& message = messages[current];
            CanDbSignal sig;
            size_t i = rest;
            sig.name = token(line, i, ":");
            size_t colon = line.find(':', rest);
            if (colon != std::string::npos)
                scanSignalFields(line, colon + 1, sig);
            size_t after;
            quoted(line, rest, sig.unit, after);
            sig.messageName = message.name;
            sig.messageId = message.id;
            sig.key = sig.messageId * 64 + sig.startBit;
            auto last = lastSignalNamed(sig.messageId, sig.name);
            if (last == signalsAt.end())
                last = signalsAt.emplace(keyHash(sig.messageId, sig.name), kNone);
            reads.push_back({current, message.signals.size(), messages.size(), last->second});
            last->second = reads.size() - 1;
            message.signals.push_back(std::move(sig));
            return;
        }
        if (startsWith(line, 0, "VAL_ ")) {
            size_t i = 4;
            uint64_t id = unsignedOf(token(line, i)) & kIdMask;
            std::string signal = token(line, i);
            std::vector<std::pair<uint64_t, bool>> numbers; // value, written negative
            std::vector<std::string> texts;
            for (;;) {
                i = skipBlanks(line, i);
                if (i >= line.size() || line[i] == ';')
                    break;
                std::string number = token(line, i, "\"");
                std::string text;
                size_t after;
                if (!quoted(line, i, text, after))
                    break;
                std::replace(text.begin(), text.end(), ',', ';');
                numbers.emplace_back(unsignedOf(number), !number.empty() && number[0] == '-');
                texts.push_back(text);
                i = after;
            }
            forSignalsNamed(id, signal, [&](CanDbSignal& s) {
                s.valueNumbers.clear();
                for (const auto& [v, negative] : numbers)
                    s.valueNumbers.push_back(valueForSignal(v, negative, s.length));
                s.valueTexts = texts;
            });
            return;
        }
        outsideMessage = true;
        if (startsWith(line, 0, "SIG_VALTYPE_ ")) {
            // SIG_VALTYPE_ <id> <signal> : <1 single | 2 double>;
            size_t i = 12;
            uint64_t id = unsignedOf(token(line, i)) & kIdMask;
            std::string signal = token(line, i, ":");
            uint64_t type = 0;
            size_t colon = line.find(':', i);
            if (colon != std::string::npos) {
                size_t j = colon + 1;
                readUnsigned(line, j, type);
            }
            forSignalsNamed(id, signal,
                            [&](CanDbSignal& s) { s.valueType = type == 1 || type == 2 ? uint8_t(type) : 0; });
        }
    });

    if (!sawMessage)
        return false;

    const std::vector<size_t> idOrder = sortedOrder(messages, [](const CanDbMessage& m) { return m.id; });
    std::vector<size_t> idPosition(messages.size());
    for (size_t p = 0; p < idOrder.size(); ++p)
        idPosition[idOrder[p]] = p;

    // Each signal notes where its message stood in identifier order among the
    // messages read up to it.
    PositionCounter seen(messages.size());
    size_t marked = 0;
    for (const SignalRead& r : reads) {
        for (; marked < r.messagesThen; ++marked)
            seen.mark(idPosition[marked]);
        messages[r.message].signals[r.signal].readIndex = seen.markedBelow(idPosition[r.message]) * 64 + r.signal;
    }

    const uint64_t fingerprint = fingerprintOf(messages, idOrder);

    // Leave out what a classic CAN frame cannot carry and what the index
    // scheme cannot address, naming each.
    CanDbRefusedSignals refused;
    std::vector<std::vector<char>> keep(messages.size());
    std::vector<size_t> kept(messages.size(), 0);
    for (size_t m = 0; m < messages.size(); ++m)
        keep[m].assign(messages[m].signals.size(), 1);
    for (const SignalRead& r : reads) {
        const CanDbSignal& s = messages[r.message].signals[r.signal];
        const Refusal why = refusalOf(s);
        std::vector<std::string>* list = why == Refusal::Invalid ? &refused.invalid
            : why == Refusal::PastByte7                           ? &refused.pastByte7
            : ++kept[r.message] > 64                              ? &refused.beyondSixtyFourth
                                                                  : nullptr;
        if (list) {
            list->push_back(s.messageName + "." + s.name);
            keep[r.message][r.signal] = 0;
        }
    }
    // One entry per signal name, its signals in file order.
    std::vector<CanDbMessage> bySignal;
    HashIndex signalEntry;
    signalEntry.reserve(reads.size());
    for (const SignalRead& r : reads) {
        if (!keep[r.message][r.signal])
            continue;
        const CanDbSignal& s = messages[r.message].signals[r.signal];
        const uint64_t hash = keyHash(0, s.name);
        auto entry = findIn(signalEntry, hash, [&](size_t e) { return bySignal[e].name == s.name; });
        if (entry == signalEntry.end()) {
            entry = signalEntry.emplace(hash, bySignal.size());
            CanDbMessage e;
            e.name = s.name;
            bySignal.push_back(std::move(e));
        }
        bySignal[entry->second].signals.push_back(s);
    }
    std::sort(bySignal.begin(), bySignal.end(),
              [](const CanDbMessage& a, const CanDbMessage& b) { return a.name < b.name; });

    std::vector<char> dropped(messages.size(), 0);
    for (size_t m = 0; m < messages.size(); ++m) {
        auto& signals = messages[m].signals;
        if (signals.empty())
            continue;
        size_t to = 0;
        for (size_t from = 0; from < signals.size(); ++from)
            if (keep[m][from]) {
                if (to != from)
                    signals[to] = std::move(signals[from]);
                ++to;
            }
        signals.resize(to);
        // A message none of whose signals can be read offers nothing.
        dropped[m] = to == 0;
    }

    std::vector<CanDbMessage> byId, byName;
    for (size_t m : idOrder)
        if (!dropped[m])
            byId.push_back(messages[m]);
    for (size_t m : sortedOrder(messages, [](const CanDbMessage& msg) -> const std::string& { return msg.name; }))
        if (!dropped[m])
            byName.push_back(std::move(messages[m]));

    byId_ = std::move(byId);
    byName_ = std::move(byName);
    bySignal_ = std::move(bySignal);
    fingerprint_ = fingerprint;
    refused_ = std::move(refused);
    return true;
}

std::string CanDbRefusedSignals::message() const
{
    constexpr size_t kNamed = 10; // the rest are counted, so that the box fits a screen
    std::string text = "Some signals of this CAN database were not loaded and cannot be chosen:";
    auto part = [&](const std::vector<std::string>& names, const char* why) {
        if (names.empty())
            return;
        text += "\n\n";
        text += why;
        text += ": ";
        for (size_t i = 0; i < names.size() && i < kNamed; ++i)
            text += (i ? ", " : "") + names[i];
        if (names.size() > kNamed)
            text += " and " + std::to_string(names.size() - kNamed) + " more";
    };
    part(pastByte7, "Past the eighth data byte (CAN FD; the logger records classic CAN)");
    part(beyondSixtyFourth, "After the 64th signal of their message");
    part(invalid, "Without a length, with a byte order other than @0 or @1, with a scale or offset that is no "
                  "number, or a float type of the wrong length");
    return text;
}

} // namespace qalvo
