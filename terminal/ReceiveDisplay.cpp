#include "terminal/ReceiveDisplay.h"

#include <algorithm>
#include <cstdlib>

namespace qalvo {

ReceiveDisplay::ReceiveDisplay() : rxBuffer_(kRxBufferSize)
{
    std::fill(std::begin(nulMarks_), std::end(nulMarks_), ' ');
}

void ReceiveDisplay::ComTerminal1Char(char c)
{
    if (RxLength < kRxBufferSize)
        rxBuffer_[static_cast<size_t>(RxLength++)] = c;
}

void ReceiveDisplay::CountPackets(const std::string& received)
{
    ++PacketCount;
    lastSize_ = received.size();
    TotalBytes += static_cast<uint32_t>(received.size());
}

void ReceiveDisplay::SpeedButton1Click()
{
    PacketCount = 0;
    TotalBytes = 0;
    lastSize_ = 0;
}

void ReceiveDisplay::formatChunk(const std::string& chunk)
{
    if (hexDisplay_)
        AppendHexLines(HexState, DisplayLines, chunk, Layout(), nulMarks_);
    else if (AppendTextLines(DisplayLines, chunk) > 0)
        stagedFrontDropped_ = true;
}

bool ReceiveDisplay::ProcessBufferTimerTimer()
{
    if (RxLength > 0) {
        std::string chunk;
        chunk.reserve(kDisplayChunk);
        size_t k = 0;
        for (int32_t n = 0; n < RxLength; ++n) {
            const char c = rxBuffer_[static_cast<size_t>(n)];
            PendingDisplay = true;
            if (chunk.size() >= kDisplayChunk) {
                formatChunk(chunk);
                chunk.clear();
                k = 0;
            }
            if (c != 0) {
                chunk += c;
                nulMarks_[k++] = ' ';
            } else if (hexDisplay_) {
                chunk += '0';
                nulMarks_[k++] = '0';
            }
        }
        if (!chunk.empty())
            formatChunk(chunk);
    }
    const bool throttled = std::abs(static_cast<long>(PrevRxLength) - RxLength) > DisplayUpdateChunk;
    bool changed = false;
    if (PendingDisplay && !DisplayLines.empty() && !throttled) {
        showStaged();
        changed = true;
    }
    PrevRxLength = RxLength;
    RxLength = 0;
    return changed;
}

void ReceiveDisplay::showStaged()
{
    // Staged lines that fill the view alone replace it, unless the first
    // of them goes on in the view's last line.
    if (DisplayLines.size() < kMaxDisplayLines || (!hexDisplay_ && !stagedFrontDropped_)) {
        for (size_t k = 0; k < DisplayLines.size(); ++k) {
            if (k > 0 || RawLines.empty())
                RawLines.push_back(DisplayLines[k]);
            else if (!hexDisplay_)
                RawLines.back() += DisplayLines[k];
            else if (dumpLineInView_ || RawLines.back().empty())
                RawLines.back() = DisplayLines[k];
            else
                RawLines.push_back(DisplayLines[k]);  // a dump after text keeps the text's last line
            while (RawLines.size() > kMaxDisplayLines)
                RawLines.pop_front();
        }
    } else {
        RawLines = DisplayLines;
    }
    stagedFrontDropped_ = false;
    if (hexDisplay_) {
        DisplayLines.erase(DisplayLines.begin(), DisplayLines.end() - 1);
        PendingDisplay = false;
        dumpLineInView_ = true;
    } else {
        DisplayLines.clear();
    }
}

bool ReceiveDisplay::HexToolButtonClick(bool down)
{
    bool changed = false;
    if (down != hexDisplay_) {
        // What the old display staged is shown in its own form.
        if (PendingDisplay && !DisplayLines.empty()) {
            showStaged();
            changed = true;
        }
        // The dump line kept for the next chunk is already in the view; text
        // appended to it would show that line twice.
        DisplayLines.clear();
        dumpLineInView_ = false;
        stagedFrontDropped_ = false;
    }
    hexDisplay_ = down;
    HexState.column = -1;
    return changed;
}

void ReceiveDisplay::HexFormatComboChange(int item)
{
    hexFormat_ = item;
    HexState.column = -1;
}

void ReceiveDisplay::HexDisplayLengthComboChange(int item)
{
    hexDisplayLength_ = item;
    HexState.column = -1;
}

void ReceiveDisplay::NewLineToolButtonClick()
{
    RawLines.emplace_back();
    while (RawLines.size() > kMaxDisplayLines)
        RawLines.pop_front();
    DisplayLines.clear();
    dumpLineInView_ = false;
    stagedFrontDropped_ = false;
}

void ReceiveDisplay::CaptureDataBtnClick()
{
    CapturedLines = RawLines;
}

LineList ReceiveDisplay::ToHexLines(const std::string& selection) const
{
    LineList lines;
    ShowAsHexControlStruct fresh;
    AppendHexLines(fresh, lines, selection, Layout());
    return lines;
}

} // namespace qalvo
