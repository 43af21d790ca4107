#include "livedata/DtcDescriptionFile.h"

#include "platform/HexDigit.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qalvo {

const char* const kScantoolCodesPath = "/usr/share/scantool/codes.dat";

namespace {

// The file's identity: an unpacked datafile ("slh." then "ALL.").
const char kUnpackedMagic[] = "slh.ALL.";

class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool word(uint32_t& value)
    {
        if (bytes_.size() - pos_ < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes_[pos_++]);
        return true;
    }
    bool take(size_t n, std::string& out)
    {
        if (bytes_.size() - pos_ < n)
            return false;
        out = bytes_.substr(pos_, n);
        pos_ += n;
        return true;
    }

private:
    const std::string& bytes_;
    size_t pos_ = 0;
};

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

// "P0133": the table class of its letter and its number.
bool codeOf(const std::string& text, int& systemClass, uint16_t& number)
{
    static const char letters[] = "PBCU";  // in the description table's class order
    if (text.size() != 5)
        return false;
    const char* letter = std::strchr(letters, std::toupper(static_cast<unsigned char>(text[0])));
    if (!letter || text[0] == '\0')
        return false;
    uint32_t value = 0;
    for (size_t i = 1; i < 5; ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            return false;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    if (value > 0x3FFF)
        return false;
    systemClass = static_cast<int>(letter - letters);
    number = static_cast<uint16_t>(value);
    return true;
}

void readRows(const std::string& text, std::vector<DtcDescriptionRow>& rows)
{
    for (std::string line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> fields = split(line, '\t');
        DtcDescriptionRow row;
        if (fields.size() < 3 || !codeOf(fields[0], row.systemClass, row.number))
            continue;
        row.makeName = fields[1];
        row.make = makeIndexOf(fields[1]);
        row.description = fields[2];
        // A row whose line end is missing carries the next row's code glued
        // to its description.
        int cls = 0;
        uint16_t number = 0;
        if (fields.size() > 3 && row.description.size() > 5 &&
            codeOf(row.description.substr(row.description.size() - 5), cls, number))
            row.description.resize(row.description.size() - 5);
        rows.push_back(std::move(row));
    }
}

} // namespace

std::vector<DtcDescriptionRow> readScantoolCodes(const std::string& path)
{
    std::vector<DtcDescriptionRow> rows;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return rows;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.compare(0, 8, kUnpackedMagic) != 0)
        return rows;
    Reader reader(bytes);
    std::string skip;
    reader.take(8, skip);
    uint32_t objects = 0;
    if (!reader.word(objects))
        return rows;
    for (uint32_t o = 0; o < objects; ++o) {
        // Properties ("prop", type, size, text) come before the object's
        // type, its packed and unpacked sizes and its data.
        std::string type;
        for (;;) {
            if (!reader.take(4, type))
                return rows;
            if (type != "prop")
                break;
            uint32_t size = 0;
            if (!reader.take(4, skip) || !reader.word(size) || !reader.take(size, skip))
                return rows;
        }
        uint32_t packed = 0, unpacked = 0;
        std::string data;
        if (!reader.word(packed) || !reader.word(unpacked))
            return rows;
        // A negative size marks an object packed on its own: not read.
        if ((packed & 0x80000000u) || !reader.take(packed, data))
            return rows;
        if (packed == unpacked)
            readRows(data, rows);
    }
    return rows;
}

int makeIndexOf(const std::string& makeName)
{
    static const struct {
        const char* name;
        int index;
    } makes[] = {
        {"generic", 0},     {"aston martin", 1}, {"bmw", 2},        {"chrysler", 3},  {"dodge", 3},
        {"jeep", 3},        {"daewoo", 4},       {"mercedes", 5},   {"ford", 6},      {"lincoln", 6},
        {"mercury", 6},     {"gm", 7},           {"chevrolet", 7},  {"honda", 8},     {"acura", 8},
        {"hyundai", 9},     {"isuzu", 10},       {"jaguar", 11},    {"landrover", 11}, {"land rover", 11},
        {"kia", 13},        {"mazda", 15},       {"mitsubishi", 16}, {"nissan", 17},  {"infiniti", 17},
        {"porsche", 18},    {"saab", 19},        {"subaru", 20},    {"suzuki", 21},   {"toyota", 22},
        {"lexus", 22},      {"volvo", 24},       {"volkswagen", 25}, {"audi", 25},
    };
    std::string lower = makeName;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& m : makes)
        if (lower == m.name)
            return m.index;
    return -1;
}

} // namespace qalvo
