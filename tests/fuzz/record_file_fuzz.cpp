// The logger's recorded files ("*.qrd", raw or bit-packed), converted to CSV
// quiet, as the batch converter runs it (a quiet conversion stops only with
// one of its own codes), and where that stops, again with messages and a CAN
// message chooser that takes everything, as the post-processing window runs
// it. Each time: no crash, the recording stays as it was, a failure leaves no
// output and no new file behind, and a success wrote strict CSV with CR LF
// line ends, at most a VIN line before the header, every row as wide as the
// header and the rows' times in file order.
#include "conversion/RecordCsvConverter.h"
#include "parameters/OBDData.h"
#include "tests/conversion/AcceptAllChooser.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/fuzz/ConversionChecks.h"
#include "tests/fuzz/FuzzRegistry.h"
#include "tests/fuzz/FuzzSeeds.h"
#include "tests/support/RecordingDialogs.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

using namespace qalvo;
using test::Bytes;
using test::RecordWriter;

namespace {

const char* const kInput = "in.qrd";

std::string hexText(uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(v));
    return text;
}

// The parameter code of record `n` of a table, and the identifier its device code names.
std::string code(OBDData& obd, const char* mcode, int64_t n, uint64_t* identifier = nullptr)
{
    if (!obd.setCurrent(n, obd.findEntry(mcode)))
        fuzzFail(std::string("no record of ") + mcode);
    if (identifier)
        *identifier = std::strtoull(obd.currentDeviceCode().substr(1).c_str(), nullptr, 16);
    return obd.currentKeyCode();
}

// A recording of every column kind: replies of two units, database frames of
// both buses, J1939, raw frames and a built-in sensor; packed from `packFrom`
// to `rawFrom` of its ten rounds.
std::string configuredRecording(OBDData& obd, int packFrom, int rawFrom, const std::string& extraItem = "")
{
    uint64_t db1 = 0, db1b = 0, db2 = 0, sensor = 0;
    std::string items = "DBC" + hexText(obd.can1DatabaseChecksum()) + "|D2C" + hexText(obd.can2DatabaseChecksum());
    for (const std::string& item :
         {obd.codesForPid("M01", "0C").at(0), obd.codesForPid("M01", "0D").at(0), code(obd, "CDB", 0, &db1),
          code(obd, "CDB", 64, &db1b), code(obd, "CD2", 0, &db2), obd.codesForPid("JLG", "FEF1").at(1),
          std::string("C0100000000000007DF"), std::string("ORW220000000000F190"), code(obd, "QV6", 0, &sensor)})
        items += "|" + item;
    if (!extraItem.empty())
        items += "|" + extraItem;
    RecordWriter w;
    w.record(0x05, 0, 0, {2});
    w.text(0x05, 0, 1, "JT2AE09W0P0012345");
    w.text(0x02, 0, 0, items);
    for (int i = 0; i < 10; ++i) {
        const uint8_t v = uint8_t(i * 37);
        if (i == packFrom)
            w.switchToPacked(3);
        if (i == rawFrom)
            w.backToRaw();
        w.record(0xFF, 70, i % 3 == 0 ? 0x7E9 : 0x7E8, {0x41, 0x0C, v, 0x10});
        w.record(0xFF, 70, 0x7E8, {0x41, 0x0D, v});
        w.record(0xFF, 70, 0x7E8, {0x62, 0xF1, 0x90, v});
        w.record(db1 > 0x7FF ? 0xE1 : 0xE0, 25, db1 & 0x1FFFFFFF, {v, 1, 2, 3, 4, 5, 6, 7});
        w.record(db1b > 0x7FF ? 0xE1 : 0xE0, 25, db1b & 0x1FFFFFFF, {v, v, v, v, 0, 0, 0, 0});
        w.record(db2 > 0x7FF ? 0xE3 : 0xE2, 25, db2 & 0x1FFFFFFF, {v, 9});
        w.record(0xE3, 25, 0x18FEF100, {0, uint8_t(i), 3, 0, 0, 0x50, 0xFF, 0xFF});
        w.record(0xE0, 25, 0x7DF, {0x02, 0x01, v});
        w.record(0x03, 25, sensor & 0xFF, {uint8_t(i), v, 0x10, 0x20});
    }
    if (w.packed())
        w.endOfData();
    return w.str();
}

// A recording without a configuration: every record makes its own column,
// and the chooser decides about the CAN frames.
std::string unconfiguredRecording(bool packed)
{
    RecordWriter w;
    w.record(0x05, 0, 0, {1});
    for (int i = 0; i < 10; ++i) {
        const uint8_t v = uint8_t(i * 11);
        w.record(0x01, 13, 0x05, {0xAB, v});
        w.record(0xDF, 13, 0x10, {v, 1, 2});
        w.record(0xFF, 13, 0x7E8, {0x41, 0x0C, v, 0x10});
        w.record(0xE0, 13, 0x123, {v, v, 0x40, 1});
        w.record(0xE1, 13, 0x0CF00400, {0xF1, 125, 130, v, 0x1F, 0, 0xFF, 0xFF});
        w.record(0xE4, 13, 0x4A6, {v});
        w.recordWithTime(0xE2, i % 4 == 0 ? Bytes{0xFF, 0xFF, 0x12, 0x34} : Bytes{0x00, 0x01, 0x80, 0x00}, 0x321, {v});
        if (packed && i == 3)
            w.switchToPacked();
    }
    return w.str();
}

// "seconds.dddd" as ten-thousandths; false for any other text.
bool timeOf(const std::string& cell, uint64_t& total)
{
    const size_t dot = cell.find('.');
    if (dot == 0 || dot == std::string::npos || cell.size() != dot + 5 || dot > 15)
        return false;
    total = 0;
    for (size_t i = 0; i < cell.size(); ++i) {
        if (i == dot)
            continue;
        if (!std::isdigit(static_cast<unsigned char>(cell[i])))
            return false;
        total = total * 10 + uint64_t(cell[i] - '0');
    }
    return true;
}

void checkOutput(bool converted, const uint8_t* data, size_t size)
{
    test::CsvRows rows;
    size_t header = 0;
    if (!test::CheckFuzzConversion(converted, kInput, data, size, "Time (s)", rows, header))
        return;
    FUZZ_CHECK(header == 0 || (header == 1 && rows[0].size() == 2 && rows[0][0] == "VIN:"),
               "only the VIN line comes before the header");
    uint64_t last = 0;
    for (size_t i = header + 1; i < rows.size(); ++i) {
        uint64_t total = 0;
        FUZZ_CHECK(timeOf(rows[i][0], total), "a row begins with its time: " + rows[i][0]);
        FUZZ_CHECK(total >= last, "rows keep the recording's order of time");
        last = total;
    }
}

} // namespace

std::vector<std::string> fuzzSeeds()
{
    OBDData& obd = test::FuzzRegistry();
    return {
        configuredRecording(obd, 99, 99),
        configuredRecording(obd, 3, 7),
        configuredRecording(obd, 5, 99),
        configuredRecording(obd, 99, 99, "C0300000000FFFFFFFF"),
        unconfiguredRecording(false),
        unconfiguredRecording(true),
        std::string(),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OBDData& obd = test::FuzzRegistry();
    test::RecordingDialogs dialogs;

    test::StartFuzzConversion(kInput, data, size);
    bool converted = false;
    try {
        converted = ConvertRecordFile(kInput, test::kFuzzOutput, "0", true, obd);
    } catch (int code) {
        FUZZ_CHECK(code == RecordCsvConverter::kOpenFailed || code == RecordCsvConverter::kNewerVersion ||
                       code == RecordCsvConverter::kDatabaseMismatch || code == RecordCsvConverter::kChooserNeeded ||
                       code == OBDData::kUnknownCode,
                   "a quiet conversion stops with one of its codes: " + std::to_string(code));
        FUZZ_CHECK(dialogs.records.empty(), "a quiet conversion shows nothing");
        checkOutput(false, data, size);
        // Where the quiet run stopped, the window asks, warns or lets the
        // chooser decide, and goes on. Elsewhere both runs take one path.
        test::AcceptAllChooser chooser(obd);
        test::StartFuzzConversion(kInput, data, size);
        checkOutput(ConvertRecordFile(kInput, test::kFuzzOutput, "0", false, obd, &chooser), data, size);
        return 0;
    }
    FUZZ_CHECK(dialogs.records.empty(), "a quiet conversion shows nothing");
    checkOutput(converted, data, size);
    return 0;
}
