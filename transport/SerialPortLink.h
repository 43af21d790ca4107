#pragma once
// What the two connection objects share: the port they hold, its opening,
// purging and the writing of command lines, each logged to the object's log.
#include "platform/LogSink.h"
#include "transport/CSerial.h"
#include "transport/SerialLink.h"

#include <memory>
#include <string>

namespace qalvo {

class SerialPortLink : public SerialLink {
public:
    ~SerialPortLink() override;  // closes the port when it was opened

    bool Is_open() const override { return opened; }
    int32_t Open_error() const override { return openError; }
    const std::string& Path() const override { return path; }
    int32_t Purge() override { return serial.Purge(); }
    // Logs "Put_line called: <text>\n", then writes the text (no time-out).
    int32_t Put_line(const std::string& text) override;

    CSerial& Serial() { return serial; }

protected:
    // `port` is the system's serial port unless a test hands in one of its own
    // (a CSerial whose reads come from memory).
    SerialPortLink(std::string path, LogSink& log, std::unique_ptr<CSerial> port = nullptr)
        : path(std::move(path)), port_(port ? std::move(port) : std::make_unique<CSerial>()), serial(*port_), log(log)
    {
    }
    // Opens with time-outs allowed and the system's queue sizes, then sets
    // `readMode` and purges.
    bool openPort(int readMode);

    std::string path;
    std::unique_ptr<CSerial> port_;
    CSerial& serial;  // *port_
    bool opened = false;
    int32_t openError = 0;
    LogSink& log;
};

} // namespace qalvo
