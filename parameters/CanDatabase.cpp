#include "parameters/CanDatabase.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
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

// The fields after the ':' of a signal line:
// start|length@order sign (factor,offset) [minimum|maximum]
// Fields after the first one that does not read keep their defaults.
void scanSignalFields(const std::string& s, CanDbSignal& sig)
{
    size_t i = 0;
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

template <class Key>
void insertUpperBound(std::vector<CanDbMessage>& v, CanDbMessage m, Key key, size_t& at)
{
    auto it = std::upper_bound(v.begin(), v.end(), m,
                               [&](const CanDbMessage& a, const CanDbMessage& b) { return key(a) < key(b); });
    at = size_t(it - v.begin());
    v.insert(it, std::move(m));
}

auto byIdKey = [](const CanDbMessage& m) { return m.id; };
auto byNameKey = [](const CanDbMessage& m) -> const std::string& { return m.name; };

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
    size_t end = text.size();
    size_t firstEnd = text.find_first_of("\r\n");
    if (firstEnd != std::string::npos) {
        size_t nul = text.find('\0', firstEnd + 1);
        if (nul != std::string::npos)
            end = nul;
    }
    size_t pos = 0;
    while (end - pos > 2) {
        size_t lineEnd = text.find_first_of("\r\n", pos);
        if (lineEnd == std::string::npos || lineEnd > end)
            lineEnd = end;
        onLine(text.substr(pos, lineEnd - pos));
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
    std::vector<CanDbMessage> byId, byName, bySignal;
    bool sawMessage = false;
    bool outsideMessage = true;
    size_t curId = 0, curName = 0;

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
            auto same = [&](const CanDbMessage& m) { return m.id == id && m.name == name; };
            auto found = std::find_if(byId.begin(), byId.end(), same);
            if (found != byId.end()) {
                curId = size_t(found - byId.begin());
                curName = size_t(std::find_if(byName.begin(), byName.end(), same) - byName.begin());
            } else {
                CanDbMessage m;
                m.name = name;
                m.id = id;
                insertUpperBound(byId, m, byIdKey, curId);
                insertUpperBound(byName, m, byNameKey, curName);
            }
            return;
        }
        size_t indent = skipBlanks(line, 0);
        if (!outsideMessage && startsWith(line, indent, "SG_") && indent + 3 < line.size()
            && isBlank(line[indent + 3])) {
            const std::string rest = line.substr(indent + 4);
            CanDbMessage& message = byId[curId];
            CanDbSignal sig;
            size_t i = 0;
            sig.name = token(rest, i, ":");
            size_t colon = rest.find(':');
            if (colon != std::string::npos)
                scanSignalFields(rest.substr(colon + 1), sig);
            size_t after;
            quoted(rest, 0, sig.unit, after);
            sig.messageName = message.name;
            sig.messageId = message.id;
            sig.readIndex = uint64_t(curId) * 64 + message.signals.size();
            sig.key = sig.messageId * 64 + sig.startBit;
            message.signals.push_back(sig);
            byName[curName].signals.push_back(sig);
            auto entry = std::find_if(bySignal.begin(), bySignal.end(),
                                      [&](const CanDbMessage& m) { return m.name == sig.name; });
            if (entry != bySignal.end()) {
                entry->signals.push_back(sig);
            } else {
                CanDbMessage m;
                m.name = sig.name;
                m.signals.push_back(sig);
                size_t at;
                insertUpperBound(bySignal, std::move(m), byNameKey, at);
            }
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
            for (auto* view : {&byId, &byName, &bySignal})
                for (CanDbMessage& m : *view)
                    for (CanDbSignal& s : m.signals)
                        if (s.messageId == id && s.name == signal) {
                            s.valueNumbers.clear();
                            for (const auto& [v, negative] : numbers)
                                s.valueNumbers.push_back(valueForSignal(v, negative, s.length));
                            s.valueTexts = texts;
                        }
            return;
        }
        outsideMessage = true;
    });

    if (!sawMessage)
        return false;
    byId_ = std::move(byId);
    byName_ = std::move(byName);
    bySignal_ = std::move(bySignal);
    fingerprint_ = computeFingerprint(byId_);
    return true;
}

uint64_t CanDatabase::computeFingerprint(const std::vector<CanDbMessage>& messagesById)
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
    for (const CanDbMessage& m : messagesById)
        for (const CanDbSignal& s : m.signals) {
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

} // namespace qalvo
