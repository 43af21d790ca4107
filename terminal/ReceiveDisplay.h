#pragma once
// What the terminal received: the capture buffer filled character by
// character, the 100 ms tick that formats it into the raw-data view's lines
// (text or hexadecimal dump, held back while the rate changes sharply), the
// packet and byte counters and the captured copy of the view.
#include "terminal/DisplayFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

constexpr int32_t kRxBufferSize = 1000000;
constexpr size_t kDisplayChunk = 1024;

// How the raw-data view's text (its lines joined by LF) changed since the
// view last took it: so many characters off its front, then so many off its
// end, then the appended text; or the whole view anew. A view that is only
// appended to and trimmed stays cheap however fast the data comes.
struct RawViewChange {
    bool Reset = false;
    size_t FrontRemoved = 0;
    size_t TailRemoved = 0;
    std::string Appended;
    // The text's length before and after the change.
    size_t LengthBefore = 0;
    size_t LengthAfter = 0;
};

class ReceiveDisplay {
public:
    ReceiveDisplay();

    // One character the terminal put on its screen.
    void ComTerminal1Char(char c);
    // One string the port read.
    void CountPackets(const std::string& received);
    // Resets the counters.
    void SpeedButton1Click();
    // The 100 ms tick. True when the raw-data view changed.
    bool ProcessBufferTimerTimer();

    // Lines staged in the old display go into the view first; true when
    // the view changed.
    bool HexToolButtonClick(bool down);
    void HexFormatComboChange(int item);
    void HexDisplayLengthComboChange(int item);
    void NewLineToolButtonClick();
    void CaptureDataBtnClick();
    // The dump of a selection for the hex view (every character as it is).
    LineList ToHexLines(const std::string& selection) const;
    // What changed in RawLines since the last call.
    RawViewChange TakeViewChange();

    bool HexDisplay() const { return hexDisplay_; }
    int HexFormat() const { return hexFormat_; }
    int HexDisplayLength() const { return hexDisplayLength_; }
    HexLayout Layout() const { return HexLayout::FromCombos(hexFormat_, hexDisplayLength_); }

    // Label texts of the status bar.
    std::string RxCountText() const { return std::to_string(PacketCount); }
    std::string RxSizeText() const { return std::to_string(lastSize_); }
    std::string RxBytesText() const { return std::to_string(TotalBytes); }

    int32_t DisplayUpdateChunk = 1024;
    uint32_t PacketCount = 0;
    uint32_t TotalBytes = 0;
    int32_t RxLength = 0;
    int32_t PrevRxLength = 0;
    bool PendingDisplay = false;
    LineList DisplayLines;
    ShowAsHexControlStruct HexState;
    // The raw-data view and the captured-data page, one entry per line.
    LineList RawLines;
    LineList CapturedLines;

private:
    void formatChunk(const std::string& chunk);
    void showStaged();
    // RawLines changes, each noted in change_.
    void rawPush(const std::string& line);
    void rawAppendToLast(const std::string& text);
    void rawReplaceLast(const std::string& line);
    void rawTrim();
    void rawReplaceAll(const LineList& lines);
    void removeTail(size_t count);

    std::vector<char> rxBuffer_;
    char nulMarks_[kDisplayChunk];
    bool hexDisplay_ = false;
    // The first staged line is the dump line that the view's last line shows.
    bool dumpLineInView_ = false;
    // The staged text lost its first lines, the one the view's last line
    // goes on in among them.
    bool stagedFrontDropped_ = false;
    int hexFormat_ = 0;
    int hexDisplayLength_ = 0;
    size_t lastSize_ = 0;
    RawViewChange change_;
};

} // namespace qalvo
