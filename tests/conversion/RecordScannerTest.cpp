#include "conversion/PackedReader.h"
#include "conversion/RecordScanner.h"
#include "conversion/RecordedDataFile.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <random>

namespace qalvo {
namespace {

using test::Bytes;
using test::RecordWriter;

struct Scanned {
    uint8_t type;
    bool valid;
    uint32_t step;
    uint64_t total;
    uint64_t identifier;
    Bytes data;
    uint32_t keyLength;
};

class RecordScannerTest : public ::testing::Test {
protected:
    std::string write(const Bytes& bytes, const std::string& name = "in.qrd")
    {
        const std::string path = dir / name;
        test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    std::vector<Scanned> scan(const Bytes& bytes)
    {
        return scanPath(write(bytes));
    }

    std::vector<Scanned> scanPath(const std::string& path)
    {
        RecordScanner scanner(reader);
        EXPECT_TRUE(scanner.open(path));
        std::vector<Scanned> out;
        DataRecord r;
        while (scanner.next(r)) {
            if (r.type == RecordedDataFile::kConfiguration || r.type == RecordedDataFile::kInfo ||
                r.type == RecordedDataFile::kObdReply) {
                EXPECT_EQ(r.data[r.length], 0) << "data not NUL-terminated";
            }
            out.push_back({r.type, r.valid, r.step, r.total, r.identifier, Bytes(r.data, r.data + r.length),
                           r.keyLength});
        }
        EXPECT_FALSE(scanner.next(r)) << "the pass ended for good";
        return out;
    }

    // The records of one pass over the bytes; the scanner tells the rest.
    int pass(RecordScanner& scanner, const Bytes& bytes)
    {
        EXPECT_TRUE(scanner.open(write(bytes)));
        DataRecord d;
        int records = 0;
        while (scanner.next(d))
            ++records;
        return records;
    }

    test::TempDir dir;
    PackedReader reader;
};

// A deterministic payload that tells records apart.
Bytes payload(size_t n, unsigned seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t((i * 7 + seed * 13 + 1) % 251 + 1);
    return b;
}

TEST_F(RecordScannerTest, EveryRecordTypeWithItsWidths)
{
    struct Case {
        uint8_t type;
        uint64_t written, expected;
    } cases[] = {
        {0x01, 0x42, 0x42},         {0xDF, 0x99, 0x99},
        {0x03, 0x07, 0x07},         {0x05, 0x03, 0x03},
        {0xE0, 0xFFFF, 0x7FF},      {0xE2, 0x0123, 0x123},
        {0xE4, 0x8FFF, 0x7FF},      {0xE1, 0xFFFFFFFF, 0x1FFFFFFF},
        {0xE3, 0x18FEF100, 0x18FEF100}, {0xE5, 0xE0000001, 0x1},
    };
    RecordWriter w;
    unsigned seed = 0;
    for (const Case& c : cases)
        w.record(c.type, 10, c.written, payload(5 + seed, seed)), ++seed;
    w.text(0x02, 3, 0, "M01000000000000010C|DBC1A2B");
    w.record(0xFF, 4, 0x7E8, {0x41, 0x0C, 0x1A, 0xF8});

    const auto records = scan(w.result());
    ASSERT_EQ(records.size(), std::size(cases) + 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(records[i].valid);
        EXPECT_EQ(records[i].type, cases[i].type);
        EXPECT_EQ(records[i].identifier, cases[i].expected);
        EXPECT_EQ(records[i].data, payload(5 + i, unsigned(i)));
        EXPECT_EQ(records[i].step, 10u);
        EXPECT_EQ(records[i].total, 10u * (i + 1));
        EXPECT_EQ(records[i].keyLength, 0u);
    }
    const Scanned& config = records[std::size(cases)];
    EXPECT_EQ(config.type, 0x02);
    EXPECT_EQ(std::string(config.data.begin(), config.data.end()), "M01000000000000010C|DBC1A2B");
    const Scanned& reply = records.back();
    EXPECT_EQ(reply.identifier, 0x7E8'0000410Cull);
    EXPECT_EQ(reply.keyLength, 2u);
    EXPECT_EQ(reply.total, 10u * std::size(cases) + 7);
}

TEST_F(RecordScannerTest, TimeFieldForms)
{
    RecordWriter w;
    w.recordWithTime(0x01, {0x80, 0x05}, 1, {});
    w.recordWithTime(0x01, {0x00, 0x01, 0x00, 0x02}, 1, {});
    w.recordWithTime(0x01, {0xFF, 0xFF, 0x12, 0x34}, 1, {});
    w.recordWithTime(0x01, {0xFF, 0xFE}, 1, {});
    w.recordWithTime(0x01, {0x7F, 0xFF, 0xFF, 0xFF}, 1, {0xAB});
    const auto r = scan(w.result());
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].step, 5u);
    EXPECT_EQ(r[1].step, 65538u);
    EXPECT_EQ(r[2].step, 0u);
    EXPECT_EQ(r[3].step, 0x7FFEu);
    EXPECT_EQ(r[4].step, 0x7FFFFFFFu);
    EXPECT_EQ(r[4].total, 5u + 65538u + 0x7FFEu + 0x7FFFFFFFu);
    EXPECT_EQ(r[4].data, Bytes{0xAB}) << "the fields after a 4-byte time are in place";
}

TEST_F(RecordScannerTest, ObdReplyKeys)
{
    RecordWriter w;
    w.record(0xFF, 1, 0x7E8, {0x62, 0xF1, 0x90, 0x57, 0x30});
    w.record(0xFF, 1, 0x7E9, {0x41, 0x0C, 0x1A, 0xF8});
    w.record(0xFF, 1, 0x18DAF110, {0x63, 0x01, 0x02, 0x03, 0x99});
    // Shorter than its key: the key takes what there is, no payload.
    w.record(0xFF, 1, 0x7E8, {0x62, 0xF1});
    w.record(0xFF, 1, 0x7E8, {});
    const auto r = scan(w.result());
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].identifier, 0x7E8'0062F190ull);
    EXPECT_EQ(r[0].keyLength, 3u);
    EXPECT_EQ(r[1].identifier, 0x7E9'0000410Cull);
    EXPECT_EQ(r[2].identifier, 0x18DAF110'63010203ull);
    EXPECT_EQ(r[2].keyLength, 4u);
    EXPECT_EQ(r[3].identifier, 0x7E8'0062F100ull);
    EXPECT_EQ(r[3].keyLength, 2u);
    EXPECT_EQ(r[4].identifier, 0x7E8'00000000ull);
    EXPECT_EQ(r[4].keyLength, 0u);

    // The payload as decoders get it.
    RecordScanner scanner(reader);
    ASSERT_TRUE(scanner.open(write(w.result())));
    DataRecord rec;
    ASSERT_TRUE(scanner.next(rec));
    ASSERT_EQ(rec.payloadLength(), 2u);
    EXPECT_EQ(rec.payload()[0], 0x57);
    ASSERT_TRUE(scanner.next(rec));
    ASSERT_TRUE(scanner.next(rec));
    ASSERT_TRUE(scanner.next(rec));
    EXPECT_EQ(rec.payloadLength(), 0u);
}

TEST_F(RecordScannerTest, ZeroPadding)
{
    EXPECT_TRUE(scan(Bytes(1000, 0)).empty());
    EXPECT_TRUE(scan(Bytes()).empty());

    // Padding longer than the whole ring does not end the pass early.
    RecordWriter w;
    w.zeros(3).record(0x01, 1, 1, {1}).zeros(7).record(0x01, 1, 2, {2}).zeros(250000).record(0x01, 1, 3, {3}).zeros(9);
    const auto r = scan(w.result());
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].identifier, 3u);
    EXPECT_EQ(r[2].total, 3u);
}

TEST_F(RecordScannerTest, RecordCutAtTheEndIsDropped)
{
    RecordWriter w;
    w.record(0x01, 1, 1, {1, 2, 3});
    const Bytes whole = RecordWriter().record(0xFF, 1, 0x7E8, payload(40, 1)).result();
    Bytes bytes = w.result();
    // Cut inside the time field, the length, the identifier and the data.
    for (size_t keep : {size_t(2), size_t(4), size_t(7), size_t(20), whole.size() - 1}) {
        SCOPED_TRACE(keep);
        Bytes cut = bytes;
        cut.insert(cut.end(), whole.begin(), whole.begin() + long(keep));
        const auto r = scan(cut);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].data, (Bytes{1, 2, 3}));
    }
}

TEST_F(RecordScannerTest, DamageIsSkippedToWhereRecordsGoOnAndNoted)
{
    struct Case {
        const char* what;
        Bytes damage;        // after the first record
        bool keepsItsStep;   // the stretch reads as one record of another type
    };
    const Case cases[] = {
        // A type byte that names no record, in front of a whole reply record.
        {"type byte", {0x77, 0x80, 0x05, 0x00, 0x04, 0, 0, 0x07, 0xE8, 0x41, 0x0C, 1, 2}, true},
        // Noise holding bytes of valid types that no record follows.
        {"noise", {0x9A, 0x9B, 0xE0, 0x12, 0x03, 0xFF, 0x44, 0x02, 0x01, 0x99}, false},
        {"one byte", {0x9A}, false},
        // A reply record whose length was damaged: the file would cut it off.
        {"length", {0xFF, 0x80, 0x05, 0xF0, 0x00, 0, 0, 0x07, 0xE8, 0x41, 0x0C, 1, 2}, false},
        // A configuration record of binary bytes that would swallow the next record.
        {"configuration", {0x02, 0x80, 0x05, 0x00, 0x09, 0xC4, 0x13}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordWriter w;
        w.record(0x01, 1, 1, {1});
        const uint64_t offset = w.result().size();
        w.bytes(c.damage);
        w.record(0xE0, 2, 0x100, {9}).zeros(3).record(0x03, 4, 7, {8});
        RecordScanner scanner(reader);
        ASSERT_TRUE(scanner.open(write(w.result())));
        DataRecord r;
        std::vector<std::pair<uint8_t, uint64_t>> seen;
        while (scanner.next(r))
            seen.emplace_back(r.type, r.total);
        const uint64_t lost = c.keepsItsStep ? 5 : 0;
        EXPECT_EQ(seen, (std::vector<std::pair<uint8_t, uint64_t>>{{0x01, 1}, {0xE0, 3 + lost}, {0x03, 7 + lost}}));
        ASSERT_EQ(scanner.damage().size(), 1u);
        EXPECT_EQ(scanner.damage()[0].offset, offset);
        EXPECT_EQ(scanner.damage()[0].length, c.damage.size());
        EXPECT_FALSE(scanner.damage()[0].packed);
        EXPECT_EQ(scanner.readError(), 0);
    }
    // Damage up to the end of the file ends the pass there.
    RecordWriter tail;
    tail.record(0x01, 1, 1, {1}).bytes({0x9A, 0x80});
    const auto r = scan(tail.result());
    ASSERT_EQ(r.size(), 1u);

    // A record cut off by the end of the file is the end of a recording
    // that stopped while it was written, no damage.
    RecordWriter cut;
    cut.record(0x01, 1, 1, {1});
    Bytes cutBytes = cut.result();
    const Bytes whole = RecordWriter().record(0xFF, 1, 0x7E8, {0x41, 0x0C, 1, 2}).result();
    cutBytes.insert(cutBytes.end(), whole.begin(), whole.end() - 2);
    RecordScanner scanner(reader);
    EXPECT_EQ(pass(scanner, cutBytes), 1);
    EXPECT_TRUE(scanner.damage().empty());

    // Also when the bytes of the cut record hold one that reads whole up to
    // the file's end: no record follows the cut.
    Bytes junk = cut.result();
    for (uint8_t b : {0xE0, 0x80, 0x01, 0x08, 0x01, 0x00, 0x03, 0x80, 0x02, 0x00, 0x07})
        junk.push_back(b);
    EXPECT_EQ(pass(scanner, junk), 1);
    EXPECT_TRUE(scanner.damage().empty());
}

TEST_F(RecordScannerTest, DamageAfterAReturnToRawBytesIsNamedByItsFileOffset)
{
    // Packed stretches of several lengths, so that the raw bytes after them
    // begin on and between byte boundaries of the file.
    for (int packedRecords : {1, 2, 3, 5, 40}) {
        SCOPED_TRACE(packedRecords);
        RecordWriter w;
        w.record(0x01, 1, 1, {1}).switchToPacked();
        for (int i = 0; i < packedRecords; ++i)
            w.record(0xE0, 2, 0x100, {0, 0, 0, uint8_t(i)});
        w.backToRaw();
        w.record(0x03, 4, 7, {8});
        const uint64_t damagedAt = w.bitCount() / 8;  // the file byte that holds its first bit
        w.bytes({0x9A});
        w.record(0xE0, 2, 0x100, {9}).record(0x03, 4, 7, {8});
        const Bytes bytes = w.result();
        RecordScanner scanner(reader);
        EXPECT_EQ(pass(scanner, bytes), 2 + packedRecords + 3);
        ASSERT_EQ(scanner.damage().size(), 1u);
        EXPECT_EQ(scanner.damage()[0].offset, damagedAt);
        EXPECT_LT(scanner.damage()[0].offset, bytes.size());
        EXPECT_EQ(scanner.damage()[0].length, 1u);
        EXPECT_FALSE(scanner.damage()[0].packed);
    }
    // Damage in the packed data itself is named in the unpacked data, as
    // before, also when the stream has turned raw by the time it is noted.
    RecordWriter w;
    w.record(0x01, 1, 1, {1}).switchToPacked();
    const uint64_t decodedAt = w.result().size();  // the packed data decodes after the raw records
    w.bytes({0x9A}).record(0xE0, 2, 0x100, {9}).record(0x03, 4, 7, {8}).backToRaw();
    w.record(0x03, 4, 7, {8});
    RecordScanner scanner(reader);
    EXPECT_EQ(pass(scanner, w.result()), 5);
    ASSERT_EQ(scanner.damage().size(), 1u);
    EXPECT_EQ(scanner.damage()[0].offset, decodedAt);
    EXPECT_TRUE(scanner.damage()[0].packed);
}

TEST_F(RecordScannerTest, DataAfterTheEndMarkOfPackedDataIsNoted)
{
    for (const bool junk : {false, true}) {
        SCOPED_TRACE(junk ? "data after the mark" : "zeros after the mark");
        RecordWriter w;
        w.record(0x01, 1, 1, {1}).switchToPacked();
        for (int i = 0; i < 20; ++i)
            w.record(0xE0, 2, 0x100, {uint8_t(i)});
        w.endOfData();
        Bytes bytes = w.result();
        const size_t marked = bytes.size();
        bytes.resize(marked + 3000, 0);
        if (junk)
            bytes[marked + 2000] = 0x42;
        RecordScanner scanner(reader);
        EXPECT_EQ(pass(scanner, bytes), 22);
        EXPECT_EQ(scanner.unreadTail(), junk ? 3000u : 0u);
        EXPECT_TRUE(scanner.damage().empty());
    }
}

TEST_F(RecordScannerTest, APackedFileThatEndsInsideACodeHasNoEndMark)
{
    // Read while the logger writes it: the file ends after the first bits of
    // a byte's long code (11 and 8 bits), and grows before the pass ends.
    // Bytes of long codes, so that the data read so far decodes whole at once.
    RecordWriter w;
    w.record(0x01, 1, 1, {1}).switchToPacked();
    for (int i = 0; i < 20; ++i)
        w.record(0xFF, 2, 0x7E8, Bytes(60, uint8_t(0x20 + i)));
    w.bytes({0xE0, 0x80, 0x02, 0x01, 0x01, 0x00});
    const size_t codeAt = w.bitCount();
    w.bytes({0x42});  // 11 01000010
    w.record(0xE0, 2, 0x100, {0x55}).endOfData();
    const Bytes whole = w.result();
    const size_t cut = (codeAt + 2 + 7) / 8;  // "11" read, its 8 bits not all there
    ASSERT_LT(cut * 8, codeAt + 10);
    const std::string path = write(Bytes(whole.begin(), whole.begin() + long(cut)));
    RecordScanner scanner(reader);
    ASSERT_TRUE(scanner.open(path));
    DataRecord r;
    ASSERT_TRUE(scanner.next(r));
    ASSERT_TRUE(scanner.next(r));  // the switch: what the file holds now is decoded
    std::FILE* f = std::fopen(path.c_str(), "ab");
    std::fwrite(whole.data() + cut, 1, whole.size() - cut, f);
    std::fclose(f);
    int records = 2;
    while (scanner.next(r))
        ++records;
    EXPECT_EQ(records, 22);
    EXPECT_EQ(scanner.unreadTail(), 0u);
    EXPECT_TRUE(scanner.damage().empty());
}

TEST_F(RecordScannerTest, RecordsAcrossTheRingAndLongerThanHalfOfIt)
{
    // Sizes that do not divide the ring, so records straddle the half and
    // ring boundaries many times; some records exceed half the ring.
    RecordWriter w;
    std::vector<size_t> sizes;
    size_t total = 0;
    for (unsigned i = 0; total < 700000; ++i) {
        size_t n = (i % 17 == 16) ? 65535 : (i % 5 == 4 ? 60001 : 997 + i * 31 % 3001);
        sizes.push_back(n);
        w.record(0xFF, i % 3, 0x7E8 + i % 4, payload(n, i));
        if (i % 7 == 0)
            w.zeros(i % 11);
        total += n;
    }
    const auto r = scan(w.result());
    ASSERT_EQ(r.size(), sizes.size());
    uint64_t t = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        t += i % 3;
        ASSERT_EQ(r[i].data, payload(sizes[i], unsigned(i))) << i;
        ASSERT_EQ(r[i].identifier >> 32, 0x7E8 + i % 4) << i;
        ASSERT_EQ(r[i].total, t) << i;
    }
}

TEST_F(RecordScannerTest, ConfigurationItemsAndText)
{
    RecordWriter w;
    w.text(0x02, 1, 0, "M01000000000000010C|DBC1A2B||QV60000000000000001\nM01ignored");
    w.text(0x05, 1, 1, "1FTFW1ET5DFC10312");
    w.text(0x02, 1, 0, std::string("C01|C02\0C03", 11));
    // After its end, the data is not looked at.
    w.text(0x02, 1, 0, std::string("C04\r\n\x01\xFF", 7));
    RecordScanner scanner(reader);
    ASSERT_TRUE(scanner.open(write(w.result())));
    DataRecord r;
    ASSERT_TRUE(scanner.next(r));
    EXPECT_EQ(RecordedDataFile::configurationItems(r),
              (std::vector<std::string>{"M01000000000000010C", "DBC1A2B", "QV60000000000000001"}));
    ASSERT_TRUE(scanner.next(r));
    EXPECT_EQ(RecordedDataFile::text(r), "1FTFW1ET5DFC10312");
    ASSERT_TRUE(scanner.next(r));
    EXPECT_EQ(RecordedDataFile::configurationItems(r), (std::vector<std::string>{"C01", "C02"}));
    ASSERT_TRUE(scanner.next(r));
    EXPECT_EQ(RecordedDataFile::configurationItems(r), (std::vector<std::string>{"C04\r"}));
    EXPECT_TRUE(scanner.damage().empty());
}

TEST(RecordedDataFileTest, RecordFileNames)
{
    EXPECT_TRUE(RecordedDataFile::isRecordFileName("a.qrd"));
    EXPECT_TRUE(RecordedDataFile::isRecordFileName("/x/B.QRD"));
    EXPECT_TRUE(RecordedDataFile::isRecordFileName("c.Qrd"));
    EXPECT_FALSE(RecordedDataFile::isRecordFileName("c.qrdx"));
    EXPECT_FALSE(RecordedDataFile::isRecordFileName("qrd"));
    EXPECT_FALSE(RecordedDataFile::isRecordFileName("a.ACC"));
}

TEST_F(RecordScannerTest, MissingFileDoesNotOpen)
{
    RecordScanner scanner(reader);
    EXPECT_FALSE(scanner.open(dir / "missing.qrd"));
    DataRecord r;
    EXPECT_FALSE(scanner.next(r));
}

TEST_F(RecordScannerTest, CorruptedInputStaysInBounds)
{
    // Valid records mixed with packing switches, then damaged at random:
    // every pass must end, and AddressSanitizer watches every read.
    std::mt19937 rng(12345);
    RecordWriter w;
    for (unsigned i = 0; i < 400; ++i) {
        w.record(uint8_t(i % 2 ? 0xFF : 0xE1), i, i, payload(rng() % 300, i));
        if (i == 100 || i == 300)
            w.switchToPacked();
        if (i == 200)
            w.backToRaw();
    }
    const Bytes good = w.result();
    for (int round = 0; round < 80; ++round) {
        Bytes bad = good;
        if (round >= 60) {
            // Random bits as a packed stream, with back-to-raw codes at any bit.
            bad = RecordWriter().switchToPacked().result();
            for (int k = 0; k < 30000; ++k)
                bad.push_back(uint8_t(rng() % 4 == 0 ? 0xFF : rng()));
        } else if (round < 20) {
            for (int k = 0; k < 30; ++k)
                bad[rng() % bad.size()] = uint8_t(rng());
        } else if (round < 40) {
            bad.resize(rng() % bad.size());
        } else {
            bad.resize(20000);
            for (uint8_t& b : bad)
                b = uint8_t(rng());
        }
        const auto r = scan(bad);
        for (const Scanned& s : r)
            ASSERT_LE(s.data.size(), 65535u);
    }
}

} // namespace
} // namespace qalvo
