#include "parameters/CanDatabase.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace qalvo {

namespace {

constexpr uint64_t kIdMask = 0x1FFFFFFF; // drops the extended-frame flag (bit 31) too

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

size_t skipBlanks(std::string_view s, size_t i)
{
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return i;
}

// The token starting at i (after blanks) up to a blank, a NUL or one of `stops`.
std::string_view tokenView(std::string_view s, size_t& i, const char* stops = "")
{
    auto ends = [stops](char c) {
        if (isBlank(c) || c == '\0')
            return true;
        for (const char* p = stops; *p; ++p)
            if (*p == c)
                return true;
        return false;
    };
    i = skipBlanks(s, i);
    size_t start = i;
    while (i < s.size() && !ends(s[i]))
        ++i;
    return s.substr(start, i - start);
}

std::string token(std::string_view s, size_t& i, const char* stops = "")
{
    return std::string(tokenView(s, i, stops));
}

// Decimal digits with an optional sign, as "%llu" reads them: a minus sign
// negates modulo 2^64, too many digits saturate. No digits: false.
bool readUnsigned(std::string_view s, size_t& i, uint64_t& value)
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

uint64_t unsignedOf(std::string_view text)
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
    text.assign(s, open + 1, close - open - 1);
    after = close + 1;
    return true;
}

uint64_t keyHash(uint64_t id, std::string_view name)
{
    return std::hash<std::string_view>()(name) ^ (id * 0x9E3779B97F4A7C15ull);
}

constexpr uint32_t kNone = ~uint32_t(0);

// Positions found by a hash of their key in one open-addressed table, so
// that filling it allocates nothing per entry; the caller confirms the key
// at a position, so that no key text is copied into the index.
class PositionIndex {
public:
    explicit PositionIndex(size_t expected)
    {
        size_t size = 16;
        while (size < 2 * expected)
            size *= 2;
        slots_.assign(size, Slot{0, kNone});
    }
    // The position whose key `same` confirms, or null.
    template <class Same>
    uint32_t* find(uint64_t hash, Same same)
    {
        for (size_t i = home(hash);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[i];
            if (slot.position == kNone)
                return nullptr;
            if (slot.hash == hash && same(slot.position))
                return &slot.position;
        }
    }
    void insert(uint64_t hash, uint32_t position)
    {
        if (2 * (used_ + 1) > slots_.size())
            grow();
        place(hash, position);
        ++used_;
    }

private:
    struct Slot {
        uint64_t hash;
        uint32_t position;
    };
    size_t home(uint64_t hash) const { return size_t((hash * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1); }
    void place(uint64_t hash, uint32_t position)
    {
        size_t i = home(hash);
        while (slots_[i].position != kNone)
            i = (i + 1) & (slots_.size() - 1);
        slots_[i] = Slot{hash, position};
    }
    void grow()
    {
        std::vector<Slot> old(2 * slots_.size(), Slot{0, kNone});
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.position != kNone)
                place(slot.hash, slot.position);
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// A message as read: name, identifier and how many signals it holds.
struct MessageRead {
    std::string name;
    uint64_t id;
    uint32_t signals;
};

// Where a signal was read: its message (in order of first appearance), its
// place in that message, and how many messages had appeared by then.
struct SignalRead {
    uint32_t message;
    uint32_t signal;
    uint32_t messagesThen;
    uint32_t sameBefore; // the previous signal of this identifier and name, or kNone
};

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

// Positions 0 to count-1 sorted by a key; equal keys keep their order of
// appearance, as insertion after every equal entry would.
template <class Key>
std::vector<uint32_t> sortedOrder(size_t count, Key key)
{
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = uint32_t(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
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

CanDbSignal placeholderSignal()
{
    CanDbSignal s;
    s.messageName = "NoData";
    s.name = "NoData";
    s.byteOrder = 1;
    s.isSigned = 1;
    s.factor = 1.0;
    return s;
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

// The identity checksum over the signals of the messages in identifier order.
uint64_t fingerprintOf(const std::vector<CanDbSignal>& store, const std::vector<uint32_t>& idOrderSignals)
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
    for (uint32_t at : idOrderSignals) {
        const CanDbSignal& s = store[at];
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

CanDatabase::CanDatabase() : store_{placeholderSignal()}, idOrderSignals_{0}, nameOrderSignals_{0}
{
    CanDbMessage m;
    m.signals = CanDbSignalList(store_.data(), idOrderSignals_.data(), 1);
    m.name = "NoData";
    byId_ = {m};
    byName_ = {m};
    bySignal_ = {m};
}

CanDatabase::LoadResult CanDatabase::load(const std::string& path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return LoadResult::CannotOpen;
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f)
        return LoadResult::CannotOpen;
    // Read in large blocks into a buffer of the file's size, grown if the
    // file grows meanwhile.
    std::string text;
    size_t have = 0;
    text.resize(size_t(st.st_size) + 1);
    for (size_t n; (n = std::fread(&text[have], 1, text.size() - have, f.get())) > 0;) {
        have += n;
        if (have == text.size())
            text.resize(2 * text.size());
    }
    text.resize(have);
    if (std::ferror(f.get()))
        return LoadResult::CannotOpen;
    f.reset();
    return parse(text) ? LoadResult::Loaded : LoadResult::NoMessages;
}

bool CanDatabase::parse(const std::string& text)
{
    // Every signal goes once into one store; the views below are positions
    // in it, and the fingerprint, the refusals and the views are worked out
    // from the store with no copy of a signal.
    std::vector<CanDbSignal> store;                    // every signal, in file order
    std::vector<SignalRead> reads;                     // where each of them was read
    std::vector<MessageRead> messages;                 // in order of first appearance
    // Real files hold a signal per 60 to 120 bytes and a message per 8
    // signals; a huge file of other lines must not reserve for signals.
    const size_t expected = std::min<size_t>(text.size() / 100, 1 << 16);
    store.reserve(expected);
    reads.reserve(expected);
    PositionIndex messageAt(expected / 8);             // (identifier, name) -> message
    PositionIndex lastNamed(expected);                 // (identifier, signal name) -> its last signal so far
    bool sawMessage = false;
    bool outsideMessage = true;
    size_t current = 0;

    auto lastSignalNamed = [&](uint64_t id, std::string_view name) {
        return lastNamed.find(keyHash(id, name), [&](uint32_t r) {
            const CanDbSignal& s = store[r];
            return s.messageId == id && s.name == name;
        });
    };
    // Every signal read so far with this identifier and name, the last first.
    auto forSignalsNamed = [&](uint64_t id, std::string_view name, auto apply) {
        const uint32_t* last = lastSignalNamed(id, name);
        for (uint32_t r = last ? *last : kNone; r != kNone; r = reads[r].sameBefore)
            apply(store[r]);
    };
    // One value table's entries, reused from line to line.
    std::vector<std::pair<uint64_t, bool>> numbers; // value, written negative
    std::vector<std::string> texts;
    std::string valueText;

    forEachLine(text, [&](const std::string& line) {
        if (startsWith(line, 0, "BO_ ")) {
            outsideMessage = false;
            sawMessage = true;
            size_t i = 4;
            uint64_t id = unsignedOf(tokenView(line, i)) & kIdMask;
            i = skipBlanks(line, i);
            size_t colon = line.find(':', i);
            std::string_view name(line);
            name = name.substr(i, colon == std::string::npos ? std::string::npos : colon - i);
            while (!name.empty() && isBlank(name.back()))
                name.remove_suffix(1);
            const uint64_t hash = keyHash(id, name);
            if (const uint32_t* found = messageAt.find(hash, [&](uint32_t m) {
                    return messages[m].id == id && messages[m].name == name;
                })) {
                current = *found;
            } else {
                current = messages.size();
                messageAt.insert(hash, uint32_t(current));
                messages.push_back({std::string(name), id, 0});
            }
            return;
        }
        size_t indent = skipBlanks(line, 0);
        if (!outsideMessage && startsWith(line, indent, "SG_") && indent + 3 < line.size()
            && isBlank(line[indent + 3])) {
            const size_t rest = indent + 4;
            MessageRead& message = messages[current];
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
            const uint32_t at = uint32_t(store.size());
            uint32_t sameBefore = kNone;
            if (uint32_t* last = lastSignalNamed(sig.messageId, sig.name)) {
                sameBefore = *last;
                *last = at;
            } else {
                lastNamed.insert(keyHash(sig.messageId, sig.name), at);
            }
            reads.push_back({uint32_t(current), message.signals++, uint32_t(messages.size()), sameBefore});
            store.push_back(std::move(sig));
            return;
        }
        if (startsWith(line, 0, "VAL_ ")) {
            size_t i = 4;
            uint64_t id = unsignedOf(tokenView(line, i)) & kIdMask;
            const std::string_view signal = tokenView(line, i);
            numbers.clear();
            size_t count = 0;
            for (;; ++count) {
                i = skipBlanks(line, i);
                if (i >= line.size() || line[i] == ';')
                    break;
                const std::string_view number = tokenView(line, i, "\"");
                size_t after;
                if (!quoted(line, i, valueText, after))
                    break;
                std::replace(valueText.begin(), valueText.end(), ',', ';');
                numbers.emplace_back(unsignedOf(number), !number.empty() && number[0] == '-');
                if (count < texts.size())
                    texts[count].swap(valueText);
                else
                    texts.push_back(valueText);
                i = after;
            }
            forSignalsNamed(id, signal, [&](CanDbSignal& s) {
                s.valueNumbers.clear();
                s.valueNumbers.reserve(numbers.size());
                for (const auto& [v, negative] : numbers)
                    s.valueNumbers.push_back(valueForSignal(v, negative, s.length));
                s.valueTexts.assign(texts.begin(), texts.begin() + std::ptrdiff_t(count));
            });
            return;
        }
        outsideMessage = true;
        if (startsWith(line, 0, "SIG_VALTYPE_ ")) {
            // SIG_VALTYPE_ <id> <signal> : <1 single | 2 double>;
            size_t i = 12;
            uint64_t id = unsignedOf(tokenView(line, i)) & kIdMask;
            const std::string_view signal = tokenView(line, i, ":");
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

    const std::vector<uint32_t> idOrder = sortedOrder(messages.size(), [&](uint32_t m) { return messages[m].id; });
    std::vector<uint32_t> idPosition(messages.size());
    for (size_t p = 0; p < idOrder.size(); ++p)
        idPosition[idOrder[p]] = uint32_t(p);

    // Each signal notes where its message stood in identifier order among the
    // messages read up to it.
    PositionCounter seen(messages.size());
    size_t marked = 0;
    for (size_t r = 0; r < reads.size(); ++r) {
        for (; marked < reads[r].messagesThen; ++marked)
            seen.mark(idPosition[marked]);
        store[r].readIndex = seen.markedBelow(idPosition[reads[r].message]) * 64 + reads[r].signal;
    }

    // Every signal, message by message in identifier order, each message's in
    // file order: where each message's run starts, then each signal in place.
    std::vector<uint32_t> runStart(messages.size());
    uint32_t next = 0;
    for (uint32_t m : idOrder) {
        runStart[m] = next;
        next += messages[m].signals;
    }
    std::vector<uint32_t> idOrderSignals(store.size());
    for (size_t r = 0; r < reads.size(); ++r)
        idOrderSignals[runStart[reads[r].message] + reads[r].signal] = uint32_t(r);

    const uint64_t fingerprint = fingerprintOf(store, idOrderSignals);

    // Leave out what a classic CAN frame cannot carry and what the index
    // scheme cannot address, naming each.
    CanDbRefusedSignals refused;
    std::vector<char> keep(store.size(), 1);
    std::vector<uint32_t> kept(messages.size(), 0);
    for (size_t r = 0; r < reads.size(); ++r) {
        const CanDbSignal& s = store[r];
        const Refusal why = refusalOf(s);
        std::vector<std::string>* list = why == Refusal::Invalid ? &refused.invalid
            : why == Refusal::PastByte7                           ? &refused.pastByte7
            : ++kept[reads[r].message] > 64                       ? &refused.beyondSixtyFourth
                                                                  : nullptr;
        if (list) {
            list->push_back(s.messageName + "." + s.name);
            keep[r] = 0;
        }
    }
    // A message none of whose signals can be read offers nothing; one
    // without signals stays listed.
    auto offered = [&](uint32_t m) { return kept[m] > 0 || messages[m].signals == 0; };
    for (uint32_t& n : kept)
        n = std::min<uint32_t>(n, 64);
    idOrderSignals.erase(std::remove_if(idOrderSignals.begin(), idOrderSignals.end(),
                                        [&](uint32_t r) { return !keep[r]; }),
                         idOrderSignals.end());

    std::vector<CanDbMessage> byId, byName;
    std::vector<uint32_t> entryOf(messages.size(), kNone);
    byId.reserve(messages.size());
    size_t from = 0;
    for (uint32_t m : idOrder) {
        if (!offered(m))
            continue;
        entryOf[m] = uint32_t(byId.size());
        byId.push_back({CanDbSignalList(store.data(), idOrderSignals.data() + from, kept[m]), messages[m].name,
                        messages[m].id});
        from += kept[m];
    }
    byName.reserve(byId.size());
    for (uint32_t m : sortedOrder(messages.size(), [&](uint32_t at) -> const std::string& { return messages[at].name; }))
        if (offered(m))
            byName.push_back(byId[entryOf[m]]);

    // One entry per signal name, its signals in file order: the name of each
    // kept signal's entry, the entries in name order, then each signal in place.
    std::vector<uint32_t> nameEntry(store.size(), kNone);
    std::vector<uint32_t> firstOfName; // the first signal of each name
    std::vector<uint32_t> perName;
    PositionIndex nameAt(store.size());
    for (size_t r = 0; r < store.size(); ++r) {
        if (!keep[r])
            continue;
        const std::string& name = store[r].name;
        const uint64_t hash = keyHash(0, name);
        const uint32_t* found = nameAt.find(hash, [&](uint32_t e) { return store[firstOfName[e]].name == name; });
        if (found) {
            nameEntry[r] = *found;
        } else {
            nameEntry[r] = uint32_t(firstOfName.size());
            nameAt.insert(hash, nameEntry[r]);
            firstOfName.push_back(uint32_t(r));
            perName.push_back(0);
        }
        ++perName[nameEntry[r]];
    }
    // The names are distinct: no order among equals to keep.
    std::vector<uint32_t> nameOrder(firstOfName.size());
    for (size_t e = 0; e < nameOrder.size(); ++e)
        nameOrder[e] = uint32_t(e);
    std::sort(nameOrder.begin(), nameOrder.end(),
              [&](uint32_t a, uint32_t b) { return store[firstOfName[a]].name < store[firstOfName[b]].name; });
    std::vector<uint32_t> nameRun(firstOfName.size());
    next = 0;
    for (uint32_t e : nameOrder) {
        nameRun[e] = next;
        next += perName[e];
    }
    std::vector<uint32_t> nameOrderSignals(next);
    for (size_t r = 0; r < store.size(); ++r)
        if (keep[r])
            nameOrderSignals[nameRun[nameEntry[r]]++] = uint32_t(r);
    std::vector<CanDbMessage> bySignal;
    bySignal.reserve(nameOrder.size());
    from = 0;
    for (uint32_t e : nameOrder) {
        bySignal.push_back({CanDbSignalList(store.data(), nameOrderSignals.data() + from, perName[e]),
                            store[firstOfName[e]].name, 0});
        from += perName[e];
    }

    // The vectors' buffers move with them: the lists stay valid.
    store_ = std::move(store);
    idOrderSignals_ = std::move(idOrderSignals);
    nameOrderSignals_ = std::move(nameOrderSignals);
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
