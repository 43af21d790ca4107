#pragma once
// The live scan tool's connection to the vehicle through the logger's
// ELM-style adapter. It owns what it knows of the adapter's state: before its
// first request it puts the adapter into the state its reply reader expects
// (defaults, echo and line feeds off, blanks between bytes, headers off),
// whatever an earlier program left; it switches headers on itself and keeps
// the protocol the adapter reports. Requests go out as lines of hexadecimal
// digits, replies come back up to the prompt, blocking (Reset, trouble codes)
// or read as they arrive (the poller). The reading of replies into one data
// text per ECU is EcuReplies' work.
#include "livedata/EcuReplies.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

class AdapterLink;

// A support bitmap: PID (or test id) n is bit 31 - ((n - 1) mod 32) of word
// ((n - 1) / 32) mod 8.
using SupportWords = std::array<uint32_t, 8>;

// Room for one reply, as the logger's longest answers need.
constexpr size_t kVehicleReplyCapacity = 4128;
// Adapters answer their own commands within a second (some take half of it).
constexpr uint32_t kAdapterCommandMs = 1000;
// Silence that ends a request's reply.
constexpr uint32_t kRequestMs = 1000;
// While the adapter may still be looking for the vehicle's protocol, the
// first request's answer can follow "SEARCHING..." by seconds.
constexpr uint32_t kSearchRequestMs = 10000;

class VehicleRequests {
public:
    explicit VehicleRequests(AdapterLink& link) : link_(link) {}

    // "0100\r" for 0x0100, "03\r" for 3, "220123\r" for 0x220123.
    static std::string requestLine(uint32_t number);

    // Puts the adapter into the state the reply reader expects. Also done
    // before the first request.
    void prepareAdapter();
    // Reply headers on ("ath1") or off ("ATH0").
    void setHeaders(bool on);
    // Asks the adapter for its protocol ("ATDPN"); the number, or 0 when the
    // reply names none (then `reply` holds what came).
    int queryProtocol(std::string& reply);
    // The protocol's name as "ATDP" reports it.
    std::string queryProtocolText();

    // Sends the request and returns the reply text up to the prompt.
    std::string FormatRequest(uint32_t number);
    // Sends any command line ("ATDPN\r") and returns its reply the same way.
    std::string Command(const std::string& line, uint32_t timeoutMs = kAdapterCommandMs);

    // One data text per ECU in first-seen order; "0" for an ECU without data.
    std::vector<std::string> processdataarray(std::vector<std::string> lines) const;
    // The data text of one ECU's lines (one entry).
    std::vector<std::string> CheckDataLengths(std::vector<std::string> lines) const;
    // The support mask of a request (0x0100 + 0x20 k, 0x0600 + 0x20 k): the
    // masks of every ECU ORed; 0 when any reply does not answer it. An
    // answer that could not be read adds nothing; its line is appended to
    // `unreadable`.
    uint32_t QuerySupportBits(uint32_t number, std::vector<std::string>* unreadable = nullptr);

    // A request's answers, one per ECU: send, split, group.
    std::vector<EcuMessage> requestEcuMessages(uint32_t number);
    std::vector<std::string> requestEcuTexts(uint32_t number);
    // The answers in a reply text, read as the adapter now shapes them.
    std::vector<EcuMessage> messagesOf(const std::string& reply) const;
    static std::vector<std::string> textsOf(const std::vector<EcuMessage>& messages);

    // A request that does not wait: startRequest sends it; takeReply then
    // hands over the reply once its prompt came, or once the adapter has been
    // silent for the request's time-out, and returns false until then.
    void startRequest(uint32_t number, uint64_t nowMs);
    bool takeReply(uint64_t nowMs, std::string& reply);
    bool replyPending() const { return pending_; }
    // Waits for the reply in flight and drops it, so that the next command's
    // reply is its own.
    void finishPending();

    // The logger is gone (unplugged): every request ends at once unanswered.
    bool linkLost() const;

    int protocolNumber() const { return protocolNumber_; }
    bool headersOn() const { return headers_; }
    ReplyFormat format() const { return {protocolNumber_, headers_}; }
    std::string nameOf(int64_t ecu) const { return ecuName(ecu, protocolNumber_); }

private:
    void ensurePrepared();
    uint32_t requestTimeout() const;
    void send(const std::string& line);
    // What of the reply is the answer: the echo before it goes; the
    // searching note is left to replyLines.
    std::string answerOf(std::string reply, const std::string& line);
    void noteReply(const std::string& answer);

    AdapterLink& link_;
    bool prepared_ = false;
    bool headers_ = false;
    int protocolNumber_ = 0;
    // The adapter may have to search for the protocol before it answers.
    bool searching_ = true;

    bool pending_ = false;
    std::string pendingLine_;
    std::string pendingReply_;
    uint64_t lastByteMs_ = 0;
    uint32_t pendingTimeoutMs_ = 0;
};

// The protocol number of an ATDPN reply ("6", "A6"); 0 when it names none.
int protocolNumberOf(const std::string& reply);
bool isPidSupported(const SupportWords& support, int pid);
int hexDigitValue(char c);

} // namespace qalvo
