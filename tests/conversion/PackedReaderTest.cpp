#include "conversion/PackedReader.h"
#include "conversion/RecordScanner.h"
#include "conversion/StdioFile.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace qalvo {
namespace {

using test::Bytes;
using test::RecordWriter;

class PackedReaderTest : public ::testing::Test {
protected:
    std::string write(const Bytes& bytes, const std::string& name = "in.qrd")
    {
        const std::string path = dir / name;
        test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    StdioFile open(const Bytes& bytes) { return StdioFile(std::fopen(write(bytes).c_str(), "rb")); }

public:
    struct Rec {
        uint8_t type;
        uint64_t identifier;
        uint64_t total;
        Bytes data;
        bool operator==(const Rec& o) const
        {
            return type == o.type && identifier == o.identifier && total == o.total && data == o.data;
        }
    };

protected:
    std::vector<Rec> scan(const Bytes& bytes, const std::string& name = "in.qrd")
    {
        RecordScanner scanner(reader);
        EXPECT_TRUE(scanner.open(write(bytes, name)));
        std::vector<Rec> out;
        DataRecord r;
        while (scanner.next(r))
            out.push_back({r.type, r.identifier, r.total, Bytes(r.data, r.data + r.length)});
        return out;
    }

    // A reference file without packing: info record 7 stands for each
    // switch, and the scan reports it as 6.
    std::vector<Rec> scanReference(const Bytes& bytes)
    {
        std::vector<Rec> recs = scan(bytes, "reference.qrd");
        for (Rec& r : recs)
            if (r.type == 0x05 && r.identifier == 7)
                r.identifier = 6;
        return recs;
    }

    test::TempDir dir;
    PackedReader reader;
};

void PrintTo(const PackedReaderTest::Rec& r, std::ostream* os)
{
    *os << "type " << int(r.type) << " id " << r.identifier << " total " << r.total << " length " << r.data.size();
}

Bytes payload(size_t n, unsigned seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t((i * 5 + seed * 11) % 256);
    return b;
}

// Records whose bytes use every code of the table: zeros, the short codes,
// other values.
void someRecords(RecordWriter& w, unsigned first, unsigned n, size_t size = 23)
{
    for (unsigned i = first; i < first + n; ++i) {
        Bytes d = payload(size + i % 9, i);
        d.push_back(0x00), d.push_back(0x80), d.push_back(0xFF), d.push_back(0xFE), d.push_back(0x08);
        w.record(uint8_t(i % 3 == 0 ? 0xE1 : (i % 3 == 1 ? 0xFF : 0x03)), 1 + i % 200, 0x18FEF100 + (i & 0xFF), d);
        if (i % 4 == 0)
            w.zeros(i % 5);
    }
}

TEST_F(PackedReaderTest, DecodesTheCodeTable)
{
    RecordWriter w;
    w.switchToPacked();
    const size_t header = w.result().size();
    const Bytes all{0x00, 0x80, 0x08, 0xE0, 0x02, 0x01, 0x03, 0xFE, 0xFF, 0x41, 0x7F, 0xC3};
    w.bytes(all).endOfData().bytes({0x11, 0x22});  // after the end: ignored

    StdioFile f = open(w.result());
    Bytes skip(header);
    ASSERT_EQ(std::fread(skip.data(), 1, header, f.get()), header);
    reader.reset();
    Bytes out(100);
    // Start the stream right at the file position, as a switch with nothing read ahead does.
    uint8_t ring[1];
    ASSERT_EQ(reader.beginPacked(ring, 1, 0, 0, f.get()), 0u);
    const size_t n = reader.read(out.data(), out.size(), f.get());
    out.resize(n);
    EXPECT_EQ(out, all);
    EXPECT_EQ(reader.read(out.data(), 1, f.get()), 0u) << "the stream stays ended";
}

TEST_F(PackedReaderTest, SymbolsBytesAndExhaustion)
{
    // 0x12 0xF0 0x00: 00, 01 00, 10 11, 11 00000000.
    StdioFile f = open({0x12, 0xF0, 0x00});
    reader.reset();
    EXPECT_EQ(reader.readSymbol(f.get()), 0);
    EXPECT_EQ(reader.readSymbol(f.get()), 1);
    EXPECT_EQ(reader.readSymbol(f.get()), 0);
    EXPECT_EQ(reader.readSymbol(f.get()), 2);
    EXPECT_EQ(reader.readByte(f.get()), 0xF0) << "8 bits across the byte boundary";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reader.readSymbol(f.get()), 0);
    EXPECT_EQ(reader.readSymbol(f.get()), PackedReader::kExhausted);
    EXPECT_EQ(reader.readByte(f.get()), 0);
}

TEST_F(PackedReaderTest, SwitchDecodesTheFollowingBytes)
{
    RecordWriter w;
    w.record(0x01, 1, 1, {7}).switchToPacked();
    Bytes bytes = w.result();
    bytes.insert(bytes.end(), {0x12, 0xF0, 0x00});
    // The decoded 00 80 FF are padding and the start of a record that the end cuts off.
    const auto r = scan(bytes);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].type, 0x05);

    // Read by hand: the bytes after the switch decode to 00 80 FF, then end.
    StdioFile f = open(bytes);
    reader.reset();
    Bytes ring(64);
    const size_t n = reader.read(ring.data(), ring.size(), f.get());
    ASSERT_EQ(n, bytes.size());
    const size_t from = bytes.size() - 3;
    EXPECT_EQ(reader.beginPacked(ring.data(), ring.size(), from, n, f.get()), 3u);
    EXPECT_EQ(Bytes(ring.begin() + long(from), ring.begin() + long(from) + 3), (Bytes{0x00, 0x80, 0xFF}));
}

TEST_F(PackedReaderTest, PackedRecordsReadLikeRawOnes)
{
    RecordWriter raw, mixed;
    someRecords(raw, 0, 40);
    someRecords(mixed, 0, 40);
    mixed.switchToPacked();
    raw.record(0x05, 0, 7, {1});
    someRecords(raw, 40, 60);
    someRecords(mixed, 40, 60);
    const auto expected = scanReference(raw.result());
    ASSERT_EQ(expected.size(), 101u);
    // The switch near the end of a small file: the packed part decodes to
    // more bytes than it took in the file, and all of them are read.
    EXPECT_LT(mixed.result().size(), 50000u);
    EXPECT_EQ(scan(mixed.result()), expected);
}

TEST_F(PackedReaderTest, SwitchesBackAndForthAtAnyBitPosition)
{
    // Large enough that the switches fall in later ring fills; back to raw at
    // every bit position; and packed again after raw.
    RecordWriter raw, mixed;
    unsigned next = 0;
    for (unsigned round = 0; round < 8; ++round) {
        const unsigned n = 300 + round * 97;
        someRecords(raw, next, n, 40 + round);
        someRecords(mixed, next, n, 40 + round);
        next += n;
        raw.record(0x05, 0, 7, {1});
        mixed.switchToPacked();
        someRecords(raw, next, n, 17);
        someRecords(mixed, next, n, 17);
        next += n;
        // Pad with single zero bytes until the back-to-raw code lands on the wanted bit.
        while (mixed.bitCount() % 8 != (round * 2) % 8)
            raw.zeros(1), mixed.zeros(1);
        mixed.backToRaw();
    }
    someRecords(raw, next, 50);
    someRecords(mixed, next, 50);
    const auto expected = scanReference(raw.result());
    EXPECT_GT(mixed.result().size(), 150000u);
    const auto got = scan(mixed.result());
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
        ASSERT_EQ(got[i], expected[i]) << "record " << i;
    EXPECT_EQ(got.size(), expected.size());
}

TEST_F(PackedReaderTest, EndOfDataEndsThePass)
{
    RecordWriter w;
    someRecords(w, 0, 3);
    w.switchToPacked();
    someRecords(w, 3, 3);
    w.endOfData();
    w.bytes({0x01, 0x80, 0x01, 0x01, 0x01, 0x00});
    EXPECT_EQ(scan(w.result()).size(), 7u);
}

TEST_F(PackedReaderTest, SwitchInsidePackedDataIsContent)
{
    // An info record 6 that is itself packed does not restart the stream.
    RecordWriter raw, mixed;
    someRecords(raw, 0, 5);
    someRecords(mixed, 0, 5);
    mixed.switchToPacked();
    raw.record(0x05, 0, 7, {1});
    raw.record(0x05, 0, 7, {1});
    mixed.record(0x05, 0, 6, {1});
    someRecords(raw, 5, 5);
    someRecords(mixed, 5, 5);
    EXPECT_EQ(scan(mixed.result()), scanReference(raw.result()));
}

TEST_F(PackedReaderTest, NextFileStartsRawWhateverTheLastLeft)
{
    RecordWriter first;
    someRecords(first, 0, 5);
    first.switchToPacked();
    someRecords(first, 5, 2000);  // the pass stops while the reader is packed
    RecordWriter second;
    someRecords(second, 0, 20);
    const std::string a = write(first.result(), "a.qrd");
    const std::string b = write(second.result(), "b.qrd");

    RecordScanner scanner(reader);
    ASSERT_TRUE(scanner.open(a));
    DataRecord r;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(scanner.next(r));
    EXPECT_TRUE(reader.packed());
    ASSERT_TRUE(scanner.open(b));
    EXPECT_FALSE(reader.packed());
    std::vector<Rec> got;
    while (scanner.next(r))
        got.push_back({r.type, r.identifier, r.total, Bytes(r.data, r.data + r.length)});
    EXPECT_EQ(got, scan(second.result(), "c.qrd"));
}

} // namespace
} // namespace qalvo
