#include "transport/LoggerFrameParser.h"

namespace qalvo {

bool LoggerFrameParser::isCommand(uint8_t b)
{
    return b <= 0x03 || isCanCommand(b) || (b >= 0xF0 && b <= 0xF5) || b == 0xFA || b == 0xFB || b == 0xFF;
}

bool LoggerFrameParser::isCanCommand(uint8_t b)
{
    return b >= 0xE0 && b <= 0xE9;
}

int LoggerFrameParser::identifierLength(uint8_t command)
{
    if (command <= 0x02)
        return 0;
    if (command == 0x03)
        return 1;
    if (isCanCommand(command))
        return (command & 1) ? 4 : 2;
    if (command == 0xFF)
        return 4;
    return 3;  // 0xF0-0xF5, 0xFA, 0xFB
}

void LoggerFrameParser::start(uint8_t command)
{
    state_ = TimeFirst;
    command_ = command;
    sum_ = command;
    count_ = 1;
    left_ = 0;
    length_ = 0;
    extra_ = 0;
}

void LoggerFrameParser::afterHeader()
{
    if (length_ > 0) {
        left_ = length_;
        state_ = Data;
    } else if (extra_ > 0) {
        state_ = Extra;
    } else {
        state_ = Check;
    }
}

LoggerFrameParser::Step LoggerFrameParser::next(uint8_t b)
{
    ++count_;
    sum_ ^= b;
    switch (state_) {
    case TimeFirst:
        left_ = (b & 0x80) ? 1 : 3;
        state_ = TimeRest;
        break;
    case TimeRest:
        if (--left_ == 0)
            state_ = Length;
        break;
    case Length:
        length_ = b;
        if (command_ <= 0x02)
            state_ = SecondCount;
        else if (isCanCommand(command_) && length_ > 8)
            return Step::BadLength;
        else if (command_ == 0xFF)
            state_ = LengthLow;
        else
            state_ = IdFirst;
        break;
    case LengthLow:
        length_ = length_ * 256 + b;
        state_ = IdFirst;
        break;
    case IdFirst:
        left_ = static_cast<uint32_t>(identifierLength(command_) - 1);
        if (left_ > 0)
            state_ = IdRest;
        else
            afterHeader();
        break;
    case IdRest:
        if (--left_ == 0) {
            if (command_ == 0xFA || command_ == 0xFB)
                state_ = SecondCount;
            else
                afterHeader();
        }
        break;
    case SecondCount:
        extra_ = b;
        afterHeader();
        break;
    case Data:
        if (--left_ == 0)
            state_ = extra_ > 0 ? Extra : Check;
        break;
    case Extra:
        if (--extra_ == 0)
            state_ = Check;
        break;
    case Check:
        return Step::Complete;
    }
    return Step::More;
}

} // namespace qalvo
