/*
 * Loads parameter tables. readTableFile reads a file's bytes, cipherTableText runs one RC4 pass
 * with the key of the table type, parseTableText splits the plaintext into lines, and
 * parseTableLine turns each line into a PidRecord. assignRecordKeys then numbers the records once
 * all are parsed. Enciphering and deciphering are the same pass, so cipherTableText serves both
 * directions. Every failure goes through fail, which shows a message unless quiet and throws a
 * TableFileError code as a plain int.
 */
#include "parameters/TableFile.h"

#include "parameters/DecodeSpec.h"
#include "platform/Dialogs.h"
#include "platform/LowFile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

namespace qalvo {

// ---------------------------------------------------------------- RC4

void rc4Crypt(uint8_t* data, size_t length, const uint8_t* key, size_t keyLength)
{
    static const uint8_t kDefaultKey[5] = {0x51, 0x61, 0x6C, 0x76, 0x6F};
    // Either a null key or a zero length selects the built-in key, so a CipherBuffer whose setKey
    // was never called still runs a pass.
    if (keyLength == 0 || key == nullptr) {
        key = kDefaultKey;
        keyLength = sizeof kDefaultKey;
    }
    // Key scheduling: the state starts as the identity permutation, and each position is swapped
    // with one chosen by the running sum of state and key bytes. The key repeats cyclically.
    uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + s[i] + key[i % keyLength]);
        std::swap(s[i], s[j]);
    }
    uint8_t i = 0;
    j = 0;
    // Each byte is XORed with the next keystream byte, and XOR applied twice restores the data.
    // The uint8_t counters wrap at 256 by themselves.
    for (size_t n = 0; n < length; ++n) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        data[n] ^= s[static_cast<uint8_t>(s[i] + s[j])];
    }
}

CipherBuffer::CipherBuffer(const uint8_t* bytes, size_t length)
{
    // Reserving one extra byte lets the trailing zero be appended without reallocating. The zero
    // lets data() be read as C text, while length() leaves it out.
    data_.reserve(length + 1);
    // The guard keeps a null pointer with length 0 out of assign.
    if (length > 0)
        data_.assign(bytes, bytes + length);
    data_.push_back(0);
}

CipherBuffer::CipherBuffer(const std::string& bytes)
    : CipherBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
{
}

void CipherBuffer::setKey(const uint8_t* key, size_t keyLength)
{
    key_.assign(key, key + keyLength);
}

void CipherBuffer::encipher()
{
    rc4Crypt(data_.data(), length(), key_.data(), key_.size());
    // The flag only records which call ran last. Both calls run the identical pass, so calling
    // encipher twice restores the plaintext.
    enciphered_ = true;
}

void CipherBuffer::decipher()
{
    rc4Crypt(data_.data(), length(), key_.data(), key_.size());
    enciphered_ = false;
}

// ---------------------------------------------------------------- keys

namespace {

// One row per table type; the key is a row combined with kKeyMix, so neither
// appears whole in the program.
const uint8_t kKeyRows[32][16] = {
    {0x15, 0x25, 0x09, 0x37, 0x97, 0xED, 0x55, 0xCF, 0x14, 0x18, 0x2E, 0xF8, 0x6F, 0xC9, 0x09, 0x11},
    {0x50, 0x34, 0x67, 0x52, 0x52, 0x61, 0xFC, 0x60, 0x92, 0x21, 0x5D, 0x19, 0xAF, 0xB0, 0x64, 0x25},
    {0x6B, 0x76, 0x92, 0xC0, 0xB1, 0x94, 0x74, 0xB9, 0x98, 0xF8, 0x5B, 0x9A, 0xC4, 0xED, 0x09, 0xD4},
    {0x0F, 0x60, 0x3F, 0xFF, 0x6A, 0x46, 0x81, 0x20, 0x6E, 0x50, 0xAC, 0xDE, 0xC9, 0x0D, 0xF9, 0x5D},
    {0xA5, 0x72, 0x40, 0x45, 0xAA, 0x94, 0x3E, 0x36, 0xBA, 0x37, 0x12, 0xD7, 0x4C, 0x7C, 0xD7, 0x69},
    {0x24, 0x98, 0xB0, 0xCE, 0xF7, 0x14, 0x58, 0x3B, 0x43, 0x22, 0x48, 0x6F, 0xE1, 0x8E, 0x1B, 0x8B},
    {0x85, 0x6C, 0x0C, 0xC4, 0x84, 0xE0, 0x01, 0x02, 0xC3, 0x7A, 0xA6, 0x4E, 0x65, 0xD5, 0x9E, 0xD2},
    {0x67, 0xC0, 0xC6, 0x15, 0x1B, 0xC3, 0x5E, 0xEF, 0x87, 0x88, 0x38, 0x70, 0xCB, 0x3C, 0xA1, 0xDD},
    {0xCC, 0x93, 0x09, 0xDD, 0xCD, 0xA6, 0x70, 0x9F, 0xA6, 0xDB, 0x93, 0xD7, 0xC6, 0xFD, 0x6E, 0x8C},
    {0x35, 0x64, 0x7E, 0x9F, 0x8C, 0x4B, 0x58, 0xB7, 0x5D, 0x8A, 0x16, 0x97, 0xFA, 0xA3, 0x57, 0x05},
    {0xC6, 0x36, 0x0F, 0x8E, 0xA4, 0x03, 0x32, 0x78, 0x18, 0xEE, 0x89, 0x22, 0x6E, 0xF9, 0x34, 0x6D},
    {0x4B, 0x4E, 0x85, 0xE0, 0x25, 0x1E, 0x13, 0xB3, 0xB7, 0xC3, 0xCA, 0x5A, 0x71, 0x3E, 0x5E, 0x73},
    {0xCD, 0x6C, 0x8F, 0xF9, 0xE0, 0x7A, 0xF3, 0x94, 0x0D, 0x51, 0xDC, 0x32, 0xB8, 0x98, 0x0D, 0xCF},
    {0x37, 0x2B, 0x41, 0xE5, 0x68, 0xA3, 0xE5, 0x99, 0x0A, 0x61, 0x11, 0xF2, 0xE8, 0x20, 0xF7, 0x3B},
    {0x69, 0x25, 0x72, 0x01, 0xAA, 0x7E, 0xBF, 0x4D, 0x1F, 0x99, 0xF5, 0x9D, 0x63, 0xAC, 0x4C, 0x8E},
    {0x67, 0xAD, 0x03, 0x62, 0x00, 0xB1, 0x52, 0xDE, 0x02, 0x68, 0xC4, 0x76, 0x1D, 0x1A, 0xFD, 0x98},
    {0x5F, 0x07, 0xF7, 0xB4, 0x90, 0xE2, 0x7C, 0x08, 0xCB, 0x8B, 0x94, 0xCD, 0x97, 0x8B, 0x1A, 0xE4},
    {0xD7, 0xED, 0xFC, 0x5E, 0x11, 0x4C, 0x05, 0x1C, 0xA5, 0xA7, 0x94, 0x0F, 0x59, 0x0F, 0x0A, 0x5B},
    {0xAB, 0x88, 0xC1, 0x1F, 0xF4, 0x00, 0xBC, 0x52, 0x3E, 0xF9, 0x11, 0x53, 0x43, 0xFD, 0x4E, 0x46},
    {0xC9, 0xBD, 0xC4, 0x6B, 0xC7, 0x05, 0x23, 0x58, 0x42, 0xC4, 0x87, 0xB8, 0x94, 0x88, 0x89, 0xF3},
    {0x58, 0x4A, 0xD5, 0x5B, 0xC5, 0x80, 0x27, 0xB6, 0x6E, 0x1A, 0x6E, 0xA8, 0x6F, 0x3A, 0x41, 0xA9},
    {0x67, 0x00, 0x1A, 0xA8, 0xB1, 0x26, 0x56, 0x96, 0x73, 0xB8, 0xA6, 0x88, 0x0A, 0x01, 0x0A, 0x05},
    {0x5C, 0x7F, 0x74, 0xE7, 0x57, 0xCB, 0xA2, 0x6F, 0x09, 0x21, 0xD6, 0xF8, 0x22, 0x09, 0xAE, 0x01},
    {0xE0, 0x34, 0x0E, 0x34, 0x9D, 0xE7, 0x5A, 0x1B, 0x30, 0x7A, 0xC0, 0x10, 0x7C, 0x7B, 0x24, 0xA6},
    {0x07, 0x7D, 0x55, 0x8B, 0x16, 0x31, 0x58, 0x9D, 0x50, 0xDD, 0xBB, 0xE9, 0x1D, 0x78, 0x07, 0x82},
    {0xAD, 0xA3, 0xF5, 0xB9, 0x8D, 0xA9, 0x80, 0x97, 0x30, 0x3B, 0x1C, 0x4B, 0xCA, 0x5D, 0x5A, 0xC9},
    {0x78, 0x77, 0xFF, 0x89, 0xF6, 0x74, 0x43, 0xCD, 0xAF, 0x31, 0xB5, 0x35, 0x9C, 0xDE, 0x4C, 0x3A},
    {0x6A, 0x30, 0xD0, 0xC2, 0x73, 0x33, 0x8E, 0xF7, 0xC6, 0xB3, 0xD0, 0xCC, 0xA5, 0x0F, 0x22, 0xAA},
    {0x1A, 0x76, 0x4F, 0x4D, 0x86, 0x51, 0xEC, 0x08, 0xF2, 0x5D, 0xFE, 0x4E, 0xC4, 0x2E, 0x4D, 0x89},
    {0x81, 0x03, 0xA5, 0xC9, 0xE5, 0xA3, 0x80, 0xE0, 0x3D, 0xC9, 0xCA, 0xB0, 0x49, 0x73, 0x8F, 0x2D},
    {0x4B, 0x33, 0x77, 0x59, 0x30, 0x89, 0x01, 0xD3, 0xBE, 0x2E, 0xF1, 0xC6, 0x8F, 0x7A, 0xC1, 0xF1},
    {0xFF, 0xF6, 0xC7, 0xEA, 0x66, 0x42, 0xBF, 0xCA, 0x17, 0x7A, 0xDB, 0xF1, 0xA5, 0xA9, 0x51, 0xB2},
};

const uint8_t kKeyMix[16] = {0x44, 0xD6, 0x40, 0x66, 0x24, 0xA7, 0x4C, 0xB3,
                             0xFE, 0x27, 0xD7, 0x49, 0xFB, 0x6C, 0x6F, 0xBE};

} // namespace

std::array<uint8_t, 16> buildTableKey(int tableType)
{
    // Types beyond the rows wrap around rather than read outside the table.
    const uint8_t* row = kKeyRows[static_cast<unsigned>(tableType) % 32u];
    std::array<uint8_t, 16> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(row[i] ^ kKeyMix[(i * 7) % 16] ^ static_cast<uint8_t>(i * 29));
    return key;
}

std::string cipherTableText(const std::string& bytes, int tableType)
{
    // The key is set before the pass. bytes() returns the result without the trailing zero.
    CipherBuffer buffer(bytes);
    const auto key = buildTableKey(tableType);
    buffer.setKey(key.data(), key.size());
    buffer.encipher();
    return buffer.bytes();
}

// ---------------------------------------------------------------- number reading

uint64_t parseHex64(const std::string& text)
{
    std::string_view s(text);
    // Keeping only the last 16 characters holds the result to 64 bits.
    if (s.size() > 16)
        s = s.substr(s.size() - 16);
    // Example for a longer text: "123456789A" splits into high "12345678" and low "9A", giving
    // 0x12345678 << 8 plus 0x9A.
    if (s.size() <= 8)
        return readHex32(std::string(s));
    const std::string low(s.substr(8));
    const uint64_t high = readHex32(std::string(s.substr(0, 8)));
    return (high << (4 * low.size())) + readHex32(low);
}

bool isTableDecodeLetter(char letter)
{
    switch (letter) {
    case 'T': case 'V': case 'J': case 'S': case 'A': case 'B': case 'X': case 'D':
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- lines

namespace {

// Being noreturn lets callers continue as if the check passed. An empty message throws without
// showing anything.
[[noreturn]] void fail(int code, const std::string& message, bool quiet)
{
    if (!quiet && !message.empty())
        dialogs().Message(message, "Message");
    throw code;
}

// Reads '\'-separated fields of one line and never past its end.
class LineCursor {
public:
    explicit LineCursor(std::string_view line) : line_(line) {}

    // The text up to the next '\', which is consumed; false when there is none.
    bool field(std::string_view& out)
    {
        // A final field not followed by '\' is not returned here; it stays available through
        // rest().
        const size_t end = line_.find('\\', pos_);
        if (end == std::string_view::npos)
            return false;
        out = line_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return true;
    }

    // As field(), but a '\' inside quotes (a '"' or the byte 0x94 toggles) does not end it.
    bool quotedField(std::string_view& out)
    {
        bool inside = false;
        for (size_t i = pos_; i < line_.size(); ++i) {
            const char c = line_[i];
            // An unmatched quote means no '\' is ever found outside quotes, so quotedField returns
            // false and the line fails.
            if (c == '"' || c == '\x94')
                inside = !inside;
            else if (c == '\\' && !inside) {
                out = line_.substr(pos_, i - pos_);
                pos_ = i + 1;
                return true;
            }
        }
        return false;
    }

    bool atEnd() const { return pos_ >= line_.size(); }
    // peek does no bounds check; callers test atEnd() or left() before calling it.
    char peek(size_t k = 0) const { return line_[pos_ + k]; }
    void skip(size_t n) { pos_ += n; }
    size_t left() const { return line_.size() - pos_; }
    std::string_view rest() const { return line_.substr(pos_); }

private:
    std::string_view line_;
    size_t pos_ = 0;
};

bool isPlainNumber(std::string_view s)
{
    // An empty text and a lone sign both pass. parseTableLine then reads them as mode 0.
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// An empty input gives one empty item, and two adjacent carets give an empty item between them.
std::vector<std::string_view> splitCaret(std::string_view s)
{
    std::vector<std::string_view> items;
    size_t start = 0;
    for (;;) {
        const size_t end = s.find('^', start);
        if (end == std::string_view::npos) {
            items.push_back(s.substr(start));
            return items;
        }
        items.push_back(s.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

PidRecord parseTableLine(const std::string& line, bool quiet)
{
    const std::string badLine = "Invalid Line Read: " + line;
    LineCursor cur(line);
    PidRecord r;
    std::string_view f;

    if (!cur.field(f))
        fail(kTableBadLine, badLine, quiet);
    // Digits are summed in int64 and stopped just above INT32_MAX + 1, so a long digit run cannot
    // overflow. Only "-2147483648" may reach INT32_MAX + 1; a positive 2147483648 is refused after
    // the sign is applied.
    if (isPlainNumber(f)) {
        const std::string_view digits = f.substr(f.empty() || std::isdigit(static_cast<unsigned char>(f[0])) ? 0 : 1);
        int64_t v = 0;
        for (char c : digits) {
            v = v * 10 + (c - '0');
            if (v > int64_t(INT32_MAX) + 1)
                fail(kTableBadLine, "Invalid Mode Read", quiet);
        }
        if (!f.empty() && f[0] == '-')
            v = -v;
        if (v > INT32_MAX)
            fail(kTableBadLine, "Invalid Mode Read", quiet);
        r.mode = static_cast<int32_t>(v);
    } else if (f.substr(0, 2) == "-I") {
        r.mode = -1;
    } else if (f.substr(0, 2) == "-C") {
        r.mode = -2;
    } else if (f.substr(0, 2) == "-J") {
        r.mode = -3;
    } else {
        fail(kTableBadLine, "Invalid Mode Read", quiet);
    }

    if (!cur.field(f))
        fail(kTableBadLine, badLine, quiet);
    r.pid = static_cast<int32_t>(readHex32(std::string(f)));

    if (!cur.field(f))
        fail(kTableBadLine, badLine, quiet);
    for (std::string_view item : splitCaret(f))
        r.positions.push_back(readDecimal(std::string(item)));

    if (!cur.field(f))
        fail(kTableBadLine, badLine, quiet);
    r.mask = parseHex64(std::string(f));

    if (!cur.field(f))
        fail(kTableBadLine, badLine, quiet);
    r.name = std::string(f);

    // The decode letter is the character right after the name's '\'. At the end of the line '\0'
    // stands in its place and fails the letter test.
    const char letter = cur.atEnd() ? '\0' : cur.peek();
    if (!isTableDecodeLetter(letter))
        fail(kTableUnknownCode, "Found Unknown Code: " + line + "\n", quiet);
    std::string spec(1, letter);
    switch (letter) {
    case 'T':
        // The letter, one separator character, then the entries up to '\'.
        if (cur.left() < 2)
            fail(kTableBadLine, badLine, quiet);
        // The separator character after 'T' is kept in the spec, so the decoder sees the letter,
        // the separator and then the entries.
        spec += cur.peek(1);
        cur.skip(2);
        if (!cur.field(f))
            fail(kTableBadLine, badLine, quiet);
        spec += f;
        break;
    case 'V': case 'J': case 'S':
        // Units, scale, offset and decimals, keeping their separators.
        if (cur.left() < 2)
            fail(kTableBadLine, badLine, quiet);
        spec += cur.peek(1);
        cur.skip(2);
        // The four fields are joined again with '\', giving letter + separator +
        // units\scale\offset\decimals.
        for (int i = 0; i < 4; ++i) {
            if (!cur.field(f))
                fail(kTableBadLine, badLine, quiet);
            if (i > 0)
                spec += '\\';
            spec += f;
        }
        break;
    case 'A': case 'B': case 'X':
        // Only the letter is skipped, so a '\' must follow at once: "A\" is accepted, "Ax\" fails.
        cur.skip(1);
        if (!cur.field(f) || !f.empty())
            fail(kTableBadLine, badLine, quiet);
        break;
    case 'D': {
        // The letter's field, the sub-mask, then the entries up to the first '\' outside quotes.
        std::string_view head, mask, entries;
        // The cursor still sits on the letter, so head begins with it. The entries may hold '\'
        // inside quotes.
        if (!cur.field(head) || !cur.field(mask) || !cur.quotedField(entries))
            fail(kTableBadLine, badLine, quiet);
        spec = std::string(head) + '\\' + std::string(mask) + '\\' + std::string(entries);
        break;
    }
    }
    r.decodeSpec = std::move(spec);

    // Years and models: "ALL", or four characters of year and a model name.
    for (std::string_view item : splitCaret(cur.rest())) {
        if (item.substr(0, 3) == "ALL") {
            r.years.push_back(0);
            r.models.emplace_back(item);
            continue;
        }
        r.years.push_back(readDecimal(std::string(item.substr(0, 4))));
        std::string_view model = item.size() > 4 ? item.substr(4) : std::string_view();
        if (model.substr(0, 3) == "ALL")
            model = "ALL";
        r.models.emplace_back(model);
    }
    return r;
}

std::vector<PidRecord> parseTableText(const std::string& plaintext, const std::string& fileName,
                                      bool quiet)
{
    // The text ends at the first zero byte; when there is none, find returns npos and min keeps
    // the full size.
    const std::string_view text(plaintext.data(), std::min(plaintext.size(), plaintext.find('\0')));
    // This first-character check is the only sign of a wrong key, because every table line starts
    // with a mode field.
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
        fail(kTableDecipherFailed, "Error decoding file: " + fileName, quiet);

    std::vector<PidRecord> records;
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size(); // the last line counts without a line end
        ++lineNumber;
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // A line and its end must fit the reading window; shorter lines than
        // two characters (blank lines, the LF of a CR LF pair) are no records.
        if (line.size() >= kTableLineWindow)
            fail(kTableBadLine,
                 "Invalid Line Read: line " + std::to_string(lineNumber) + " of " + fileName + " is too long",
                 quiet);
        if (line.size() < 2)
            continue;
        records.push_back(parseTableLine(std::string(line), quiet));
    }
    if (records.empty())
        fail(kTableMissing, "Error: the parameter table file " + fileName + " holds no parameter line.", quiet);
    // Keys are assigned only after every line is parsed, because each key's count depends on the
    // record before it.
    assignRecordKeys(records);
    return records;
}

std::vector<PidRecord> readTableFile(const std::string& fileName, int tableType, bool quiet)
{
    const std::string path = tableFilePath(fileName);
    // The file is named with the reason: the user must know which one to restore.
    std::string bytes, why;
    if (!ReadRegularFile(path, bytes, &why))
        fail(kTableMissing, "Error: cannot read the parameter table file " + path + ": " + why + ".", quiet);
    if (bytes.empty())
        fail(kTableMissing, "Error: the parameter table file " + path + " is empty.", quiet);
    // Deciphering is the same call that enciphers, since the pass is symmetric.
    return parseTableText(cipherTableText(bytes, tableType), fileName, quiet);
}

// ---------------------------------------------------------------- record keys

uint64_t tableRecordKey(int32_t mode, int32_t pid, int64_t n)
{
    // Example: mode 1, PID 0x0C (12) and n 0 give (10000 + 12) * 1000 = 10012000, with bits 56 to
    // 63 then set.
    const int64_t value = (int64_t(mode) * 10000 + pid) * 1000 + n;
    return static_cast<uint64_t>(value) | 0xFF00000000000000ull;
}

void assignRecordKeys(std::vector<PidRecord>& records)
{
    int64_t n = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        PidRecord& r = records[i];
        // Only neighbouring records are compared. A mode and PID that reappear after a different
        // line start counting again at 0.
        if (i > 0 && r.mode == records[i - 1].mode && r.pid == records[i - 1].pid)
            ++n;
        else
            n = 0;
        r.key = tableRecordKey(r.mode, r.pid, n);
    }
}

// ---------------------------------------------------------------- data folder

std::string tableFilePath(const std::string& fileName)
{
    // Only a leading '/' counts as absolute; every other name goes under TableDataDir().
    if (!fileName.empty() && fileName[0] == '/')
        return fileName;
    return TableDataDir() + "/" + fileName;
}

} // namespace qalvo
