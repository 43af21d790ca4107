// The rows the pipeline writes are those made on the spot from each column's
// latest bytes, whatever the number of workers: over many batches, with
// bytes that repeat, grow past a word and shrink again, columns that never
// get any, texts that need quotes, and narrow fields whose texts are kept.
#include "conversion/CsvOutputFile.h"
#include "conversion/CsvText.h"
#include "conversion/RowPipeline.h"
#include "parameters/DecodeList.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <random>

namespace qalvo {
namespace {

// Texts of every kind a decoder gives: empty, plain, needing quotes.
struct Mixed : Decode {
    std::string decode(const uint8_t* data, unsigned length) const override
    {
        if (length == 0)
            return "";
        if (data[0] % 5 == 0)
            return "a,\"" + std::to_string(data[length - 1]) + "\"";
        return std::to_string(length) + ":" + std::to_string(data[0]);
    }
};

// A narrow field's texts, which the rows keep by value once made.
struct Narrow : Decode {
    std::string decode(const uint8_t* data, unsigned length) const override
    {
        uint64_t v = 0;
        if (!fieldValue(data, length, v))
            return "Insufficient Data";
        std::string text;
        appendFieldText(text, v);
        return text;
    }
    unsigned fieldWidth() const override { return 3; }
    bool fieldValue(const uint8_t* data, unsigned length, uint64_t& value) const override
    {
        if (length < 2)
            return false;
        value = data[1] & 7;
        return true;
    }
    void appendFieldText(std::string& out, uint64_t value) const override
    {
        out += value == 5 ? "x,\"y\"" : value == 6 ? "a text longer than most" : std::to_string(value * 10);
    }
    bool fieldInWord(uint64_t& mask, unsigned& shift, bool& bigEndian) const override
    {
        mask = 0x700;  // the second byte of a little-endian word
        shift = 8;
        bigEndian = false;
        return true;
    }
};

TEST(RowPipeline, RowsAreThoseMadeOnTheSpotWhateverTheWorkers)
{
    constexpr size_t kColumns = 70;  // more than a word of change bits
    Mixed mixed;
    Narrow narrow;
    std::vector<DecodeList> decoders(kColumns);
    std::vector<std::string> noData(kColumns);
    for (size_t c = 0; c < kColumns; ++c) {
        decoders[c].add(&mixed);
        if (c % 3 == 0)
            decoders[c].addRaw();
        if (c % 2 == 0)
            decoders[c].add(&narrow);
        for (size_t i = 0; i < decoders[c].count(); ++i)
            noData[c] += "No Data,";
    }

    // The reference: each row made from the latest bytes there and then.
    struct Row {
        uint64_t time;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> takes;
    };
    std::mt19937 rng(7);
    std::vector<Row> rows(20000);
    std::string expected = "Time (s),header\r\n";
    std::vector<std::vector<uint8_t>> latest(kColumns);
    std::vector<bool> any(kColumns, false);
    for (size_t r = 0; r < rows.size(); ++r) {
        rows[r].time = r * 37;
        for (unsigned k = rng() % 6; k > 0; --k) {
            // Column 69 never takes anything; lengths 0 to 20, often the same bytes again.
            const uint32_t column = uint32_t(rng() % (kColumns - 1));
            std::vector<uint8_t> bytes(rng() % 4 == 0 ? rng() % 21 : 8);
            for (auto& b : bytes)
                b = uint8_t(rng() % 7);
            rows[r].takes.emplace_back(column, bytes);
            latest[column] = bytes;
            any[column] = true;
        }
        AppendTimeText(expected, rows[r].time);
        for (size_t c = 0; c < kColumns; ++c) {
            if (!any[c])
                expected += noData[c];
            else
                appendDecodedCells(expected, decoders[c], latest[c].data(), unsigned(latest[c].size()));
        }
        expected += "\r\n";
    }

    for (unsigned workers : {1u, 3u}) {
        SCOPED_TRACE(workers);
        test::TempDir dir;
        test::WriteFile(dir / "in", "x");
        CsvOutputFile out;
        ASSERT_TRUE(out.open(dir / "in", dir / "out.csv"));
        out.write("Time (s),header\r\n");
        RowPipeline pipeline(decoders, noData, out, workers);
        std::vector<uint8_t> padded;
        for (const Row& row : rows) {
            for (const auto& [column, bytes] : row.takes) {
                padded = bytes;
                padded.resize(bytes.size() + 8);  // eight bytes may be read
                pipeline.take(column, padded.data(), uint32_t(bytes.size()));
            }
            pipeline.row(row.time);
        }
        ASSERT_TRUE(pipeline.finish());
        ASSERT_TRUE(out.commit()) << out.problem();
        const std::string written = test::ReadFile(dir / "out.csv");
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);
    }
}

TEST(RowPipeline, TimeCellsAsGivenAndRowsWithoutChanges)
{
    const Decode raw;
    std::vector<DecodeList> decoders(2);
    decoders[0].add(&raw);
    decoders[1].add(&raw);
    test::TempDir dir;
    test::WriteFile(dir / "in", "x");
    CsvOutputFile out;
    ASSERT_TRUE(out.open(dir / "in", dir / "out.csv"));
    {
        RowPipeline pipeline(decoders, {"NODATA,", "NODATA,"}, out, 2);
        const uint8_t a[16] = {0xAB, 0xCD};
        pipeline.row("1.5,");
        pipeline.take(1, a, 2);
        pipeline.row("2,");
        pipeline.take(1, a, 2);  // the same bytes again
        pipeline.row("3,");
        pipeline.take(0, a, 0);
        pipeline.row("4,");
        ASSERT_TRUE(pipeline.finish());
    }
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(test::ReadFile(dir / "out.csv"),
              "1.5,NODATA,NODATA,\r\n2,NODATA,ABCD,\r\n3,NODATA,ABCD,\r\n4,,ABCD,\r\n");
}

TEST(RowPipeline, MemoryRunningOutOnAWorkerFailsTheRows)
{
    struct Greedy : Decode {
        std::string decode(const uint8_t*, unsigned) const override { throw std::bad_alloc(); }
    } greedy;
    std::vector<DecodeList> decoders(1);
    decoders[0].add(&greedy);
    test::TempDir dir;
    test::WriteFile(dir / "in", "x");
    CsvOutputFile out;
    ASSERT_TRUE(out.open(dir / "in", dir / "out.csv"));
    RowPipeline pipeline(decoders, {"NODATA,"}, out, 2);
    const uint8_t a[8] = {1};
    pipeline.take(0, a, 1);
    pipeline.row(uint64_t(10));
    EXPECT_FALSE(pipeline.finish());
    EXPECT_TRUE(pipeline.failed());
    EXPECT_FALSE(out.failed()) << "the output itself is sound";
}

} // namespace
} // namespace qalvo
