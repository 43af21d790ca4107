// CAN databases: the input is written as a DBC file, which a CAN table loads
// quietly as the program loads the file it remembers (setName, then the first
// question reads it); frames made of the input's last bytes are decoded for
// the first messages' signals through the CSV decoders (decodersForAddress)
// and the live window (decodeValue). Properties: a quiet load shows no
// message; no offered signal is one the loader must refuse (zero length, a
// byte order other than 0 or 1, a factor or offset that is no number, a float
// of the wrong length, bits past data byte 7) and no message offers more than
// 64; the three views hold the same signals; the CSV header has one cell per
// signal, each reading back as its name, and the decoders one per signal; a
// signal's CSV text is the text its value table gives its raw value, else the
// value of its bits as the DBC format numbers them (worked out here bit by
// bit): an integer exactly, a scaled one rounded to as many decimals as its
// factor and offset need (at most 9), a float as text that reads back as the
// same number; its live text equals its CSV text for the same frame, with its
// units appended when asked, and unit conversion keeps it when the unit has
// no other form.
#include "parameters/CanDbPidData.h"
#include "parameters/Decode.h"
#include "platform/CsvField.h"
#include "tests/fuzz/FuzzSeeds.h"
#include "tests/fuzz/ScratchFiles.h"
#include "tests/support/RecordingDialogs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>

using namespace qalvo;

std::vector<std::string> fuzzSeeds()
{
    return {
        "VERSION \"\"\n\nNS_ :\n\tCM_\n\tVAL_\n\tSIG_VALTYPE_\n\nBS_:\n\nBU_: ECU GW\n\n"
        "BO_ 256 Engine: 8 ECU\n"
        " SG_ Speed : 0|12@1+ (0.1,0) [0|409.5] \"kph\" GW\n"
        " SG_ Temp : 15|8@0- (1,-40) [-40|215] \"C\" GW\n"
        " SG_ Gear : 16|4@1+ (1,0) [0|0] \"\" GW\n"
        "BO_ 2364539904 EEC1: 8 ECU\n"
        " SG_ Torque : 16|8@1+ (1,-125) [-125|125] \"%\" GW\n"
        " SG_ Rpm : 24|16@1+ (0.125,0) [0|8031.875] \"rpm\" GW\n"
        "VAL_ 256 Gear 0 \"Park\" 1 \"Reverse\" 2 \"Neutral\" 3 \"Drive\" ;\n"
        "CM_ BO_ 256 \"Engine values\";\n"
        "XXXX",
        "BO_ 1 M: 8 X\n"
        " SG_ Motor : 32|16@1- (1,0) [0|0] \"RPM\" X\n"
        " SG_ Angle : 7|12@0- (0.5,-10) [0|0] \"deg\" X\n"
        " SG_ Small : 12|4@1- (1,0) [0|0] \"\" X\n"
        " SG_ Code : 16|8@1- (1,0) [0|0] \"\" X\n"
        "VAL_ 1 Code -1 \"Error\" 0 \"Zero\" ;\n"
        "\x18\xFC\x00\x00\xFF\xF0\xFF\x00",
        "BO_ 256 Floats: 8 X\n"
        " SG_ Single : 0|32@1- (1,0) [0|0] \"\" X\n"
        " SG_ Big : 39|32@0- (2,1) [0|0] \"bar\" X\n"
        "BO_ 257 Double: 8 X\n"
        " SG_ D : 0|64@1- (1,0) [0|0] \"\" X\n"
        "BO_ 259 Signed: 8 X\n"
        " SG_ S : 7|64@0- (1,0) [0|0] \"\" X\n"
        "SIG_VALTYPE_ 256 Single : 1;\n"
        "SIG_VALTYPE_ 256 Big : 1;\n"
        "SIG_VALTYPE_ 257 D : 2;\n"
        "\x00\x00\x4C\x41\xCD\xCC\xCC\xBD",
        "BO_ 16 FdMsg: 64 X\n"
        " SG_ Head : 0|8@1+ (1,0) [0|0] \"\" X\n"
        " SG_ Far : 500|8@1+ (1,0) [0|0] \"\" X\n"
        " SG_ Empty : 8|0@1+ (1,0) [0|0] \"\" X\n"
        " SG_ Wild : 16|8@1+ (nan,0) [0|0] \"\" X\n"
        "BO_ 23 Other: 8 X\n"
        " SG_ Near : 52|8@1+ (1,0) [0|0] \"\" X\n"
        "BO_ 23 Again: 8 X\n"
        " SG_ Flow : 0|8@1+ (1,0) [0|0] \"l,min\" X\n"
        "\r\n",
        "BO_ 5 Units: 8 X\r\n"
        " SG_ Dist : 0|16@1+ (0.01,0) [0|0] \"km\" X\r\n"
        " SG_ Boost : 16|8@1- (1,0) [0|0] \"kPa\" X\r\n"
        " SG_ Air : 24|16@1+ (0.01,0) [0|0] \"g/s\" X\r\n"
        " SG_ Oil : 47|8@0+ (1,-40) [0|0] \"F\" X\r\n"
        "\xE8\x03\xF6\x10\x27\x38\x00\x00",
    };
}

namespace {

constexpr size_t kMessagesDecoded = 16;

// The settings of a scratch folder, remembering the database file as a
// closed program leaves it. Written once: every write of the store waits for
// the disk.
void rememberDatabase(const std::string& path)
{
    const std::string settings = scratchPath("settings.ini");
    writeScratchFile(settings, "[Qalvo Suite]\nLastCanDbFile=" + path + "\n");
    ::setenv("QALVO_SUITE_CONFIG", settings.c_str(), 1);
}

// Whether the table holds the placeholder of a database that did not load.
bool holdsPlaceholder(const CanDatabase& db)
{
    const auto& messages = db.messagesById();
    return messages.size() == 1 && messages[0].name == "NoData" && messages[0].signals.size() == 1 &&
           messages[0].signals[0].length == 0;
}

// What a classic CAN frame cannot carry.
bool mustBeRefused(const CanDbSignal& s)
{
    if (s.length == 0 || s.byteOrder > 1 || !std::isfinite(s.factor) || !std::isfinite(s.offset))
        return true;
    if ((s.valueType == 1 && s.length != 32) || (s.valueType == 2 && s.length != 64))
        return true;
    // Motorola signals run from their most significant bit down across bytes,
    // Intel ones from their least significant bit up: either way the last
    // bit must lie in the first 64.
    const uint64_t msb = s.byteOrder == 0 ? 8 * (s.startBit / 8) + 7 - s.startBit % 8 : s.startBit;
    return msb >= 64 || s.length > 64 - msb;
}

size_t checkView(const std::vector<CanDbMessage>& view, const char* name)
{
    size_t signals = 0;
    for (const CanDbMessage& m : view) {
        FUZZ_CHECK(m.signals.size() <= 64, std::string(name) + ": at most 64 signals a message");
        for (const CanDbSignal& s : m.signals)
            FUZZ_CHECK(!mustBeRefused(s), std::string(name) + ": a refused signal is offered: " + s.messageName +
                                              "." + s.name);
        signals += m.signals.size();
    }
    return signals;
}

// A signal's raw bits read one by one as the DBC format numbers them (bit
// 8n + k is bit k of byte n, 0 the least significant): Intel signals from
// the start bit up, least significant first; Motorola ones from the start
// bit down through each byte and on at bit 7 of the next, most significant
// first. False when the frame lacks a byte the signal lies in.
bool rawBits(const CanDbSignal& s, const std::vector<uint8_t>& frame, uint64_t& raw)
{
    raw = 0;
    uint64_t bit = s.startBit;
    for (uint64_t i = 0; i < s.length; ++i) {
        if (bit / 8 >= frame.size())
            return false;
        const uint64_t b = (frame[bit / 8] >> (bit % 8)) & 1;
        if (s.byteOrder == 0) {
            raw = (raw << 1) | b;
            bit = bit % 8 == 0 ? bit + 15 : bit - 1;
        } else {
            raw |= b << i;
            ++bit;
        }
    }
    return true;
}

// Digits after the point of a number's shortest text, as the file writes it.
int writtenDecimals(double v)
{
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    const char* dot = std::find(buf, r.ptr, '.');
    return dot == r.ptr ? 0 : int(r.ptr - dot - 1);
}

bool readsAs(const std::string& text, double& v)
{
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Whether `text` is the value of a signal's raw bits: its table text, or
// its number as the rules above say. Empty when it is; else why not.
std::string checkText(const CanDbSignal& s, bool withTable, const std::vector<uint8_t>& frame,
                      const std::string& text)
{
    uint64_t raw = 0;
    if (!rawBits(s, frame, raw))
        return text == FieldDecode::kInsufficientData ? "" : "not insufficient data";
    if (withTable)
        for (size_t i = 0; i < s.valueNumbers.size() && i < s.valueTexts.size(); ++i)
            if (s.valueNumbers[i] == raw)
                return text == s.valueTexts[i] ? "" : "not the table's text " + s.valueTexts[i];
    double x = 0;
    if (s.valueType == 1 || s.valueType == 2) {
        if (s.valueType == 1) {
            const uint32_t bits = uint32_t(raw);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            x = f;
        } else {
            std::memcpy(&x, &raw, sizeof x);
        }
        x = x * s.factor + s.offset;
        if (std::isnan(x))
            return text == "nan" ? "" : "not nan";
        if (std::isinf(x))
            return text == (x < 0 ? "-inf" : "inf") ? "" : "not an infinity";
        double back = 0;
        if (!readsAs(text, back))
            return "no number";
        if (s.valueType == 1 && s.factor == 1.0 && s.offset == 0.0)
            return float(back) == float(x) ? "" : "does not read back as the single";
        return back == x ? "" : "does not read back as the value";
    }
    const bool negative = s.isSigned == 1 && s.length < 64 && (raw >> (s.length - 1)) & 1;
    if (negative)
        raw |= ~uint64_t(0) << s.length;
    if (s.factor == 1.0 && s.offset == 0.0)
        return text == (s.isSigned == 1 ? std::to_string(int64_t(raw)) : std::to_string(raw)) ? "" : "not exact";
    x = (s.isSigned == 1 ? double(int64_t(raw)) : double(raw)) * s.factor + s.offset;
    if (!std::isfinite(x))
        return text == (std::isnan(x) ? "nan" : x < 0 ? "-inf" : "inf") ? "" : "not its infinity";
    const int decimals = std::min(9, std::max(writtenDecimals(s.factor), writtenDecimals(s.offset)));
    const size_t dot = text.find('.');
    if ((dot == std::string::npos ? 0 : int(text.size() - dot - 1)) != decimals)
        return "not " + std::to_string(decimals) + " decimals";
    double back = 0;
    if (!readsAs(text, back))
        return "no number";
    // Rounded to nearest: within half a step of the last digit (and what
    // double arithmetic adds to the value).
    const double half = 0.5 * std::pow(10.0, -decimals);
    return std::fabs(back - x) <= half * (1 + 1e-9) + std::fabs(x) * 1e-15 ? "" : "not rounded to nearest";
}

void checkSignal(const CanDbPidData& table, int64_t index, const std::string& csv, const std::vector<uint8_t>& frame)
{
    const CanDbSignal& s = table.signalAt(index);
    const std::string reply = Decode().decode(frame);
    const std::string live = table.decodeValue(index, reply, 0);
    FUZZ_CHECK(live == csv, "a signal reads the same live as in the CSV: " + s.name + ": " + live + " / " + csv);
    const bool withTable = !s.valueTexts.empty() && s.minimum == 0 && s.maximum == 0 && s.valueType == 0;
    const std::string wrong = checkText(s, withTable, frame, csv);
    FUZZ_CHECK(wrong.empty(), "a signal reads its own bits: " + s.messageName + "." + s.name + ": " + csv + ": " + wrong);
    FUZZ_CHECK(live.size() <= 400, "a value is a number of a sensible length: " + live);
    const bool tableText = withTable && std::find(s.valueTexts.begin(), s.valueTexts.end(), csv) != s.valueTexts.end();
    if (tableText)
        return;  // a value table's text stands alone
    const std::string withUnits = table.decodeValue(index, reply, kDecodeAppendUnits);
    if (csv != FieldDecode::kInsufficientData)
        FUZZ_CHECK(withUnits == csv + " " + s.unit, "units follow the value: " + withUnits);
    for (DecodeFlags direction : {0, kDecodeToMetric}) {
        const std::string converted = table.decodeValue(index, reply, kDecodeConvertUnits | direction);
        FUZZ_CHECK(converted.size() <= 400, "a converted value is a number of a sensible length: " + converted);
        std::string unit = s.unit;
        int decimals = 0;
        direction ? toMetric(unit, 0, decimals) : toImperial(unit, 0, decimals);
        if (unit == s.unit)
            FUZZ_CHECK(converted == csv, "a unit without another form converts to itself: " + converted);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static test::RecordingDialogs dialogs;
    static const std::string path = [] {
        const std::string p = scratchPath("db.dbc");
        rememberDatabase(p);
        return p;
    }();
    dialogs.records.clear();
    writeScratchFile(path, data, size);

    // A named table reads its remembered file when first asked, as at start-up.
    CanDbPidData table;
    table.setName("CDB", 1);
    const CanDatabase& db = table.database();
    FUZZ_CHECK(dialogs.records.empty(), "a quiet load shows no message");
    if (holdsPlaceholder(db))
        return 0;
    const size_t byId = checkView(db.messagesById(), "by identifier");
    FUZZ_CHECK(checkView(db.messagesByName(), "by name") == byId, "the name view holds every signal");
    FUZZ_CHECK(checkView(db.signalsByName(), "by signal") == byId, "the signal view holds every signal");

    // Frames of the input's last bytes: a full one, its complement and a short one.
    std::vector<uint8_t> full(8, 0);
    for (size_t i = 0; i < 8 && i < size; ++i)
        full[7 - i] = data[size - 1 - i];
    std::vector<uint8_t> inverse(full);
    for (uint8_t& b : inverse)
        b = uint8_t(~b);
    const std::vector<uint8_t> frames[] = {full, inverse, std::vector<uint8_t>(full.begin(), full.begin() + size % 8)};

    const auto& messages = db.messagesById();
    for (size_t m = 0; m < messages.size() && m < kMessagesDecoded; ++m) {
        const CanDbMessage& message = messages[m];
        if (message.signals.empty())
            continue;
        // The CSV columns of an identifier are those of its first message.
        const bool first = m == 0 || messages[m - 1].id != message.id;
        DecodeList list;
        if (first) {
            list = table.decodersForAddress(message.id);
            FUZZ_CHECK(list.count() == message.signals.size(), "one decoder per signal");
            const std::vector<std::string> cells = splitCsvCells(table.rawHeader(message.id));
            FUZZ_CHECK(cells.size() == message.signals.size(), "one header cell per signal");
            for (size_t s = 0; s < cells.size(); ++s)
                FUZZ_CHECK(cells[s] == table.csvHeader(int64_t(m) * 64 + int64_t(s)), "a header cell reads back");
        }
        for (const std::vector<uint8_t>& frame : frames)
            for (size_t s = 0; s < message.signals.size(); ++s) {
                const int64_t index = int64_t(m) * 64 + int64_t(s);
                const std::string csv = first ? list.at(s)->decode(frame) : table.makeDecoder(index)->decode(frame);
                checkSignal(table, index, csv, frame);
            }
    }
    return 0;
}
