#include "transport/SerialPortLink.h"

namespace qalvo {

SerialPortLink::~SerialPortLink()
{
    if (opened)
        serial.Close();
}

bool SerialPortLink::openPort(int readMode)
{
    openError = serial.Open(path, 0, 0, true);
    opened = serial.IsOpen();
    if (!opened)
        return false;
    openError = 0;
    serial.SetReadMode(readMode);
    serial.Purge();
    return true;
}

int32_t SerialPortLink::Put_line(const std::string& text)
{
    log.Write("Put_line called: " + text + "\n");
    return serial.Write(text.data(), text.size(), nullptr, nullptr, kSerialInfinite);
}

} // namespace qalvo
