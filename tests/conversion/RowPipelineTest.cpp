// The rows the pipeline writes are those made on the spot from each column's
// latest bytes, whatever the stretches the records are read in and the
// threads: over many batches, at a rate and for every record, with bytes
// that repeat, grow past a word and shrink again, columns that never get
// any, texts that need quotes, and narrow fields whose texts are kept.
#include "conversion/CsvOutputFile.h"
#include "conversion/CsvText.h"
#include "conversion/RowPipeline.h"
#include "conversion/RowSource.h"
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

// Records that columns took: the columns' new bytes and the time.
struct Record {
    uint64_t total;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> takes;
};

// Writes the rows of `records` through a pipeline, read as `stretches`
// stretches of about equal length; the output, or "" when the run failed.
std::string throughPipeline(const std::vector<DecodeList>& decoders, const std::vector<std::string>& noData,
                            const std::vector<Record>& records, uint64_t rate, size_t stretches, unsigned threads)
{
    test::TempDir dir;
    test::WriteFile(dir / "in", "x");
    CsvOutputFile out;
    if (!out.open(dir / "in", dir / "out.csv"))
        return "";
    out.write("Time (s),header\r\n");
    RowPipeline pipeline(decoders, noData, out, rate, threads);
    const auto scan = [&](size_t k, RowSource& rows, bool) {
        std::vector<uint8_t> padded;
        for (size_t i = k * records.size() / stretches; i < (k + 1) * records.size() / stretches; ++i) {
            for (const auto& [column, bytes] : records[i].takes) {
                padded = bytes;
                padded.resize(bytes.size() + 8);  // eight bytes may be read
                rows.take(column, padded.data(), uint32_t(bytes.size()));
            }
            rows.record(records[i].total);
        }
        return true;
    };
    if (!pipeline.run(stretches, scan, [] { return true; }) || !out.commit())
        return "";
    return test::ReadFile(dir / "out.csv");
}

TEST(RowPipeline, RowsAreThoseMadeOnTheSpotWhateverTheStretchesAndThreads)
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
    // Records 0 to 30 ms apart, now and then in a burst at one time.
    std::mt19937 rng(7);
    std::vector<Record> records(30000);
    uint64_t total = 0;
    for (Record& record : records) {
        total += rng() % 5 == 0 ? 0 : rng() % 300;
        record.total = total;
        for (unsigned k = rng() % 6; k > 0; --k) {
            // Column 69 never takes anything; lengths 0 to 20, often the same bytes again.
            const uint32_t column = uint32_t(rng() % (kColumns - 1));
            std::vector<uint8_t> bytes(rng() % 4 == 0 ? rng() % 21 : 8);
            for (auto& b : bytes)
                b = uint8_t(rng() % 7);
            record.takes.emplace_back(column, bytes);
        }
    }

    for (const uint64_t rate : {uint64_t(0), uint64_t(50)}) {
        // The reference: a row from the latest bytes there and then, when
        // the last row lies `rate` ms or more back in whole spans.
        std::string expected = "Time (s),header\r\n";
        std::vector<std::vector<uint8_t>> latest(kColumns);
        std::vector<bool> any(kColumns, false);
        uint64_t lastRowTime = 0;
        for (const Record& record : records) {
            for (const auto& [column, bytes] : record.takes) {
                latest[column] = bytes;
                any[column] = true;
            }
            const uint64_t ms = record.total / 10;
            if (lastRowTime + rate > ms)
                continue;
            if (rate > 0)
                lastRowTime = ms / rate * rate;
            AppendTimeText(expected, record.total);
            for (size_t c = 0; c < kColumns; ++c) {
                if (!any[c])
                    expected += noData[c];
                else
                    appendDecodedCells(expected, decoders[c], latest[c].data(), unsigned(latest[c].size()));
            }
            expected += "\r\n";
        }
        for (const size_t stretches : {size_t(1), size_t(9), size_t(200)}) {
            for (const unsigned threads : {1u, 3u}) {
                SCOPED_TRACE("rate " + std::to_string(rate) + ", " + std::to_string(stretches) + " stretches, " +
                             std::to_string(threads) + " threads");
                const std::string written = throughPipeline(decoders, noData, records, rate, stretches, threads);
                ASSERT_EQ(written.size(), expected.size());
                EXPECT_TRUE(written == expected);
            }
        }
    }
}

// A row per record of wide rows: the text is far more than the bytes read,
// and more than may wait. The readers of later stretches wait at the bound,
// and no batch makes much more than a batch's text, on any thread count.
TEST(RowPipeline, TheTextWaitingIsBoundedWhateverTheThreads)
{
    const Decode raw;
    constexpr size_t kColumns = 300;
    std::vector<DecodeList> decoders(kColumns);
    for (DecodeList& list : decoders)
        list.add(&raw);
    const std::vector<std::string> noData(kColumns, "NODATA,");
    constexpr size_t kStretches = 6, kRows = 6000;  // about 55 MB of text
    constexpr size_t kBound = 2 << 20;
    std::string one;
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        test::TempDir dir;
        test::WriteFile(dir / "in", "x");
        CsvOutputFile out;
        ASSERT_TRUE(out.open(dir / "in", dir / "out.csv"));
        RowPipeline pipeline(decoders, noData, out, 0, threads, kBound);
        const auto scan = [&](size_t k, RowSource& rows, bool) {
            uint8_t bytes[16] = {};
            for (size_t i = 0; i < kRows && !rows.stopped(); ++i) {
                bytes[0] = uint8_t(i);
                rows.take(uint32_t((k * kRows + i) % kColumns), bytes, 2);
                rows.record(k * kRows + i);
            }
            return true;
        };
        ASSERT_TRUE(pipeline.run(kStretches, scan, [] { return true; }));
        EXPECT_EQ(pipeline.rows(), kStretches * kRows);
        const size_t slack = 3 * threads * (RowPipeline::kBatchText + (256 << 10));
        EXPECT_LE(pipeline.mostWaited(), kBound + slack);
        ASSERT_TRUE(out.commit());
        const std::string written = test::ReadFile(dir / "out.csv");
        EXPECT_GT(written.size(), 2 * (kBound + slack));
        if (threads == 1)
            one = written;
        else
            EXPECT_TRUE(written == one);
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
    RowPipeline pipeline(decoders, {"NODATA,", "NODATA,"}, out, 0, 2);
    const auto scan = [](size_t, RowSource& rows, bool caller) {
        EXPECT_TRUE(caller) << "a run of one stretch reads on the caller's thread";
        const uint8_t a[16] = {0xAB, 0xCD};
        rows.row("1.5,");
        rows.take(1, a, 2);
        rows.row("2,");
        rows.take(1, a, 2);  // the same bytes again
        rows.row("3,");
        rows.take(0, a, 0);
        rows.row("4,");
        return true;
    };
    ASSERT_TRUE(pipeline.run(1, scan, [] { return true; }));
    EXPECT_EQ(pipeline.rows(), 4u);
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(test::ReadFile(dir / "out.csv"),
              "1.5,NODATA,NODATA,\r\n2,NODATA,ABCD,\r\n3,NODATA,ABCD,\r\n4,,ABCD,\r\n");
}

TEST(RowPipeline, AFailedStretchOrMemoryRunningOutStopsTheRun)
{
    struct Greedy : Decode {
        std::string decode(const uint8_t*, unsigned) const override { throw std::bad_alloc(); }
    } greedy;
    const Decode raw;
    for (const bool scanFails : {false, true}) {
        SCOPED_TRACE(scanFails ? "a stretch failed" : "out of memory");
        std::vector<DecodeList> decoders(1);
        decoders[0].add(scanFails ? &raw : static_cast<const Decode*>(&greedy));
        test::TempDir dir;
        test::WriteFile(dir / "in", "x");
        CsvOutputFile out;
        ASSERT_TRUE(out.open(dir / "in", dir / "out.csv"));
        RowPipeline pipeline(decoders, {"NODATA,"}, out, 0, 3);
        const auto scan = [&](size_t k, RowSource& rows, bool) {
            const uint8_t a[8] = {1};
            for (int i = 0; i < 100000 && !rows.stopped(); ++i) {
                rows.take(0, a, 1);
                rows.record(uint64_t(i));
            }
            return !(scanFails && k == 2);
        };
        EXPECT_FALSE(pipeline.run(5, scan, [] { return true; }));
        EXPECT_TRUE(pipeline.failed());
        EXPECT_FALSE(out.failed()) << "the output itself is sound";
    }
}

} // namespace
} // namespace qalvo
