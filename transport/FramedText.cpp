#include "transport/FramedText.h"

#include <algorithm>

namespace qalvo {

namespace {

// NUL is a command byte too, but adapters pad their text with it; the line
// readers drop it as text.
bool beginsFrame(uint8_t b)
{
    return b != 0x00 && LoggerFrameParser::isCommand(b);
}

// The stream sends CAN frames of at most 19 bytes between text; a longer
// frame is read whole up to this size, beyond it the bytes are taken for
// what broke the layout (each broken frame is read again, so the size also
// bounds that work).
constexpr size_t kLongestFrame = 512;

// A 0xFF frame announces its length in two bytes: one that would make it
// longer than the reader takes is no frame, and that is known at the first
// of them (text there announces thousands of bytes), not 512 bytes later.
bool announcesTooMuch(const std::string& frame)
{
    if (frame.size() < 2 || static_cast<uint8_t>(frame[0]) != 0xFF)
        return false;
    const size_t lengthAt = 1 + ((static_cast<uint8_t>(frame[1]) & 0x80) ? 2 : 4);
    if (frame.size() != lengthAt + 1)
        return false;
    const size_t identifier = static_cast<size_t>(LoggerFrameParser::identifierLength(0xFF));
    const size_t least = lengthAt + 2 + identifier + size_t{static_cast<uint8_t>(frame[lengthAt])} * 256 + 1;
    return least > kLongestFrame;
}

} // namespace

void FramedText::push(uint8_t b)
{
    take(std::string(1, static_cast<char>(b)), 0);
}

void FramedText::take(std::string input, size_t damaged)
{
    // `input`: bytes still to be read; a broken frame gives its bytes back
    // here, so that a long one never deepens the stack. Its first `damaged`
    // bytes come from a damaged frame: frames among them still go, but none
    // of them is text.
    for (size_t i = 0; i < input.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(input[i]);
        const bool fromDamaged = i < damaged;
        if (!inFrame_) {
            // Among a damaged frame's bytes only another CAN frame of the
            // stream may hide.
            if (beginsFrame(b) && (!fromDamaged || LoggerFrameParser::isCanCommand(b))) {
                parser_.start(b);
                frame_.assign(1, static_cast<char>(b));
                frameDamaged_ = fromDamaged ? 1 : 0;
                inFrame_ = true;
            } else if (!fromDamaged) {
                text_.push_back(b);
            }
            continue;
        }
        frame_.push_back(static_cast<char>(b));
        if (fromDamaged)
            ++frameDamaged_;
        const LoggerFrameParser::Step step = parser_.next(b);
        if (step == LoggerFrameParser::Step::More && frame_.size() < kLongestFrame && !announcesTooMuch(frame_))
            continue;
        inFrame_ = false;
        const bool complete = step == LoggerFrameParser::Step::Complete;
        if (complete && parser_.checkOk()) {
            ++framesTaken_;
            frame_.clear();
            continue;
        }
        // A CAN frame whose layout held to its end (text cannot: its length
        // byte would be above 8) but whose check failed: a byte of it changed
        // on its way. Its bytes are read again for a frame that may hide in
        // them (a lone command byte in front of one), but none is text.
        const bool damagedFrame =
            complete && frameDamaged_ == 0 && LoggerFrameParser::isCanCommand(parser_.command());
        if (damagedFrame)
            ++damagedTaken_;
        // No frame after all: what followed its first byte is read again.
        const size_t after = damaged > i + 1 ? damaged - (i + 1) : 0;
        damaged = (damagedFrame ? frame_.size() : std::max<size_t>(frameDamaged_, 1)) - 1 + after;
        input.replace(0, i + 1, frame_.substr(1));
        frame_.clear();
        i = static_cast<size_t>(-1);
    }
}

void FramedText::silence()
{
    while (inFrame_) {
        inFrame_ = false;
        const std::string rest = frame_.substr(1);
        const size_t damaged = frameDamaged_ > 0 ? frameDamaged_ - 1 : 0;
        frame_.clear();
        take(rest, damaged);
    }
}

bool FramedText::pop(uint8_t& b)
{
    if (text_.empty())
        return false;
    b = text_.front();
    text_.pop_front();
    return true;
}

std::string FramedText::takeFrameTrace()
{
    if (framesTaken_ == 0 && damagedTaken_ == 0)
        return std::string();
    std::string trace = "<" + std::to_string(framesTaken_) + (framesTaken_ == 1 ? " frame" : " frames");
    if (damagedTaken_ > 0)
        trace += ", " + std::to_string(damagedTaken_) + " damaged";
    framesTaken_ = 0;
    damagedTaken_ = 0;
    return trace + ">";
}

void FramedText::dropText()
{
    text_.clear();
}

} // namespace qalvo
