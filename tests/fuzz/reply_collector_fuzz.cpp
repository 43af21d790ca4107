// The pass-through library's reassembly of ISO 15765 answers
// (ReplyCollector) from the logger's reply lines: identifier, then the
// frame's bytes from its PCI on, 11-bit or 29-bit. Two kinds of input:
// - reply text as it comes, in one or more replies (a NUL ends each), with
//   or without first-frame indications, a filter and queues of several
//   sizes. Every message queued is an identifier that came and either a
//   single frame's data within its PCI length or as long as a first frame of
//   that identifier announced, starting with that first frame's bytes; the
//   queue holds no more than its bound and Collect counts what it queued;
//   an indication is an identifier that sent a first frame; log lines keep
//   to the library's longest.
// - answers of several ECUs, which the simulated logger turns into frame
//   lines (padded, interleaved or not, after "SEARCHING..." or not): each
//   answer comes back as one message of exactly its bytes, and no transfer
//   is left waiting.
#include "passthru/MessageText.h"
#include "passthru/ReplyCollector.h"
#include "platform/LogSink.h"
#include "tests/fuzz/FuzzSeeds.h"
#include "tools/logger-sim/ElmInterpreter.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace qalvo;

namespace {

constexpr uint8_t kSimulated = 0x80;
constexpr uint8_t kExtended = 0x01;
constexpr uint8_t kIndication = 0x02;
constexpr uint8_t kFilter = 0x04;     // text: drop messages from odd identifiers
constexpr uint8_t kInterleave = 0x04; // simulated: ECUs answer frame by frame in turn
constexpr uint8_t kSearching = 0x08;  // simulated: the logger searches first
constexpr uint8_t kReset = 0x20;      // text: a new channel between replies
const size_t kCapacities[4] = {RxQueue::kCapacity, 1, 3, RxQueue::kMonitorCapacity};

using Bytes = std::vector<uint8_t>;

class BoundedSink : public LogSink {
public:
    void Write(const std::string& text) override
    {
        FUZZ_CHECK(text.size() <= kMaxLogLine, "a log text is no longer than the library's longest line");
    }
};

uint32_t idOf(const PASSTHRU_MSG& msg)
{
    return uint32_t{msg.Data[0]} << 24 | uint32_t{msg.Data[1]} << 16 | uint32_t{msg.Data[2]} << 8 | msg.Data[3];
}

Bytes payloadOf(const PASSTHRU_MSG& msg)
{
    return Bytes(msg.Data + 4, msg.Data + msg.DataSize);
}

// What the reply lines offer, identifier by identifier: the data of single
// frames and the announced size and first bytes of first frames. Read
// leniently (a hex field of one or two digits is a byte), so that anything
// the collector takes is among it.
struct Offered {
    std::map<uint32_t, std::set<Bytes>> singles;
    std::map<uint32_t, std::set<std::pair<size_t, Bytes>>> firsts;
};

void addOffers(const std::string& reply, bool extended, Offered& offered)
{
    std::string line;
    auto close = [&] {
        std::vector<std::string> tokens;
        std::string token;
        for (char c : line + ' ') {
            if (std::isspace(static_cast<unsigned char>(c))) {
                if (!token.empty())
                    tokens.push_back(token);
                token.clear();
            } else {
                token += c;
            }
        }
        line.clear();
        const size_t idTokens = extended ? 4 : 1;
        std::vector<uint32_t> values;
        for (const std::string& t : tokens) {
            const size_t digits = values.size() < idTokens && !extended ? 3 : 2;
            if (t.size() > digits || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                break;
            values.push_back(static_cast<uint32_t>(std::stoul(t, nullptr, 16)));
        }
        if (values.size() <= idTokens)
            return;
        uint32_t id = 0;
        for (size_t i = 0; i < idTokens; ++i)
            id = extended ? (id << 8 | values[i]) : values[i];
        const Bytes frame(values.begin() + static_cast<long>(idTokens), values.end());
        const unsigned pci = frame[0];
        if (pci >> 4 == 0 && (pci & 0xF) >= 1 && frame.size() > (pci & 0xF))
            offered.singles[id].insert(Bytes(frame.begin() + 1, frame.begin() + 1 + (pci & 0xF)));
        if (pci >> 4 == 1 && frame.size() >= 8)
            offered.firsts[id].insert({(pci & 0xF) << 8 | frame[1], Bytes(frame.begin() + 2, frame.begin() + 8)});
    };
    for (char c : reply) {
        if (c == '\r')
            close();
        else
            line += c;
    }
    close();
}

void fuzzText(const uint8_t* data, size_t size)
{
    const uint8_t flags = data[0];
    const bool extended = flags & kExtended;
    CollectOptions options;
    options.rxStatus = extended ? CAN_29BIT_ID : 0;
    options.firstFrameIndication = flags & kIndication;
    if (flags & kFilter)
        options.accept = [](const PASSTHRU_MSG& msg) { return (msg.Data[3] & 1) == 0; };
    RxQueue queue;
    queue.Set_capacity(kCapacities[(flags >> 3) & 3]);
    ReplyCollector collector(extended);
    BoundedSink sink;
    std::string lastError;

    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Offered offered;
    size_t start = 0;
    for (size_t n = 0; start <= text.size(); ++n) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string reply = text.substr(start, end - start);
        start = end + 1;
        if ((flags & kReset) && n > 0) {
            collector.Reset();
            offered = Offered();
        }
        addOffers(reply, extended, offered);

        queue.Clear();
        const int queued = collector.Collect(reply, ISO15765, queue, &sink, &lastError, options);
        FUZZ_CHECK(queued >= 0 && static_cast<size_t>(queued) == queue.Count(), "Collect counts what it queued");
        FUZZ_CHECK(queue.Count() <= queue.Capacity(), "the queue keeps to its bound");
        FUZZ_CHECK(lastError.size() <= kMaxLogLine, "the error text keeps to the longest line");
        FUZZ_CHECK(collector.Pending_transfers() <= offered.firsts.size(), "a transfer waits only after a first frame");
        for (size_t i = 0; i < queue.Count(); ++i) {
            const PASSTHRU_MSG& msg = queue.At(i);
            FUZZ_CHECK(msg.DataSize >= 4 && msg.DataSize <= sizeof msg.Data, "a message holds its identifier");
            FUZZ_CHECK(msg.ProtocolID == ISO15765, "a message keeps the channel's protocol");
            FUZZ_CHECK((msg.RxStatus & options.rxStatus) == options.rxStatus, "a message carries the channel's status");
            FUZZ_CHECK(!options.accept || options.accept(msg), "the filter's refusals are not queued");
            const uint32_t id = idOf(msg);
            if (msg.RxStatus & ISO15765_FIRST_FRAME) {
                FUZZ_CHECK(options.firstFrameIndication && msg.DataSize == 4 && offered.firsts.count(id),
                           "an indication is the identifier of a first frame");
                continue;
            }
            const Bytes payload = payloadOf(msg);
            bool known = offered.singles.count(id) && offered.singles[id].count(payload);
            if (offered.firsts.count(id))
                for (const auto& [total, head] : offered.firsts[id])
                    known = known || (payload.size() == total && std::equal(head.begin(), head.end(), payload.begin()));
            FUZZ_CHECK(known, "a message is a single frame's data or as long as its first frame announced");
        }
    }
}

// The simulated logger's frame lines of each ECU's answer.
void fuzzSimulated(const uint8_t* data, size_t size)
{
    const uint8_t flags = data[0];
    const bool extended = flags & kExtended;
    size_t at = 2;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };

    sim::Vehicle vehicle;
    vehicle.protocol = extended ? 7 : 6;
    vehicle.padding = data[1];
    vehicle.interleave = flags & kInterleave;
    std::vector<std::pair<uint32_t, Bytes>> answers;
    for (int e = 0; e < 4 && at < size; ++e) {
        sim::Ecu ecu;
        ecu.canId = static_cast<uint16_t>(0x7E8 + e);
        ecu.address = static_cast<uint8_t>(0x10 + e);
        const size_t length = (size_t{next()} << 8 | next()) & 0xFFF;
        Bytes payload;
        for (size_t k = 0; k < length; ++k)
            payload.push_back(at < size ? next() : static_cast<uint8_t>(k));
        ecu.responses["0100"] = payload;  // an empty answer: the ECU keeps quiet
        if (!payload.empty())
            answers.push_back({extended ? 0x18DAF100u | ecu.address : ecu.canId, payload});
        vehicle.ecus.push_back(ecu);
    }
    sim::ElmInterpreter logger;
    logger.settings.echo = false;
    logger.settings.headers = true;
    logger.settings.autoFormat = false;
    if (!(flags & kSearching)) {
        logger.settings.protocol = vehicle.protocol;
        logger.settings.automatic = false;
    }
    const std::string reply = logger.command("020100", vehicle, sim::SessionMode::Text).output;

    CollectOptions options;
    options.rxStatus = extended ? CAN_29BIT_ID : 0;
    options.firstFrameIndication = flags & kIndication;
    RxQueue queue;
    queue.Set_capacity(RxQueue::kMonitorCapacity);
    ReplyCollector collector(extended);
    BoundedSink sink;
    collector.Collect(reply, ISO15765, queue, &sink, nullptr, options);

    std::vector<std::pair<uint32_t, Bytes>> got;
    size_t indications = 0;
    for (size_t i = 0; i < queue.Count(); ++i) {
        const PASSTHRU_MSG& msg = queue.At(i);
        if (msg.RxStatus & ISO15765_FIRST_FRAME)
            ++indications;
        else
            got.push_back({idOf(msg), payloadOf(msg)});
    }
    size_t multi = 0;
    for (const auto& answer : answers)
        multi += answer.second.size() > 7;
    std::sort(answers.begin(), answers.end());
    std::sort(got.begin(), got.end());
    FUZZ_CHECK(got == answers, "each ECU's answer comes back as one message of its bytes");
    FUZZ_CHECK(indications == (options.firstFrameIndication ? multi : 0), "one indication per first frame");
    FUZZ_CHECK(collector.Pending_transfers() == 0, "no transfer is left waiting");
}

} // namespace

std::vector<std::string> fuzzSeeds()
{
    const std::string nul(1, '\0');
    return {
        // Text: flags, then replies ended by NUL.
        std::string("\x00", 1) + "7E8 06 41 00 BE 3F A8 13\r7E9 06 41 00 98 18 80 11\r\r>",
        std::string("\x02", 1) + "7E8 10 14 49 02 01 31 44 34\r7E8 21 47 50 30 30 52 35 35\r" +
            "7E8 22 42 31 32 33 34 35\r\r>",
        std::string("\x03", 1) + "18 DA F1 10 10 0B 49 02 01 31 44 34\r18 DA F1 10 21 47 50 30 30 52 35 00\r>",
        std::string("\x01", 1) + "SEARCHING...\r18 DA F1 18 03 41 0D 32\rNO DATA\r>",
        std::string("\x24", 1) + "7E8 10 0A 01 02 03 04 05 06\r" + nul + "7E8 21 07 08 09 0A\r" + nul +
            "7E9 22 00\r7E9 03 7F 01 12\r",
        std::string("\x3A", 1) + "7E8 10 09 01 02 03 04 05 06\r7E9 10 09 01 02 03 04 05 06\r7E9 21 07 08 09\r"
                                  "7E8 21 07 08\r7E8 22 09\r" + nul + "7E8 10 08 01 02 03 04 05 06\r",
        // Simulated: flags, padding, then each ECU's answer length (2 bytes) and bytes.
        std::string("\x80\x00\x00\x04\x41\x0D\x32\x00", 8),
        std::string("\x86\xAA\x00\x14", 4) + "I\x02\x01" "1D4GP00R55B123456" + std::string("\x00\x03\x41\x0D\x32", 5),
        std::string("\x8B\x55\x00\x09\x49\x02\x01\x31\x44\x34\x47\x50\x30", 13) +
            std::string("\x00\x00\x00\x08\x01\x02\x03\x04\x05\x06\x07\x08", 12),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 2 && (data[0] & kSimulated))
        fuzzSimulated(data, size);
    else if (size >= 1 && !(data[0] & kSimulated))
        fuzzText(data, size);
    return 0;
}
