#pragma once
// The raw CAN monitor: one row per CAN identifier (the command byte keeps
// buses and identifier sizes apart), sorted by the identifier's text, with
// the latest data, a state that the view shows as a colour, and the frame
// rate.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qalvo {

enum class CanRowState {
    Logged,    // white: updated and logged
    Disabled,  // grey: neither updated nor logged
    Changed,   // data changed while "Color Data" was ticked
};

struct CanRow {
    std::string id;
    std::string data;
    CanRowState state = CanRowState::Logged;
};

// The texts of one frame as get_Message delivers it (no check byte).
struct CanFrameText {
    bool isCan = false;  // command byte 0xE0 to 0xE9
    std::string id;      // "E0 0x7E8", "E1 0x18FEF100"
    std::string data;    // "AA BB CC"
};
CanFrameText canFrameText(const uint8_t* frame, int length);
// Bytes as "%02X" separated by single spaces.
std::string hexText(const uint8_t* bytes, size_t count);
// A colour field of "Update Color": a decimal number with an optional sign,
// cut to its low byte; any other text 0.
uint8_t colourComponent(const std::string& text);

class RawCanMonitor {
public:
    // What one frame did.
    struct Update {
        bool isCan = false;
        int insertedRow = -1;  // a new row at this position (at the time of this frame)
        std::string id;        // the identifier text
        int row = -1;          // the row of the identifier
        bool rowChanged = false;  // its data or state are to be shown anew
        std::string status;    // status field 0 ("0x" + identifier + " - " + data)
        std::string rate;      // status field 2 ("%0.2f Hz")
        std::string logLine;   // the live log's line, when logging and the row is not grey
        std::string trace;     // the trace line of a frame that is no CAN frame
    };

    // `nowMs`: the process clock; `logMs`: the live log's time, milliseconds
    // since it started. The rate is the bus's: from the frames' own time
    // fields (the logger's clock in milliseconds; the 2-byte field holds its
    // low 15 bits), not from when this program got round to reading them.
    Update processFrame(const uint8_t* frame, int length, bool colorData, bool logging, uint64_t nowMs,
                        int64_t logMs);
    void restartRate(uint64_t nowMs);
    // A polled value counts toward the frame count.
    void countPoll(uint64_t nowMs);
    // Frames the reader dropped (broken layout or check): counted and shown
    // beside the rate.
    void addDropped(size_t count) { dropped_ += count; }
    size_t dropped() const { return dropped_; }
    // Status field 2: "%0.2f Hz", and ", N dropped" once frames were dropped.
    std::string rateText(uint64_t nowMs) const;

    const std::vector<CanRow>& rows() const { return rows_; }
    void setState(size_t row, CanRowState state);
    const std::vector<std::string>& canIds() const { return canIds_; }
    const std::vector<std::string>& canData() const { return canData_; }
    // The frames the rate is measured over (those of its recent window) and
    // the polls since the rate clock's start.
    uint32_t frameCount() const { return static_cast<uint32_t>(busTimes_.size() + polls_); }
    uint64_t rateStart() const { return rateStart_; }

private:
    // The frame's time on the bus's clock, its time field unwrapped.
    uint64_t busTimeOf(const uint8_t* frame, size_t n);

    std::vector<CanRow> rows_;
    std::vector<std::string> canIds_;   // first-seen order
    std::vector<std::string> canData_;
    std::deque<uint64_t> busTimes_;  // the bus time of each frame of the window, in arrival order
    uint64_t busClock_ = 0;          // the latest bus time seen
    uint64_t busStart_ = 0;          // the bus time of the first frame since the rate's start
    bool busClockSet_ = false;
    size_t polls_ = 0;
    size_t dropped_ = 0;
    uint64_t rateStart_ = 0;
};

} // namespace qalvo
