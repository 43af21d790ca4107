// The reader of the installed trouble-code descriptions (an Allegro
// datafile of "CODE<TAB>Make<TAB>Description" lines), pointed at
// "codes.dat" in the scratch folder. Two kinds of input:
// - the file's bytes as they are;
// - the text of a code table, which the target wraps into a datafile (with
//   properties before the object or not), followed after a NUL by the text
//   of a packed object, which is not read.
// Properties: every row is a code of the text read, with its make and
// description from that text, and the make's index is the one its name
// has; each row's code looks up its make and description; a code whose text
// is nowhere in what was read looks up nothing when the file has rows, and
// our own table's rows when it has none; the rows written back as a table
// read back the same.
#include "livedata/DtcDescriptionFile.h"
#include "livedata/TroubleCodes.h"
#include "parameters/PidFormatTable.h"
#include "tests/fuzz/FuzzSeeds.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace qalvo;

namespace {

constexpr uint8_t kRaw = 0x01;
constexpr uint8_t kProperties = 0x02;
const char* const kFile = "codes.dat";

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string word(uint32_t value)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
    return out;
}

// An unpacked datafile: objects of (properties, type, packed size, unpacked
// size, data); an object whose sizes differ is packed.
struct Object {
    std::string data;
    bool packed = false;
    bool properties = false;
};

std::string datafile(const std::vector<Object>& objects)
{
    std::string out = "slh.ALL." + word(static_cast<uint32_t>(objects.size()));
    for (const Object& o : objects) {
        if (o.properties) {
            out += "propNAME" + word(5) + "codes";
            out += "propORIG" + word(0);
        }
        out += "DATA" + word(static_cast<uint32_t>(o.data.size())) +
               word(static_cast<uint32_t>(o.data.size() + (o.packed ? 1 : 0))) + o.data;
    }
    return out;
}

void writeFile(const std::string& bytes)
{
    std::ofstream(kFile, std::ios::binary | std::ios::trunc) << bytes;
}

// The code as a code table writes it: the letter of its table class, four
// hex digits.
std::string codeText(const DtcDescriptionRow& row)
{
    char text[8];
    std::snprintf(text, sizeof text, "%c%04X", "PBCU"[row.systemClass], row.number);
    return text;
}

// The 16-bit code of a row: the system bits of its letter over its number.
uint16_t codeOf(const DtcDescriptionRow& row)
{
    static const uint16_t system[4] = {0x0000, 0x8000, 0x4000, 0xC000};  // P, B, C, U
    return static_cast<uint16_t>(system[row.systemClass] | row.number);
}

std::string codeTextOf(uint16_t code)
{
    return lower(decodeDTC(code));
}

bool sameRows(const std::vector<DtcDescriptionRow>& a, const std::vector<DtcDescriptionRow>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].make != b[i].make || a[i].makeName != b[i].makeName || a[i].systemClass != b[i].systemClass ||
            a[i].number != b[i].number || a[i].description != b[i].description)
            return false;
    return true;
}

} // namespace

std::vector<std::string> fuzzSeeds()
{
    const std::string table = "P0002\tGeneric\tFuel Volume Regulator Control Circuit Range/Performance\r\n"
                              "B0016\tChrysler\tDriver Frontal Stage 1 Deployment Control\r\n"
                              "p1626\tAudi\tData Bus Powertrain Missing Message from Transmission\n"
                              "U0100\tLandrover\tLost Communication With ECM/PCM\n"
                              "C1234\tTrabant\tWheel Speed\n";
    return {
        // flags (raw, properties), then the file's bytes or the table's text
        std::string("\x00", 1) + table,
        std::string("\x02", 1) + table + std::string(1, '\0') + "P0003\tGeneric\tPacked away\n",
        std::string("\x00", 1) + "P3496\tGeneric\tCylinder Deactivation SystemP3497\tGeneric\tNext\n"
                                 "not a row\nP12345\tToo\tlong\nX0001\tBad\tletter\nP4000\tOut\tof range\n",
        std::string("\x01", 1) + datafile({{table, false, true}, {"P0005\tGeneric\tPacked\n", true, false}}),
        std::string("\x01", 1) + "slh.ALL." + word(3) + "propNAME" + word(1000) + "short",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The text the reader may take rows from.
    std::string readable;
    if (flags & kRaw) {
        writeFile(input);
        readable = input;
    } else {
        const size_t nul = input.find('\0');
        readable = input.substr(0, nul);
        std::vector<Object> objects = {{readable, false, (flags & kProperties) != 0}};
        if (nul != std::string::npos)
            objects.push_back({input.substr(nul + 1), true, false});
        writeFile(datafile(objects));
    }
    const std::vector<DtcDescriptionRow> rows = readScantoolCodes(kFile);
    const std::string readableLower = lower(readable);

    for (const DtcDescriptionRow& row : rows) {
        FUZZ_CHECK(row.systemClass >= 0 && row.systemClass <= 3 && row.number <= 0x3FFF, "a row's code is a code");
        FUZZ_CHECK(readableLower.find(lower(codeText(row))) != std::string::npos, "a row's code is in the text read");
        FUZZ_CHECK(readable.find(row.makeName) != std::string::npos, "a row's make is in the text read");
        FUZZ_CHECK(readable.find(row.description) != std::string::npos, "a row's description is in the text read");
        FUZZ_CHECK(row.make == makeIndexOf(row.makeName), "a row's make index is its name's");
        const std::string shown = row.make < 0 ? row.makeName : MakeName(static_cast<unsigned>(row.make));
        bool found = false;
        for (const DtcDetail& d : dtcDetails(rows, codeOf(row)))
            found = found || (d.make == shown && d.description == row.description);
        FUZZ_CHECK(found, "a row's code looks up its make and description");
    }

    // Codes made from the input's bytes, and a few known to our own table.
    std::vector<uint16_t> probes = {0x0005, 0x0133, 0x8000 | 0x2435, 0x1626, 0x3FFF};
    for (size_t i = 0; i + 1 < input.size() && probes.size() < 64; i += 2)
        probes.push_back(
            static_cast<uint16_t>(static_cast<uint8_t>(input[i]) << 8 | static_cast<uint8_t>(input[i + 1])));
    for (uint16_t code : probes) {
        if (readableLower.find(codeTextOf(code)) != std::string::npos)
            continue;
        const std::vector<DtcDetail> details = dtcDetails(rows, code);
        if (!rows.empty()) {
            FUZZ_CHECK(details.empty(), "a code the file does not have looks up nothing");
        } else {
            const std::vector<DtcDetail> own = dtcDetails({}, code);
            FUZZ_CHECK(details.size() == own.size(), "without rows our own table answers");
        }
    }

    // The rows written back as a code table read back the same.
    std::string table;
    for (const DtcDescriptionRow& row : rows)
        table += codeText(row) + "\t" + row.makeName + "\t" + row.description + "\r\n";
    writeFile(datafile({{table, false, false}}));
    FUZZ_CHECK(sameRows(readScantoolCodes(kFile), rows), "the rows written back read back the same");
    return 0;
}
