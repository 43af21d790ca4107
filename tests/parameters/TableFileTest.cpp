/*
 * Tests the parameter table reader: the RC4 pass and per-type keys, hex mask parsing, the split of
 * one record line into its fields, and the reading of whole enciphered files with their error
 * codes and messages. The helpers encipher a plaintext for table type 0 with cipherTableText and
 * write it into a temporary folder. They then read it back with readTableFile, which returns the
 * records or throws an int code. Its quiet flag decides whether a failure also produces a message,
 * and the last group checks where relative table names are looked up.
 */
#include "parameters/TableFile.h"

#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace qalvo;
using namespace qalvo::test;

namespace {

// Writes each byte as two lowercase hex digits, high nibble first, so byte 0xBB gives "bb" and
// cipher output can be compared with readable strings.
std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverses hex by reading digit pairs; the loop needs two characters, so an odd final digit is
// dropped rather than read past the end.
std::string unhex(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// Works on a copy, so the caller's data is unchanged, and the one rc4Crypt call serves both to
// encipher and to decipher.
std::string rc4(const std::string& key, const std::string& data)
{
    std::string out = data;
    rc4Crypt(reinterpret_cast<uint8_t*>(out.data()), out.size(), reinterpret_cast<const uint8_t*>(key.data()),
             key.size());
    return out;
}

// Loads a table from plaintext enciphered for table type 0.
std::vector<PidRecord> loadText(const std::string& plaintext, bool quiet = true)
{
    // Each call gets its own temporary folder, so repeated loads in one test never read each
    // other's t.dat.
    TempDir dir;
    WriteFile(dir / "t.dat", cipherTableText(plaintext, 0));
    return readTableFile(dir / "t.dat", 0, quiet);
}

// Turns the int thrown by readTableFile into a return value, with 0 meaning the load succeeded, so
// tests can compare error codes directly.
int loadCode(const std::string& plaintext, bool quiet = true)
{
    try {
        loadText(plaintext, quiet);
    } catch (int code) {
        return code;
    }
    return 0;
}

// A complete record that later tests reuse: mode 01, PID 0C, byte positions 2^3, mask FFFF, a
// name, a V decode spec of four fields and the year/model field ALL.
const std::string kRpm = "01\\0C\\2^3\\FFFF\\Engine RPM\\V\\rpm\\1/4\\0\\0\\ALL";

} // namespace

// ---------------------------------------------------------------- RC4

TEST(Rc4, PublishedTestVectors)
{
    // Classic vectors, and the first keystream bytes of the 40- and 128-bit keys of RFC 6229.
    EXPECT_EQ(hex(rc4("Key", "Plaintext")), "bbf316e8d940af0ad3");
    EXPECT_EQ(hex(rc4("Wiki", "pedia")), "1021bf0420");
    EXPECT_EQ(hex(rc4("Secret", "Attack at dawn")), "4543cb48deea40ac797757fb1333");
    // unhex turns the key text into raw key bytes. With sixteen zero bytes as data, the output is
    // the bare keystream, because XOR with zero leaves it unchanged.
    EXPECT_EQ(hex(rc4(unhex("0102030405"), std::string(16, '\0'))), "b2396305f03dc027ccc3524a0a1118a8");
    EXPECT_EQ(hex(rc4(unhex("0102030405060708090a0b0c0d0e0f10"), std::string(16, '\0'))),
              "9ac7cc9a609d1ef7b2932899cde41b97");
}

TEST(Rc4, KeyOfLengthZeroUsesTheDefaultKeyAndThePassIsItsOwnInverse)
{
    // a and b start out equal. They get the same output although one call passes null and the
    // other a one-byte key, because a length of 0 makes rc4Crypt ignore the pointer and use its
    // default key.
    std::string a = "same text";
    std::string b = a;
    rc4Crypt(reinterpret_cast<uint8_t*>(a.data()), a.size(), nullptr, 0);
    const uint8_t other[] = {1};
    rc4Crypt(reinterpret_cast<uint8_t*>(b.data()), b.size(), other, 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, "same text");
    // A second pass with the same key gives back the original text, which shows that the pass is
    // its own inverse.
    rc4Crypt(reinterpret_cast<uint8_t*>(a.data()), a.size(), nullptr, 0);
    EXPECT_EQ(a, "same text");
}

TEST(CipherBuffer, EnciphersAndDeciphersInPlaceAndTracksTheFlag)
{
    // The buffer keeps a zero byte just past its data, which length() leaves out. encipher and
    // decipher work in place and flip isEnciphered each time.
    CipherBuffer buffer(std::string("Plaintext"));
    EXPECT_EQ(buffer.length(), 9u);
    EXPECT_EQ(buffer.data()[9], 0); // the extra zero byte
    buffer.setKey(reinterpret_cast<const uint8_t*>("Key"), 3);
    buffer.encipher();
    EXPECT_TRUE(buffer.isEnciphered());
    EXPECT_EQ(hex(buffer.bytes()), "bbf316e8d940af0ad3");
    buffer.decipher();
    EXPECT_FALSE(buffer.isEnciphered());
    EXPECT_EQ(buffer.bytes(), "Plaintext");

    // A buffer built from null with length 0 must still take a key and decipher, and it stays
    // empty.
    CipherBuffer empty(nullptr, 0);
    empty.setKey(reinterpret_cast<const uint8_t*>("Key"), 3);
    empty.decipher();
    EXPECT_EQ(empty.length(), 0u);
}

TEST(TableKey, EachShippedTableTypeHasItsOwnKeyAndAnyTypeIsAccepted)
{
    // Every pair of different listed types must give different keys, and the same type must give
    // equal keys. The negative and very large types only have to return without failing.
    const int types[] = {0, 6, 15, 17, 21, 22};
    for (int a : types)
        for (int b : types) {
            if (a != b) {
                EXPECT_NE(buildTableKey(a), buildTableKey(b)) << a << " " << b;
            }
        }
    EXPECT_EQ(buildTableKey(22), buildTableKey(22));
    buildTableKey(-1);
    buildTableKey(1 << 30);
}

// ---------------------------------------------------------------- numbers

TEST(ParseHex64, ReadsMasksOfAnyLength)
{
    // Either case of hex digit is read, and a leading 0x is accepted. Reading stops at the first
    // character that is not a hex digit ("12G4" gives 0x12), and empty or invalid text gives 0.
    // With more than 16 digits only the last 16 count: "123456789ABCDEF0123" keeps
    // "456789ABCDEF0123".
    const struct {
        const char* text;
        uint64_t value;
    } cases[] = {
        {"ff", 0xFF},
        {"FFFF", 0xFFFF},
        {"1FFFFFFFF", 0x1FFFFFFFFull},
        {"FFFFFFFFFFFFFFFF", ~0ull},
        {"8000000000", 0x8000000000ull},
        {"1FFFFFFFFFFFFFFFF", ~0ull}, // the last 16 digits count
        {"123456789ABCDEF0123", 0x456789ABCDEF0123ull},
        {"", 0},
        {"zz", 0},
        {"12G4", 0x12},
        {"0x1F", 0x1F},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseHex64(c.text), c.value) << c.text;
}

TEST(DecodeLetters, OnlyTheLettersOfATableLineHaveDecoders)
{
    // Exactly the eight upper-case letters count as decoders. Lower case, C, separators and the
    // zero byte do not, so a stray character after the name is never taken for a decoder.
    for (char c : std::string("TVJSABXD"))
        EXPECT_TRUE(isTableDecodeLetter(c)) << c;
    for (char c : std::string("CvtZ\\ \n"))
        EXPECT_FALSE(isTableDecodeLetter(c)) << c;
    EXPECT_FALSE(isTableDecodeLetter('\0'));
}

// ---------------------------------------------------------------- one line

TEST(TableLine, SplitsTheFieldsOfARecord)
{
    // Positions "2^3" become {2, 3}. The decode spec keeps its inner backslashes but stops before
    // the model field, and a lone ALL becomes year 0 with model "ALL".
    const PidRecord r = parseTableLine(kRpm, true);
    EXPECT_EQ(r.mode, 1);
    EXPECT_EQ(r.pid, 0x0C);
    EXPECT_EQ(r.positions, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(r.mask, 0xFFFFu);
    EXPECT_EQ(r.name, "Engine RPM");
    EXPECT_EQ(r.decodeSpec, "V\\rpm\\1/4\\0\\0");
    EXPECT_EQ(r.years, (std::vector<int32_t>{0}));
    EXPECT_EQ(r.models, (std::vector<std::string>{"ALL"}));
}

TEST(TableLine, FieldReadings)
{
    // A mode of '-' plus a letter maps to a negative code (I -1, C -2, J -3), and anything after
    // the letter is ignored. Any other mode is a signed decimal. Empty fields, an empty slot
    // between two '^' ("3^^4" gives {3, 0, 4}) and a PID that is not hex all read as 0.
    const struct {
        const char* line;
        int32_t mode;
        int32_t pid;
        std::vector<int32_t> positions;
        uint64_t mask;
    } cases[] = {
        {"-Ix\\10\\0\\FF\\n\\X\\ALL", -1, 0x10, {0}, 0xFF},
        {"-C\\10\\0\\FF\\n\\X\\ALL", -2, 0x10, {0}, 0xFF},
        {"-J\\F004\\4^3\\FFFF\\n\\X\\ALL", -3, 0xF004, {4, 3}, 0xFFFF},
        {"+5\\ab12\\3^^4\\FFFFFFFFFFFFFFFF\\n\\X\\ALL", 5, 0xAB12, {3, 0, 4}, ~0ull},
        {"\\\\\\\\n\\X\\ALL", 0, 0, {0}, 0},
        {"22\\1234\\3^4\\1FFFFFFFF\\n\\X\\ALL", 22, 0x1234, {3, 4}, 0x1FFFFFFFFull},
        {"-7\\zz\\x^-2\\0\\n\\X\\ALL", -7, 0, {0, -2}, 0},
    };
    for (const auto& c : cases) {
        const PidRecord r = parseTableLine(c.line, true);
        EXPECT_EQ(r.mode, c.mode) << c.line;
        EXPECT_EQ(r.pid, c.pid) << c.line;
        EXPECT_EQ(r.positions, c.positions) << c.line;
        EXPECT_EQ(r.mask, c.mask) << c.line;
    }
}

TEST(TableLine, CutsEachKindOfDecodeSpec)
{
    // The decode letter decides how many fields the spec takes. T takes one field, and "#" can
    // join its entries. V, J and S take four, A, B and X take none, and D takes two, with its
    // second field holding quoted entries. The tests check that the model field after the spec is
    // still found.
    const struct {
        const char* specAndRest;
        const char* spec;
        const char* model;
    } cases[] = {
        {"T\\00Off^01On\\ALL", "T\\00Off^01On", "ALL"},
        {"T#00Off\\ALL", "T#00Off", "ALL"},
        {"V\\rpm\\1/4\\0\\0\\ALL", "V\\rpm\\1/4\\0\\0", "ALL"},
        {"V\\\\1\\0\\0\\ALL", "V\\\\1\\0\\0", "ALL"},
        {"J\\%\\0.4\\0\\1\\ALL", "J\\%\\0.4\\0\\1", "ALL"},
        {"S\\deg\\0.1\\-40\\1\\ALL", "S\\deg\\0.1\\-40\\1", "ALL"},
        {"A\\ALL", "A", "ALL"},
        {"B\\ALL", "B", "ALL"},
        {"X\\2005Camry", "X", "Camry"},
        // A '\' inside quotes belongs to the entry; '"' and 0x94 both toggle quoting.
        {"D\\F0\\0-3\"0\\0\\1\\FF\\Low\\V\\V\\0.1\\0\\1\"^4-F\"0\\0\\2^3\\FFFF\\High\\X\"\\ALL",
         "D\\F0\\0-3\"0\\0\\1\\FF\\Low\\V\\V\\0.1\\0\\1\"^4-F\"0\\0\\2^3\\FFFF\\High\\X\"", "ALL"},
        {"D\\F0\\0\"0\\0\\1\\FF\\Low\\X\x94\\ALL", "D\\F0\\0\"0\\0\\1\\FF\\Low\\X\x94", "ALL"},
    };
    for (const auto& c : cases) {
        const PidRecord r = parseTableLine(std::string("01\\0C\\2\\FF\\Name\\") + c.specAndRest, true);
        EXPECT_EQ(r.decodeSpec, c.spec) << c.specAndRest;
        EXPECT_EQ(r.models, (std::vector<std::string>{c.model})) << c.specAndRest;
    }
}

TEST(TableLine, YearsAndModels)
{
    // Entries in the year/model field are split at '^'. Leading digits give the year and the rest
    // gives the model, and an entry with no digits, including an empty field, gets year 0. "20"
    // gives year 20 with an empty model.
    const struct {
        const char* field;
        std::vector<int32_t> years;
        std::vector<std::string> models;
    } cases[] = {
        {"ALL", {0}, {"ALL"}},
        {"ALL^2004Camry", {0, 2004}, {"ALL", "Camry"}},
        {"2005Camry^2006ALLx", {2005, 2006}, {"Camry", "ALL"}},
        {"", {0}, {""}},
        {"20", {20}, {""}},
    };
    for (const auto& c : cases) {
        const PidRecord r = parseTableLine(std::string("01\\0C\\2\\FF\\Name\\X\\") + c.field, true);
        EXPECT_EQ(r.years, c.years) << c.field;
        EXPECT_EQ(r.models, c.models) << c.field;
    }
}

TEST(TableLine, BadLinesFailWithoutReadingPastTheirEnd)
{
    // Expected kTableBadLine: a mode that is neither a number nor a known letter, a mode too large
    // for 32 bits, and a line that ends before its fields are complete. Expected
    // kTableUnknownCode: a decode letter that is unknown, lower case or empty.
    const struct {
        const char* line;
        int code;
    } cases[] = {
        {"5a\\0C\\2\\FF\\n\\X\\ALL", kTableBadLine},
        {"-K\\0C\\2\\FF\\n\\X\\ALL", kTableBadLine},
        {"99999999999\\0C\\2\\FF\\n\\X\\ALL", kTableBadLine},
        {"01", kTableBadLine},
        {"01\\0C\\2^3", kTableBadLine},
        {"01\\0C\\2\\FF\\Name", kTableBadLine},
        {"01\\0C\\2\\FF\\Name\\V\\rpm\\1/4\\0", kTableBadLine},
        {"01\\0C\\2\\FF\\Name\\V", kTableBadLine},
        {"01\\0C\\2\\FF\\Name\\T", kTableBadLine},
        {"01\\0C\\2\\FF\\Name\\T\\00Off", kTableBadLine},
        {"01\\0C\\2\\FF\\Name\\X", kTableBadLine},
        {"01\\0C\\2\\FF\\Name\\X1\\ALL", kTableBadLine},
        {"01\\0C\\2\\FF\\Name\\D\\F0\\0\"a\\b", kTableBadLine},
        {"01\\0C\\2\\FF\\Name\\C\\1\\F0\\0F\\a\\b\\ALL", kTableUnknownCode},
        {"01\\0C\\2\\FF\\Name\\v\\rpm\\1\\0\\0\\ALL", kTableUnknownCode},
        {"01\\0C\\2\\FF\\Name\\", kTableUnknownCode},
        {"01\\0C\\2\\FF\\Name\\\\ALL", kTableUnknownCode},
    };
    for (const auto& c : cases) {
        // code stays 0 when nothing is thrown, so a line that parses without error fails the
        // comparison.
        int code = 0;
        try {
            // A copy of exactly the line's length: the sanitizer build sees any read past it.
            parseTableLine(std::string(c.line), true);
        } catch (int e) {
            code = e;
        }
        EXPECT_EQ(code, c.code) << c.line;
    }
}

// ---------------------------------------------------------------- whole files

TEST(TableFile, LineEndsBlankLinesAndTheLastLine)
{
    const std::string second = "01\\0D\\2\\FF\\VSS\\V\\MPH\\0.621371\\0\\1\\ALL^2005Camry";
    // Each text must give exactly two records, whatever its line ends: LF, CRLF, stray CRs with
    // blank lines, no final line end, a trailing one-character line, or a zero byte with
    // everything after it ignored.
    const std::vector<std::string> texts = {
        kRpm + "\n" + second + "\n",
        kRpm + "\r\n" + second + "\r\n",
        kRpm + "\r\r\n\n\n" + second + "\r",
        kRpm + "\n" + second,            // the last line counts without a line end
        kRpm + "\n" + second + "\nx\n", // a line of one character is no record
        kRpm + "\n" + second + std::string("\0garbage", 8),
    };
    for (const std::string& text : texts) {
        const auto records = loadText(text);
        ASSERT_EQ(records.size(), 2u) << text;
        EXPECT_EQ(records[0].models, (std::vector<std::string>{"ALL"}));
        // The line end never becomes part of a model name.
        EXPECT_EQ(records[1].models, (std::vector<std::string>{"ALL", "Camry"}));
        EXPECT_EQ(records[1].decodeSpec, "V\\MPH\\0.621371\\0\\1");
    }
}

TEST(TableFile, KeysCountRunsOfEqualModeAndPid)
{
    // The records come in this order: kRpm twice, 01/0D, kRpm again, mode 22 and -I. The second
    // kRpm's key is one above the first, and the kRpm after 01/0D goes back to the first key, so
    // the count restarts with each new run.
    const std::string text = kRpm + "\n" + kRpm + "\n" + "01\\0D\\2\\FF\\VSS\\X\\ALL\n" + kRpm + "\n" +
                             "22\\1234\\3\\FF\\n\\X\\ALL\n-I\\10\\0\\FF\\n\\X\\ALL\n";
    const auto records = loadText(text);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].key, 0xFF0000000098C560ull);
    EXPECT_EQ(records[1].key, 0xFF0000000098C561ull);
    EXPECT_EQ(records[2].key, 0xFF0000000098C948ull);
    EXPECT_EQ(records[3].key, 0xFF0000000098C560ull); // a resumed run starts again
    EXPECT_EQ(records[4].key, 0xFF0000000D640A20ull);
    EXPECT_EQ(records[5].key, 0xFFFFFFFFFF67A800ull);
    EXPECT_EQ(tableRecordKey(6, 1, 0), 0xFF00000003938AE8ull);
}

TEST(TableFile, LongestLineIsReadAndALongerOneIsABadLine)
{
    // With its line end a line fills the 9000-character window at most.
    const std::string head = "01\\0C\\2\\FF\\";
    const std::string tail = "\\X\\ALL";
    const std::string longest = head + std::string(kTableLineWindow - 1 - head.size() - tail.size(), 'n') + tail;
    ASSERT_EQ(longest.size(), 8999u);
    auto records = loadText(kRpm + "\n" + longest + "\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].name.size(), 8999u - head.size() - tail.size());
    EXPECT_EQ(records[1].models, (std::vector<std::string>{"ALL"}));
    EXPECT_EQ(loadText(kRpm + "\n" + longest).size(), 2u);

    const std::string tooLong = head + "n" + longest.substr(head.size());
    EXPECT_EQ(loadCode(kRpm + "\n" + tooLong + "\n"), kTableBadLine);
    EXPECT_EQ(loadCode(kRpm + "\n" + tooLong), kTableBadLine);
    // A line of 20000 characters without any separator.
    EXPECT_EQ(loadCode("0" + std::string(20000, '1')), kTableBadLine);
}

TEST(TableFile, ErrorCodesOfSmallFixtures)
{
    // Fixtures: an empty file, a file keyed for type 22 but read as type 0, plain text never
    // enciphered, a text with no record line, a bad mode, an unknown decode letter, a last line
    // that stops at its decode letter, and a folder.
    TempDir dir;
    WriteFile(dir / "empty.dat", "");
    WriteFile(dir / "wrongkey.dat", cipherTableText(kRpm + "\n", 22));
    WriteFile(dir / "plain.dat", kRpm + "\n");
    WriteFile(dir / "norecord.dat", cipherTableText("1\n-\n\n", 0));
    WriteFile(dir / "badmode.dat", cipherTableText(kRpm + "\nQ1\\0C\\2\\FF\\n\\X\\ALL\n", 0));
    WriteFile(dir / "unknown.dat", cipherTableText(kRpm + "\n01\\0C\\2\\FF\\n\\Z\\ALL\n", 0));
    WriteFile(dir / "noseparator.dat", cipherTableText(kRpm + "\n01\\0C\\2\\FF\\n\\X", 0));
    MakeDirs(dir / "folder.dat");
    // Any file that gives no text or no record is expected to throw kTableMissing, a wrong key or
    // plain text kTableDecipherFailed, and line errors their own codes.
    const struct {
        const char* file;
        int code;
    } cases[] = {
        {"missing.dat", kTableMissing},  {"empty.dat", kTableMissing},
        {"folder.dat", kTableMissing},   {"norecord.dat", kTableMissing},
        {"wrongkey.dat", kTableDecipherFailed}, {"plain.dat", kTableDecipherFailed},
        {"badmode.dat", kTableBadLine},  {"noseparator.dat", kTableBadLine},
        {"unknown.dat", kTableUnknownCode},
    };
    for (const auto& c : cases) {
        int code = 0;
        try {
            readTableFile(dir / c.file, 0, true);
        } catch (int e) {
            code = e;
        }
        EXPECT_EQ(code, c.code) << c.file;
    }
}

// Files that no one can read, root included, whatever their mode: each is a
// failed load, and none holds the start-up up.
TEST(TableFile, UnreadableFileIsAFailedLoad)
{
    // Each load runs on its own thread and is waited on for 30 seconds, so a read that blocks
    // becomes a test failure instead of a hung suite.
    TempDir dir;
    // The FIFO never gets a writer, so an ordinary open of it for reading would block.
    ASSERT_EQ(::mkfifo((dir / "fifo.dat").c_str(), 0600), 0);  // no writer will ever come
    std::filesystem::create_symlink(dir / "removed.dat", dir / "dangling.dat");
    std::filesystem::create_symlink("/proc/self/mem", dir / "readfails.dat");  // a regular file; reading fails (EIO)
    std::vector<std::string> files = {"fifo.dat", "dangling.dat", "readfails.dat"};
    if (::geteuid() != 0) {  // root reads a file whatever its mode
        WriteFile(dir / "noaccess.dat", cipherTableText(kRpm + "\n", 0));
        ::chmod((dir / "noaccess.dat").c_str(), 0);
        // Permission checks are skipped for root, so the mode-0 file is tested only for other
        // users.
        files.push_back("noaccess.dat");
    }
    for (const std::string& file : files) {
        const std::string path = dir / file;
        auto load = std::async(std::launch::async, [path] {
            try {
                readTableFile(path, 0, true);
            } catch (int e) {
                return e;
            }
            return 0;
        });
        // On a timeout, a non-blocking read-write open of the FIFO supplies the missing writer, so
        // the waiting load can return and load.get() below does not hang.
        if (load.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << file << ": the load waits";
            ::close(::open(path.c_str(), O_RDWR | O_NONBLOCK));  // lets a waiting open of the FIFO go on
        }
        // Each kind of unreadable file must come out as kTableMissing, the same code as a missing
        // file.
        EXPECT_EQ(load.get(), kTableMissing) << file;
    }
}

TEST(TableFile, MessagesUnlessQuiet)
{
    // Each case runs twice. When quiet, no dialog may be recorded; otherwise exactly one message
    // box with caption "Message" and the listed text is recorded.
    RecordingDialogs dialogs;
    TempDir dir;
    // Enciphered for type 6 but read as type 0, so deciphering fails.
    WriteFile(dir / "wrongkey.dat", cipherTableText(kRpm + "\n", 6));
    const std::string unknown = "01\\0C\\2\\FF\\n\\C\\1\\F0\\0F\\a\\b\\ALL";
    const struct {
        std::string text; // plaintext, or empty for the wrong-key file
        int code;
        std::string message;
    } cases[] = {
        {"", kTableDecipherFailed, "Error decoding file: " + (dir / "wrongkey.dat")},
        {kRpm + "\n5a\\0C\\2\\FF\\n\\X\\ALL\n", kTableBadLine, "Invalid Mode Read"},
        {kRpm + "\n" + unknown + "\n", kTableUnknownCode, "Found Unknown Code: " + unknown + "\n"},
        {kRpm + "\n01\\0C\\2", kTableBadLine, "Invalid Line Read: 01\\0C\\2"},
        {kRpm + "\n\n" + std::string(9000, '1'), kTableBadLine,
         "Invalid Line Read: line 3 of " + (dir / "t.dat") + " is too long"},
    };
    for (const auto& c : cases) {
        for (bool quiet : {true, false}) {
            dialogs.records.clear();
            int code = 0;
            try {
                // t.dat is rewritten on every pass, including the wrong-key case, which reads
                // wrongkey.dat instead.
                WriteFile(dir / "t.dat", cipherTableText(c.text, 0));
                readTableFile(dir / (c.text.empty() ? "wrongkey.dat" : "t.dat"), 0, quiet);
            } catch (int e) {
                code = e;
            }
            EXPECT_EQ(code, c.code);
            if (quiet) {
                EXPECT_TRUE(dialogs.records.empty());
            } else {
                ASSERT_EQ(dialogs.records.size(), 1u);
                EXPECT_EQ(dialogs.records[0].text, c.message);
                EXPECT_EQ(dialogs.records[0].caption, "Message");
            }
        }
    }
    // A file that cannot be read is named with the reason.
    WriteFile(dir / "empty.dat", "");
    WriteFile(dir / "norecord.dat", cipherTableText("1\n-\n\n", 0));
    MakeDirs(dir / "folder.dat");
    const struct {
        const char* file;
        std::string message;
    } unreadable[] = {
        {"missing.dat", "Error: cannot read the parameter table file " + (dir / "missing.dat") +
                            ": No such file or directory."},
        {"folder.dat", "Error: cannot read the parameter table file " + (dir / "folder.dat") + ": Is a directory."},
        {"empty.dat", "Error: the parameter table file " + (dir / "empty.dat") + " is empty."},
        {"norecord.dat", "Error: the parameter table file " + (dir / "norecord.dat") + " holds no parameter line."},
    };
    for (const auto& c : unreadable) {
        dialogs.records.clear();
        EXPECT_THROW(readTableFile(dir / c.file, 0, false), int);
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{c.message});
    }
}

// ---------------------------------------------------------------- data folder

TEST(TableDataDir, EnvironmentOverridesTheFolderBesideTheProgram)
{
    {
        // The variable sets the data folder while env is in scope. Relative names are joined to
        // it, and absolute names pass through unchanged.
        ScopedEnv env("QALVO_DATA_DIR", "/some/where");
        EXPECT_EQ(TableDataDir(), "/some/where");
        EXPECT_EQ(tableFilePath("mode01ENC.dat"), "/some/where/mode01ENC.dat");
        EXPECT_EQ(tableFilePath("/abs/t.dat"), "/abs/t.dat");
    }
    ScopedEnv env("QALVO_DATA_DIR", nullptr);
    // readlink does not add a terminating zero, so the buffer starts zeroed and one byte is kept
    // free. Cutting at the last '/' leaves the test program's folder.
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string folder(exe);
    folder.resize(folder.rfind('/'));
    // Neither a "data" folder beside the program nor an installed one: the
    // installed one is named, as an installed program would look for it.
    EXPECT_EQ(TableDataDir(), std::filesystem::path(folder + "/../share/qalvo-suite").lexically_normal().string());

    // Relative names are looked up there, never in the current folder.
    TempDir dir;
    WriteFile(dir / "t.dat", cipherTableText(kRpm + "\n", 0));
    // The file is found by its relative name only through the folder given in the variable.
    ScopedEnv data("QALVO_DATA_DIR", dir.path().c_str());
    EXPECT_EQ(readTableFile("t.dat", 0, true).size(), 1u);
}
