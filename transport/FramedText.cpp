#include "transport/FramedText.h"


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

} // namespace

void FramedText::push(uint8_t b)
{
    take(b);
}

void FramedText::take(uint8_t first)
{
    // Bytes still to be read: a broken frame gives its bytes back here, so
    // that a long one never deepens the stack.
    std::string input(1, static_cast<char>(first));
    for (size_t i = 0; i < input.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(input[i]);
        if (!inFrame_) {
            if (beginsFrame(b)) {
                parser_.start(b);
                frame_.assign(1, static_cast<char>(b));
                inFrame_ = true;
            } else {
                text_.push_back(b);
            }
            continue;
        }
        frame_.push_back(static_cast<char>(b));
        const LoggerFrameParser::Step step = parser_.next(b);
        if (step == LoggerFrameParser::Step::More && frame_.size() < kLongestFrame)
            continue;
        inFrame_ = false;
        if (step == LoggerFrameParser::Step::Complete && parser_.checkOk()) {
            ++framesTaken_;
            frame_.clear();
            continue;
        }
        // No frame after all: what followed its first byte is read again.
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
        frame_.clear();
        for (char c : rest)
            take(static_cast<uint8_t>(c));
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
    if (framesTaken_ == 0)
        return std::string();
    const std::string trace = "<" + std::to_string(framesTaken_) + (framesTaken_ == 1 ? " frame>" : " frames>");
    framesTaken_ = 0;
    return trace;
}

void FramedText::dropText()
{
    text_.clear();
}

} // namespace qalvo
