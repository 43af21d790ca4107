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
        int insertedRow = -1;  // a new row at this position
        int row = -1;          // the row of the identifier
        bool rowChanged = false;  // its data or state are to be shown anew
        std::string status;    // status field 0 ("0x" + identifier + " - " + data)
        std::string rate;      // status field 2 ("%0.2f Hz")
        std::string logLine;   // the live log's line, when logging and the row is not grey
        std::string trace;     // the trace line of a frame that is no CAN frame
    };

    // `nowMs`: the process clock; `logMs`: the live log's time, milliseconds
    // since it started.
    Update processFrame(const uint8_t* frame, int length, bool colorData, bool logging, uint64_t nowMs,
                        int64_t logMs);
    void restartRate(uint64_t nowMs);
    // A polled value counts toward the rate like a frame.
    void countPoll(uint64_t nowMs);

    const std::vector<CanRow>& rows() const { return rows_; }
    void setState(size_t row, CanRowState state);
    const std::vector<std::string>& canIds() const { return canIds_; }
    const std::vector<std::string>& canData() const { return canData_; }
    // The frames the rate is measured over: those of its recent window.
    uint32_t frameCount() const { return static_cast<uint32_t>(arrivals_.size()); }
    uint64_t rateStart() const { return rateStart_; }

private:
    void arrive(uint64_t nowMs);
    std::string rateText(uint64_t nowMs) const;

    std::vector<CanRow> rows_;
    std::vector<std::string> canIds_;   // first-seen order
    std::vector<std::string> canData_;
    std::deque<uint64_t> arrivals_;  // the process clock at each frame of the window
    uint64_t rateStart_ = 0;
};

} // namespace qalvo
