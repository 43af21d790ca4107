#include "livedata/VehicleRequests.h"

#include "livedata/AdapterLink.h"
#include "livedata/LiveDebugScope.h"
#include "parameters/NumberText.h"
#include "platform/HexDigit.h"

#include <cstdio>

namespace qalvo {

namespace {

bool endsWithPrompt(const std::string& reply)
{
    return !reply.empty() && reply.back() == '>';
}

} // namespace

int protocolNumberOf(const std::string& reply)
{
    int64_t value = 0;
    if (scanDecimal(reply, value) && value != 0)
        return static_cast<int>(value);
    value = 0;
    if (reply.size() > 1 && scanDecimal(reply.substr(1), value))
        return static_cast<int>(value);
    return 0;
}

int hexDigitValue(char c)
{
    return hexDigitOrZero(c);
}

bool isPidSupported(const SupportWords& support, int pid)
{
    if (pid < 1)
        return false;
    const int bit = 31 - ((pid - 1) % 32);
    return (support[static_cast<size_t>(((pid - 1) / 32) % 8)] >> bit) & 1u;
}

std::string VehicleRequests::requestLine(uint32_t number)
{
    char line[16];
    if (number < 0x100)
        std::snprintf(line, sizeof line, "%02X\r", number);
    else if (number < 0x10000)
        std::snprintf(line, sizeof line, "%04X\r", number);
    else
        std::snprintf(line, sizeof line, "%06X\r", number);
    return line;
}

bool VehicleRequests::linkLost() const
{
    return link_.Lost();
}

void VehicleRequests::prepareAdapter()
{
    finishPending();
    prepared_ = true;
    // Defaults first: automatic formatting, the default header and an
    // automatic protocol, which another program (the pass-through library)
    // may have changed. Then what the reader needs, whatever was left on.
    for (const char* line : {"ATD\r", "ATE0\r", "ATL0\r", "ATS1\r", "ATH0\r"})
        Command(line);
    headers_ = false;
    protocolNumber_ = 0;
    searching_ = true;
}

void VehicleRequests::ensurePrepared()
{
    if (!prepared_)
        prepareAdapter();
}

void VehicleRequests::setHeaders(bool on)
{
    ensurePrepared();
    Command(on ? "ath1\r" : "ATH0\r");
    headers_ = on;
}

int VehicleRequests::queryProtocol(std::string& reply)
{
    ensurePrepared();
    reply = Command("ATDPN\r");
    const std::vector<std::string> lines = replyLines(reply);
    protocolNumber_ = lines.empty() ? 0 : protocolNumberOf(lines.front());
    if (protocolNumber_ < 0)
        protocolNumber_ = 0;
    return protocolNumber_;
}

std::string VehicleRequests::queryProtocolText()
{
    ensurePrepared();
    const std::string reply = Command("ATDP\r");
    return reply.substr(0, reply.find('\r'));
}

uint32_t VehicleRequests::requestTimeout() const
{
    return searching_ ? kSearchRequestMs : kRequestMs;
}

std::string VehicleRequests::FormatRequest(uint32_t number)
{
    ensurePrepared();
    const std::string line = requestLine(number);
    const std::string reply = Command(line, requestTimeout());
    noteReply(reply);
    return reply;
}

void VehicleRequests::send(const std::string& line)
{
    finishPending();
    // Stream frames that piled up while nobody asked are no part of the reply.
    link_.Purge();
    link_.Put_line(line);
}

std::string VehicleRequests::Command(const std::string& line, uint32_t timeoutMs)
{
    send(line);
    // Stream frames never reach here: the connection takes them out.
    return answerOf(link_.Get_line(kVehicleReplyCapacity, timeoutMs), line);
}

std::string VehicleRequests::answerOf(std::string reply, const std::string& line)
{
    // The adapter's echo of the command, while echo is on, comes first.
    std::string echo = line;
    if (!echo.empty() && echo.back() == '\r')
        echo.pop_back();
    echo += '\r';
    if (echo.size() > 1 && reply.compare(0, echo.size(), echo) == 0)
        reply.erase(0, echo.size());
    return reply;
}

void VehicleRequests::noteReply(const std::string& answer)
{
    // Once a vehicle answered, the protocol is found and answers come quickly.
    for (const std::string& l : replyLines(answer))
        if (isDataLine(l))
            searching_ = false;
}

std::vector<std::string> VehicleRequests::processdataarray(std::vector<std::string> lines) const
{
    LiveDebugScope scope("LiveDataFrame::processdataarray", 4);
    const std::vector<EcuMessage> messages = ecuMessages(lines, format());
    scope.write("EcuVector created with size = " + std::to_string(messages.size()), 2);
    return textsOf(messages);
}

std::vector<std::string> VehicleRequests::CheckDataLengths(std::vector<std::string> lines) const
{
    if (!headers_) {
        const std::vector<EcuMessage> messages = ecuMessages(lines, format());
        return {messages.empty() ? std::string() : messages.front().text};
    }
    return {ecuData(lines, protocolNumber_)};
}

std::vector<EcuMessage> VehicleRequests::messagesOf(const std::string& reply) const
{
    LiveDebugScope scope("LiveDataFrame::processdataarray", 4);
    const std::vector<EcuMessage> messages = ecuMessages(replyLines(reply), format());
    scope.write("EcuVector created with size = " + std::to_string(messages.size()), 2);
    return messages;
}

std::vector<std::string> VehicleRequests::textsOf(const std::vector<EcuMessage>& messages)
{
    std::vector<std::string> texts;
    for (const EcuMessage& m : messages)
        texts.push_back(m.text);
    return texts;
}

std::vector<EcuMessage> VehicleRequests::requestEcuMessages(uint32_t number)
{
    return messagesOf(FormatRequest(number));
}

std::vector<std::string> VehicleRequests::requestEcuTexts(uint32_t number)
{
    return textsOf(requestEcuMessages(number));
}

uint32_t VehicleRequests::QuerySupportBits(uint32_t number, std::vector<std::string>* unreadable)
{
    uint32_t result = 0;
    bool first = true;
    for (const EcuMessage& m : requestEcuMessages(number)) {
        if (m.unreadable()) {
            if (unreadable)
                unreadable->push_back(m.damaged);
            continue;
        }
        std::vector<uint32_t> v = scanHexFields(m.text, std::vector<int>{2, 2, 8});
        if (v.size() < 3 || v[0] != ((number >> 8) & 0xFF) + 0x40 || v[1] != (number & 0xFF))
            return 0;
        if (first)
            result = v[2];
        else if ((number & 0x1F) == 0)
            result |= v[2];
        first = false;
    }
    return result;
}

void VehicleRequests::startRequest(uint32_t number, uint64_t nowMs)
{
    ensurePrepared();
    const std::string line = requestLine(number);
    send(line);
    pending_ = true;
    pendingLine_ = line;
    pendingReply_.clear();
    lastByteMs_ = nowMs;
    pendingTimeoutMs_ = requestTimeout();
}

bool VehicleRequests::takeReply(uint64_t nowMs, std::string& reply)
{
    if (!pending_)
        return false;
    const std::string bytes = link_.Read_available(kVehicleReplyCapacity - pendingReply_.size());
    if (!bytes.empty()) {
        pendingReply_ += bytes;
        lastByteMs_ = nowMs;
    }
    const bool complete = endsWithPrompt(pendingReply_) || pendingReply_.size() >= kVehicleReplyCapacity;
    if (!complete && nowMs - lastByteMs_ <= pendingTimeoutMs_)
        return false;
    pending_ = false;
    reply = answerOf(pendingReply_, pendingLine_);
    noteReply(reply);
    return true;
}

void VehicleRequests::finishPending()
{
    if (!pending_)
        return;
    // Bounded by the request's own time-out: the adapter ends every answer.
    std::string reply = link_.Get_line(kVehicleReplyCapacity - pendingReply_.size(), pendingTimeoutMs_);
    pendingReply_ += reply;
    pending_ = false;
    noteReply(answerOf(pendingReply_, pendingLine_));
}

} // namespace qalvo
