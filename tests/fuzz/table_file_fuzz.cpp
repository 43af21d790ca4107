// Parameter table files: the RC4 decipher check, the line and field splitter
// and the record keys, loaded as the program loads a table (the PidData file
// constructor). The first input byte chooses how the rest becomes the file:
// bit 0 clear, the rest is the plaintext and is enciphered with the table key
// (so the line parser sees it); set, the rest is the file's bytes as they
// are. Its other bits choose the table type and whether the load is quiet.
// Properties: the cipher pass is its own inverse and keeps the buffer's closing
// zero byte; a load gives records or one of the codes -3000 to -3003, with a
// message only when not quiet; a plaintext fails the decipher check exactly
// when it does not start with '-' or a digit; every record's fields are within
// the bounds of its line (no separators or line ends inside them, years of
// four characters, one model per year), its key counts the runs of equal mode
// and PID, and its definition line reads back as the same record.
#include "parameters/PidData.h"
#include "parameters/TableFile.h"
#include "tests/fuzz/FuzzSeeds.h"
#include "tests/fuzz/ScratchFiles.h"
#include "tests/support/RecordingDialogs.h"

#include <cstdint>

using namespace qalvo;

std::vector<std::string> fuzzSeeds()
{
    const std::string rpm = "01\\0C\\2^3\\FFFF\\Engine RPM\\V\\rpm\\1/4\\0\\0\\ALL";
    return {
        std::string(1, '\0') + rpm + "\r\n",
        std::string(1, '\x02') + rpm + "\n" + rpm + "\n01\\0D\\2\\FF\\VSS\\V\\MPH\\0.621371\\0\\1\\ALL^2005Camry\n",
        std::string(1, '\x04') + "22\\1234\\3\\FF\\Gear\\T\\00Park^01Reverse\\2004Camry^2005ALL\r" +
            "-I\\10\\0\\FF\\Id\\X\\ALL\r-J\\F004\\4^3\\FFFF\\Speed\\J\\rpm\\0.125\\0\\0\\ALL",
        std::string(1, '\x06') + "-C\\10\\0\\FF\\Part\\A\\ALL\n21\\02\\2^3\\FFFF\\Code\\B\\ALL\n" +
            "01\\42\\2\\FF\\Mode\\D\\F0\\0-3\"0\\0\\1\\FF\\Low\\V\\V\\0.1\\0\\1\"^4-F\"0\\0\\2^3\\FFFF\\High\\X\"\\ALL\n",
        std::string(1, '\x08') + "06\\01\\2\\FF\\Misfire\\S\\deg\\0.1\\-40\\1\\ALL\n",
        std::string(1, '\x01') + cipherTableText(rpm + "\n", 0),
        std::string(1, '\x2D') + cipherTableText(rpm + "\n", 22),
    };
}

namespace {

bool holdsAny(const std::string& s, const char* bytes, size_t count)
{
    return s.find_first_of(bytes, 0, count) != std::string::npos;
}

void checkRecord(const PidRecord& r)
{
    static const char kLineBytes[] = {'\r', '\n', '\0'};
    FUZZ_CHECK(r.name.size() < kTableLineWindow, "a name fits its line");
    FUZZ_CHECK(!holdsAny(r.name, "\\\r\n", 3) && r.name.find('\0') == std::string::npos,
               "a name holds no separator or line end");
    FUZZ_CHECK(!r.decodeSpec.empty() && isTableDecodeLetter(r.decodeSpec[0]), "a spec starts with its letter");
    FUZZ_CHECK(!holdsAny(r.decodeSpec, kLineBytes, 3), "a spec holds no line end");
    FUZZ_CHECK(!r.positions.empty(), "a record has positions");
    FUZZ_CHECK(!r.years.empty() && r.years.size() == r.models.size(), "one model per year");
    for (int32_t year : r.years)
        FUZZ_CHECK(year >= -999 && year <= 9999, "a year is four characters");
    for (const std::string& model : r.models)
        FUZZ_CHECK(!holdsAny(model, "^\r\n", 3) && model.find('\0') == std::string::npos,
                   "a model holds no separator or line end");
}

// The line a record is shown and stored as, followed by all years and models.
void checkDefinitionLine(const PidData& table, int64_t index)
{
    const PidRecord& r = table.records()[size_t(index)];
    const std::string line = table.definitionLine(index) + "\\ALL";
    PidRecord back;
    try {
        back = parseTableLine(line, true);
    } catch (int code) {
        fuzzFail("a definition line reads back: " + line + " (" + std::to_string(code) + ")");
    }
    FUZZ_CHECK(back.mode == r.mode && back.pid == r.pid, "a definition line keeps mode and PID: " + line);
    FUZZ_CHECK(back.positions == r.positions && back.mask == r.mask,
               "a definition line keeps positions and mask: " + line);
    FUZZ_CHECK(back.name == r.name && back.decodeSpec == r.decodeSpec,
               "a definition line keeps name and spec: " + line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const std::string path = scratchPath("table.dat");
    static test::RecordingDialogs dialogs;
    dialogs.records.clear();

    const bool enciphered = data[0] & 1;
    const bool quiet = data[0] & 0x80;
    const int tableType = int((data[0] >> 1) & 0x3F) - 8; // some beyond the key rows, some negative
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string file = enciphered ? rest : cipherTableText(rest, tableType);
    writeScratchFile(path, file);

    // The cipher pass is its own inverse and keeps the buffer's closing zero.
    const auto key = buildTableKey(tableType);
    CipherBuffer buffer(rest);
    buffer.setKey(key.data(), key.size());
    buffer.encipher();
    FUZZ_CHECK(buffer.isEnciphered() && buffer.length() == rest.size() && buffer.data()[rest.size()] == 0,
               "enciphering keeps the length and the closing zero");
    FUZZ_CHECK(enciphered || buffer.bytes() == file, "the buffer enciphers as the table text does");
    buffer.decipher();
    FUZZ_CHECK(!buffer.isEnciphered() && buffer.bytes() == rest, "deciphering gives the bytes back");

    int code = 0;
    try {
        const PidData table(path, tableType, quiet);
        const std::vector<PidRecord>& records = table.records();
        FUZZ_CHECK(!records.empty(), "a loaded table has a record");
        FUZZ_CHECK(records.size() <= rest.size() / 3 + 1, "a record takes a line");
        for (size_t i = 0; i < records.size(); ++i) {
            const PidRecord& r = records[i];
            checkRecord(r);
            const bool sameRun = i > 0 && r.mode == records[i - 1].mode && r.pid == records[i - 1].pid;
            FUZZ_CHECK(r.key == (sameRun ? records[i - 1].key + 1 : tableRecordKey(r.mode, r.pid, 0)),
                       "keys count the runs of equal mode and PID");
            checkDefinitionLine(table, int64_t(i));
        }
    } catch (int e) {
        code = e;
        FUZZ_CHECK(code == kTableDecipherFailed || code == kTableBadLine || code == kTableUnknownCode ||
                       code == kTableMissing,
                   "a failed load gives a table file code: " + std::to_string(code));
    }

    if (!enciphered) {
        const std::string text = rest.substr(0, rest.find('\0'));
        const bool looksLikeTable = !text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'));
        FUZZ_CHECK((code == kTableDecipherFailed) == (!looksLikeTable && !rest.empty()),
                   "the decipher check fails exactly for text that is no table");
    }
    // Every failure is explained (a file that cannot be read too), in one message.
    FUZZ_CHECK(dialogs.records.size() == (code != 0 && !quiet ? 1u : 0u), "one message, and only unless quiet");
    return 0;
}
