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
    // The first staged text line goes on in the view's last line.
    const size_t lead = RawLines.empty() ? 0 : RawLines.back().size();
    if (hexDisplay_)
        AppendHexLines(HexState, DisplayLines, chunk, Layout(), nulMarks_);
    else if (AppendTextLines(DisplayLines, chunk, lead) > 0)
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
                rawPush(DisplayLines[k]);
            else if (!hexDisplay_)
                rawAppendToLast(DisplayLines[k]);
            else if (dumpLineInView_ || RawLines.back().empty())
                rawReplaceLast(DisplayLines[k]);
            else
                rawPush(DisplayLines[k]);  // a dump after text keeps the text's last line
            rawTrim();
        }
    } else {
        rawReplaceAll(DisplayLines);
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
    rawPush(std::string());
    rawTrim();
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

void ReceiveDisplay::rawPush(const std::string& line)
{
    const std::string added = RawLines.empty() ? line : "\n" + line;
    RawLines.push_back(line);
    change_.Appended += added;
}

void ReceiveDisplay::rawAppendToLast(const std::string& text)
{
    RawLines.back() += text;
    change_.Appended += text;
}

void ReceiveDisplay::removeTail(size_t count)
{
    if (count <= change_.Appended.size()) {
        change_.Appended.resize(change_.Appended.size() - count);
        return;
    }
    change_.TailRemoved += count - change_.Appended.size();
    change_.Appended.clear();
    if (change_.FrontRemoved + change_.TailRemoved > change_.LengthBefore)
        change_.Reset = true;
}

void ReceiveDisplay::rawReplaceLast(const std::string& line)
{
    removeTail(RawLines.back().size());
    RawLines.back() = line;
    change_.Appended += line;
}

void ReceiveDisplay::rawTrim()
{
    while (RawLines.size() > kMaxDisplayLines) {
        const size_t count = RawLines.front().size() + 1;
        RawLines.pop_front();
        // Only what the view had before can go from its front; anything more
        // and the view is better shown anew.
        change_.FrontRemoved += count;
        if (change_.FrontRemoved + change_.TailRemoved > change_.LengthBefore)
            change_.Reset = true;
    }
}

void ReceiveDisplay::rawReplaceAll(const LineList& lines)
{
    RawLines = lines;
    change_.Reset = true;
}

RawViewChange ReceiveDisplay::TakeViewChange()
{
    size_t length = RawLines.empty() ? 0 : RawLines.size() - 1;
    for (const std::string& l : RawLines)
        length += l.size();
    RawViewChange taken = std::move(change_);
    taken.LengthAfter = length;
    if (taken.Reset) {
        taken.FrontRemoved = taken.TailRemoved = 0;
        taken.Appended.clear();
    }
    change_ = RawViewChange();
    change_.LengthBefore = length;
    return taken;
}

} // namespace qalvo
