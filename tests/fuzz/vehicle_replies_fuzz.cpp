// The live scan tool's reading of the adapter's replies: lines grouped by
// ECU (EcuReplies), the requests' reply handling (VehicleRequests) and the
// trouble codes of mode $03 and $07 answers (TroubleCodes). Two kinds of input:
// - reply text as it comes, for any protocol, with headers or without. Every
//   ECU entry with an id names the id its lines carry, and an entry with data
//   has one; with headers every line is in one entry; "SEARCHING...", blanks
//   at line ends and LF after CR change nothing; trouble codes are 5
//   characters, the text of their number, and name an ECU of the reply;
//   replies cut into pieces go through VehicleRequests the same way.
// - a vehicle (protocol, ECUs and their stored and pending codes, padding,
//   interleaved answers, blanks at line ends) that the simulated logger
//   answers for: the rows read are exactly the codes the ECUs hold, under
//   the names of the ECUs that hold them.
#include "livedata/AdapterLink.h"
#include "livedata/EcuReplies.h"
#include "livedata/TroubleCodes.h"
#include "livedata/VehicleRequests.h"
#include "tests/fuzz/FuzzSeeds.h"
#include "tests/fuzz/ScratchFiles.h"
#include "tests/livedata/FakeLineLink.h"
#include "tests/support/RecordingDialogs.h"
#include "tools/logger-sim/ElmInterpreter.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace qalvo;

namespace {

constexpr uint8_t kSimulated = 0x80;
constexpr uint8_t kHeaders = 0x40;

// The adapter as the simulated logger answers, without a port.
class SimulatedAdapter : public AdapterLink {
public:
    explicit SimulatedAdapter(sim::Vehicle vehicle) : vehicle_(std::move(vehicle)) {}
    void Purge() override { pending_.clear(); }
    void Put_line(const std::string& text) override
    {
        std::string line = text;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        pending_ += logger_.command(line, vehicle_, sim::SessionMode::Text).output;
    }
    std::string Get_line(size_t capacity, uint32_t) override { return take(capacity); }
    std::string Read_available(size_t capacity) override { return take(capacity); }

private:
    std::string take(size_t capacity)
    {
        const size_t prompt = pending_.find('>');
        const size_t end = prompt == std::string::npos ? prompt : prompt + 1;
        const std::string part = pending_.substr(0, std::min(capacity, end));
        pending_.erase(0, part.size());
        return part;
    }
    sim::Vehicle vehicle_;
    sim::ElmInterpreter logger_;
    std::string pending_;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string withoutLeadingZeros(const std::string& digits)
{
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

// The digits that name the sender in a line's header: the leading hex digits
// of its header field (the first on CAN 11-bit, the fourth on 29-bit, the
// third on the older protocols).
std::string senderDigits(const std::string& line, int protocol)
{
    const size_t field = isCan29Protocol(protocol) ? 3 : isOlderProtocol(protocol) ? 2 : 0;
    size_t pos = 0;
    for (size_t f = 0;; ++f) {
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        const size_t start = pos;
        while (pos < line.size() && std::isxdigit(static_cast<unsigned char>(line[pos])))
            ++pos;
        if (f == field)
            return upper(line.substr(start, pos - start));
        while (pos < line.size() && !isBlank(line[pos]))
            ++pos;
        if (pos >= line.size())
            return std::string();
    }
}

// The part of an ECU's name that its header carries.
std::string nameDigits(int64_t ecu, int protocol)
{
    const std::string name = ecuName(ecu, protocol);
    return isCan29Protocol(protocol) ? name.substr(6) : name;
}

bool sameMessages(const std::vector<EcuMessage>& a, const std::vector<EcuMessage>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].ecu != b[i].ecu || a[i].text != b[i].text || a[i].lines != b[i].lines)
            return false;
    return true;
}

std::string replaced(const std::string& text, char what, const std::string& by)
{
    std::string out;
    for (char c : text)
        out += c == what ? by : std::string(1, c);
    return out;
}

void checkRows(const std::vector<DtcRow>& rows, const std::set<std::string>& names, const std::string& state)
{
    static const std::set<std::string> notes = {"No DTCs", "Error reading DTCs", "Error reading DTCs: Null Result"};
    for (const DtcRow& row : rows) {
        FUZZ_CHECK(row.state == state, "a row keeps its state");
        FUZZ_CHECK(names.count(row.ecu), "a row names an ECU of the reply");
        if (row.number < 0) {
            FUZZ_CHECK(notes.count(row.code), "a row without a code is a note");
            continue;
        }
        FUZZ_CHECK(row.number <= 0xFFFF, "a code is 16 bits");
        FUZZ_CHECK(row.code.size() == 5 && std::string("PCBU").find(row.code[0]) != std::string::npos &&
                       row.code.find_first_not_of("0123456789ABCDEF", 1) == std::string::npos,
                   "a trouble code is a letter and four hex digits");
        FUZZ_CHECK(row.code == decodeDTC(static_cast<uint16_t>(row.number)), "a code's text is its number's");
        FUZZ_CHECK(row.type == describeDTC(static_cast<uint16_t>(row.number)), "a code's type is its number's");
    }
}

void fuzzText(const uint8_t* data, size_t size)
{
    const ReplyFormat format{data[0] & 0x0F, (data[0] & kHeaders) != 0};
    const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<std::string> lines = replyLines(reply);
    const std::vector<EcuMessage> messages = ecuMessages(lines, format);

    std::multiset<std::string> grouped;
    std::set<std::string> names = {""};
    for (const EcuMessage& m : messages) {
        FUZZ_CHECK(!m.lines.empty(), "an entry has its lines");
        for (const std::string& line : m.lines) {
            grouped.insert(line);
            FUZZ_CHECK(line != "SEARCHING...", "\"SEARCHING...\" is no ECU's");
        }
        const bool hasData = !m.text.empty() && m.text != "0";
        if (!format.headers) {
            FUZZ_CHECK(m.ecu == -1, "without headers no ECU is named");
            continue;
        }
        FUZZ_CHECK(m.ecu >= 0 || !hasData, "an entry with data has an ECU id");
        if (m.ecu < 0)
            continue;
        const std::string name = ecuName(m.ecu, format.protocolNumber);
        FUZZ_CHECK(!name.empty(), "an ECU has a name");
        names.insert(name);
        bool named = false;
        for (const std::string& line : m.lines)
            named = named || withoutLeadingZeros(senderDigits(line, format.protocolNumber)) ==
                                 withoutLeadingZeros(nameDigits(m.ecu, format.protocolNumber));
        FUZZ_CHECK(named, "an ECU's name is the id its lines carry");
    }
    if (format.headers)
        FUZZ_CHECK(grouped == std::multiset<std::string>(lines.begin(), lines.end()),
                   "every line is in one entry");

    // What the adapter adds around an answer changes nothing.
    for (const std::string& variant : {"SEARCHING...\r" + reply, "SEARCHING...  \r\n" + reply,
                                       replaced(reply, '\r', " \r") + " ", replaced(reply, '\r', "\t\r\n")})
        FUZZ_CHECK(sameMessages(ecuMessages(replyLines(variant), format), messages),
                   "the searching note, blanks at line ends and line feeds change nothing");

    checkRows(dtcRowsFromReply(messages, format, "43", "Active"), names, "Active");
    checkRows(dtcRowsFromReply(messages, format, "47", "Pending"), names, "Pending");

    // Through the requests: the reply in pieces (cut at each 0x01), the mode
    // $07 reply after a NUL.
    test::FakeLineLink link;
    const size_t nul = reply.find('\0');
    for (const auto& [command, text] : {std::pair<const char*, std::string>{"03\r", reply.substr(0, nul)},
                                        {"07\r", nul == std::string::npos ? std::string() : reply.substr(nul + 1)}}) {
        std::deque<std::string> pieces;
        size_t start = 0;
        for (size_t cut; (cut = text.find('\x01', start)) != std::string::npos; start = cut + 1)
            pieces.push_back(text.substr(start, cut - start));
        pieces.push_back(text.substr(start));
        link.reply(command, pieces);
    }
    link.reply("ATDPN\r", "A" + std::to_string(format.protocolNumber) + "\r\r>");
    VehicleRequests requests(link);
    requests.setHeaders(format.headers);
    std::string protocolReply;
    requests.queryProtocol(protocolReply);
    const std::vector<DtcRow> rows = readTroubleCodes(requests);
    FUZZ_CHECK(!rows.empty() && rows.size() <= 2 + reply.size(), "the rows are bounded by the replies");
    for (const DtcRow& row : rows) {
        FUZZ_CHECK(format.headers || row.ecu.empty(), "without headers no ECU is named");
        if (row.number >= 0)
            FUZZ_CHECK(row.code == decodeDTC(static_cast<uint16_t>(row.number)), "a code's text is its number's");
    }
}

// The rows a vehicle's codes give, as the live scan tool lists them.
void expectRows(const std::vector<uint16_t>& codes, bool older, const std::string& ecu, const std::string& state,
                std::vector<DtcRow>& rows)
{
    bool any = false;
    for (uint16_t code : codes)
        if (!older || code != 0) {
            rows.push_back({state, decodeDTC(code), describeDTC(code), code, ecu});
            any = true;
        }
    if (!any)
        rows.push_back({state, "No DTCs", "", -1, ecu});
}

void fuzzSimulated(const uint8_t* data, size_t size)
{
    const uint8_t flags = data[0];
    const bool headers = flags & kHeaders;
    sim::Vehicle vehicle;
    vehicle.protocol = (flags & 0x0F) % 9 + 1;
    vehicle.interleave = headers && (flags & 0x20);  // without headers nothing tells interleaved answers apart
    vehicle.adapter.trailingSpace = flags & 0x10;
    vehicle.padding = data[1];
    const bool older = isOlderProtocol(vehicle.protocol);
    // Without a protocol query the first request searches; the reader then
    // reads CAN answers without headers.
    const bool searchAtCodes = (data[2] & 1) && !older && !headers;
    size_t at = 3;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    auto codes = [&] {
        std::vector<uint16_t> out(next() % 9);
        for (uint16_t& c : out)
            c = static_cast<uint16_t>(next() << 8 | next());
        return out;
    };
    for (int e = 0; e < 3 && at < size; ++e) {
        sim::Ecu ecu;
        ecu.canId = static_cast<uint16_t>(0x7E8 + e);
        ecu.address = static_cast<uint8_t>(0x10 + 8 * e);
        ecu.storedCodes = codes();
        ecu.pendingCodes = codes();
        vehicle.ecus.push_back(ecu);
    }
    if (vehicle.ecus.empty())
        return;

    // Expected: per ECU with headers; without them per message (the older
    // protocols send three codes a message).
    std::vector<DtcRow> expected;
    for (bool pending : {false, true}) {
        const std::string state = pending ? "Pending" : "Active";
        for (const sim::Ecu& ecu : vehicle.ecus) {
            const std::vector<uint16_t>& held = pending ? ecu.pendingCodes : ecu.storedCodes;
            char name[16] = "";
            if (headers && isCan29Protocol(vehicle.protocol))
                std::snprintf(name, sizeof name, "18DAF1%02X", ecu.address);
            else if (headers && older)
                std::snprintf(name, sizeof name, "%02X", ecu.address);
            else if (headers)
                std::snprintf(name, sizeof name, "%03X", ecu.canId);
            if (!older || headers) {
                expectRows(held, older, name, state, expected);
                continue;
            }
            for (size_t first = 0; first == 0 || first < held.size(); first += 3)
                expectRows(std::vector<uint16_t>(held.begin() + static_cast<long>(first),
                                                 held.begin() + static_cast<long>(std::min(first + 3, held.size()))),
                           older, name, state, expected);
        }
    }

    SimulatedAdapter adapter(vehicle);
    VehicleRequests requests(adapter);
    requests.prepareAdapter();
    if (!searchAtCodes) {
        requests.FormatRequest(0x0100);
        std::string reply;
        FUZZ_CHECK(requests.queryProtocol(reply) == vehicle.protocol, "the protocol found is the vehicle's");
        requests.setHeaders(headers);
    }
    const std::vector<DtcRow> rows = readTroubleCodes(requests);
    FUZZ_CHECK(rows.size() == expected.size(), "one row per code held, or a note per ECU without codes");
    for (size_t i = 0; i < rows.size(); ++i) {
        FUZZ_CHECK(rows[i].state == expected[i].state && rows[i].ecu == expected[i].ecu, "a row names its ECU");
        FUZZ_CHECK(rows[i].code == expected[i].code && rows[i].number == expected[i].number,
                   "the codes read are the codes the ECUs hold");
    }
}

} // namespace

std::vector<std::string> fuzzSeeds()
{
    return {
        // Text: protocol and headers, then the reply.
        std::string("\x46", 1) + "7E8 06 43 02 01 33 01 AB\r7E9 02 43 00\r\r>",
        std::string("\x06", 1) + "SEARCHING...\r43 01 01 33 \r43 00\r\r>",
        std::string("\x47", 1) + "18 DA F1 10 10 0A 43 04 01 33 01 AB\r18 DA F1 10 21 C1 00 07 00 00 00 00\r\r>",
        std::string("\x06", 1) + "00A\r0: 43 04 01 33 01 AB\r1: C1 00 07 00\r\r>" + std::string(1, '\0') + "NO DATA\r>",
        std::string("\x43", 1) + "48 6B 10 43 01 33 00 00 00 00 C4\r48 6B 18 43 00 00 00 00 00 00 0E\r>",
        std::string("\x41", 1) + "41 6B 10 47 01 00 02 00 03 00 12\r41 6B 10 47 04 00 00 00 00 00 34\r>",
        std::string("\x46", 1) + "7E8 03 7F 03 12\rBUS INIT: ...ERROR\r7E8 02 43 00   \r>\x01\r>",
        // Simulated: protocol, headers, interleave, blanks; padding; search at the codes; ECUs (counts and codes).
        std::string("\xC5\x00\x00\x02\x01\x33\xC1\x00\x01\x07\x00\x00\x00", 13),
        std::string("\xE6\xAA\x00\x04\x01\x33\x01\xAB\x41\x00\x00\x00\x01\x00", 14) +
            std::string("\x00\x00\x05\x01\x01\x02\x02\x03\x03\x04\x04\x05\x05\x00", 14),
        std::string("\x95\x55\x01\x03\x01\x33\x00\x00\x00\x00\x00\x00", 12),
        std::string("\x85\x00\x01\x04\x01\x00\x00\x00\x02\x00\x03\x00\x00", 13),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    test::useScratchSettings();      // answers cut short are written to the trace log
    test::RecordingDialogs dialogs;  // a 29-bit line with a bad header is shown to the user
    if (size >= 3 && (data[0] & kSimulated))
        fuzzSimulated(data, size);
    else if (size >= 1 && !(data[0] & kSimulated))
        fuzzText(data, size);
    return 0;
}
