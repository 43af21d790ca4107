#include "livedata/RawCanMonitor.h"

#include "parameters/NumberText.h"

#include <cstdio>

namespace qalvo {

namespace {
// The rate is that of the frames of the bus's last two seconds.
constexpr uint64_t kRateWindowMs = 2000;
} // namespace

std::string hexText(const uint8_t* bytes, size_t count)
{
    std::string text;
    char cell[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
        if (i > 0)
            text += ' ';
        text += cell;
    }
    return text;
}

CanFrameText canFrameText(const uint8_t* frame, int length)
{
    CanFrameText out;
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    if (n == 0 || frame[0] < 0xE0 || frame[0] > 0xE9) {
        out.data = hexText(frame, n);
        return out;
    }
    const uint8_t command = frame[0];
    const bool extended = command & 1;
    const size_t timeBytes = n > 1 && (frame[1] & 0x80) ? 2 : 4;
    const size_t lengthAt = 1 + timeBytes;
    const size_t idAt = lengthAt + 1;
    const size_t idBytes = extended ? 4 : 2;
    auto at = [&](size_t i) -> unsigned { return i < n ? frame[i] : 0; };
    char id[32];
    if (extended)
        std::snprintf(id, sizeof id, "%02X 0x%02X%02X%02X%02X", command, at(idAt), at(idAt + 1), at(idAt + 2),
                      at(idAt + 3));
    else
        std::snprintf(id, sizeof id, "%02X 0x%01X%02X", command, at(idAt), at(idAt + 1));
    out.isCan = true;
    out.id = id;
    const size_t dataAt = idAt + idBytes;
    size_t count = at(lengthAt);
    if (dataAt >= n)
        count = 0;
    else if (dataAt + count > n)
        count = n - dataAt;  // a frame cut short shows what came
    out.data = hexText(frame + (dataAt < n ? dataAt : n), count);
    return out;
}

uint8_t colourComponent(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return 0;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return static_cast<uint8_t>(negative ? 0u - value : value);
}

void RawCanMonitor::restartRate(uint64_t nowMs)
{
    rateStart_ = nowMs;
    busTimes_.clear();
    busClockSet_ = false;
    polls_ = 0;
    dropped_ = 0;
}

void RawCanMonitor::countPoll(uint64_t)
{
    ++polls_;
}

uint64_t RawCanMonitor::busTimeOf(const uint8_t* frame, size_t n)
{
    // The 2-byte field counts 15 bits, the 4-byte one 31, of the same clock.
    const bool shortField = n > 1 && (frame[1] & 0x80);
    auto at = [&](size_t i) -> uint32_t { return i < n ? frame[i] : 0; };
    const uint32_t stamp = shortField ? ((at(1) & 0x7F) << 8) | at(2)
                                      : ((at(1) & 0x7F) << 24) | (at(2) << 16) | (at(3) << 8) | at(4);
    const uint64_t mask = shortField ? 0x7FFF : 0x7FFFFFFF;
    if (!busClockSet_) {
        busClockSet_ = true;
        busClock_ = stamp;
        busStart_ = stamp;
        return busClock_;
    }
    const uint64_t ahead = (stamp - (busClock_ & mask)) & mask;
    if (ahead <= mask / 2) {
        busClock_ += ahead;
        return busClock_;
    }
    // A little behind the latest: frames of several identifiers come in
    // bursts, not strictly in time order.
    const uint64_t behind = (mask + 1) - ahead;
    if (behind <= kRateWindowMs && behind <= busClock_)
        return busClock_ - behind;
    // Far behind: the logger's clock started again (a new stream).
    busTimes_.clear();
    busClock_ = stamp;
    busStart_ = stamp;
    return busClock_;
}

std::string RawCanMonitor::rateText(uint64_t nowMs) const
{
    // The frames of the window's bus time; until the bus has run that long,
    // over the span between the first frame and the last; with one frame
    // (or none of it), since the start by the process clock (no time at
    // all: one millisecond).
    float rate = 0.0f;
    const size_t n = busTimes_.size();
    const uint64_t first = n ? busTimes_.front() : 0;
    if (n >= 2 && busClock_ >= busStart_ + kRateWindowMs) {
        rate = static_cast<float>(n) / (static_cast<float>(kRateWindowMs) / 1000.0f);
    } else if (n >= 2 && busClock_ > first) {
        rate = static_cast<float>(n - 1) / (static_cast<float>(busClock_ - first) / 1000.0f);
    } else {
        const uint64_t elapsed = nowMs > rateStart_ ? nowMs - rateStart_ : 0;
        rate = static_cast<float>(n) / (static_cast<float>(elapsed > 0 ? elapsed : 1) / 1000.0f);
    }
    std::string text = formatFixed(static_cast<double>(rate), 2) + " Hz";
    if (dropped_ > 0)
        text += ", " + std::to_string(dropped_) + " dropped";
    return text;
}

void RawCanMonitor::setState(size_t row, CanRowState state)
{
    if (row < rows_.size())
        rows_[row].state = state;
}

RawCanMonitor::Update RawCanMonitor::processFrame(const uint8_t* frame, int length, bool colorData, bool logging,
                                                  uint64_t nowMs, int64_t logMs)
{
    Update u;
    const CanFrameText t = canFrameText(frame, length);
    if (!t.isCan) {
        u.trace = "NonCan Line in CanPanel: " + t.data + "\n";
        return u;
    }
    u.isCan = true;
    u.id = t.id;

    // Rows stay sorted by their identifier text.
    size_t pos = 0;
    while (pos < rows_.size() && rows_[pos].id < t.id)
        ++pos;
    if (pos == rows_.size() || rows_[pos].id != t.id) {
        rows_.insert(rows_.begin() + static_cast<long>(pos), CanRow{t.id, t.data, CanRowState::Logged});
        canIds_.push_back(t.id);
        canData_.push_back(t.data);
        u.insertedRow = static_cast<int>(pos);
    }

    bool changed = false;
    for (size_t i = 0; i < canIds_.size(); ++i) {
        if (canIds_[i] == t.id) {
            changed = canData_[i] != t.data;
            canData_[i] = t.data;
            break;
        }
    }

    CanRow& row = rows_[pos];
    u.row = static_cast<int>(pos);
    if (row.state != CanRowState::Disabled) {
        if (row.state == CanRowState::Logged && changed && colorData)
            row.state = CanRowState::Changed;
        row.data = t.data;
        u.rowChanged = true;
        if (logging)
            u.logLine = std::to_string(logMs) + "," + t.id + "," + t.data + "\r";
    }
    u.status = "0x" + t.id + " - " + t.data;

    busTimes_.push_back(busTimeOf(frame, static_cast<size_t>(length)));
    while (busTimes_.size() > 1 && busTimes_.front() + kRateWindowMs <= busClock_)
        busTimes_.pop_front();
    u.rate = rateText(nowMs);
    return u;
}

} // namespace qalvo
