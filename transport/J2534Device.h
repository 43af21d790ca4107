#pragma once
// The device record: what the program knows of the attached logger (port
// name and path, the connection object, the last-error text) and the
// discovery that finds the logger's port and opens it. Built into the main
// program and the pass-through library; DeviceBuild holds what differs.
#include "platform/LogSink.h"
#include "transport/LoggerAnswer.h"
#include "transport/SerialEnumerator.h"
#include "transport/SerialLink.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qalvo {

using LinkMaker = std::function<std::unique_ptr<SerialLink>(const std::string& path)>;

struct DeviceBuild {
    LinkMaker makeLink;                             // IO_Link or IO_Module on a path
    LogSink* log = nullptr;                         // not owned; null: no log
    bool initialise = false;                        // send the logger's start-up commands
    std::shared_ptr<SerialEnumerator> enumerator;   // null: the system's own
    std::chrono::milliseconds settle{100};          // wait after the byte that ends a session
    std::chrono::milliseconds answerBudget{2000};   // a start-up command's wait for its own answer
};

class J2534Device {
public:
    explicit J2534Device(DeviceBuild build);
    virtual ~J2534Device();
    J2534Device(const J2534Device&) = delete;
    J2534Device& operator=(const J2534Device&) = delete;

    // Finds the logger's port, replaces the connection object with a new one
    // on it and opens it (the library also brings the logger into its text
    // dialogue and checks it answers). 1 when found and opened, else 0 with
    // lastError set.
    int Find_device();
    std::string Get_last_error() const { return lastError; }

    // The connection object; null until discovery succeeds.
    SerialLink* Link() const { return ioLink.get(); }
    // Frees the connection object (disconnect); Link() is null afterwards.
    void Release_link() { ioLink.reset(); }
    // Installs a connection object made elsewhere (replacing any previous one).
    void Adopt_link(std::unique_ptr<SerialLink> link) { ioLink = std::move(link); }

    std::string portName;   // the port's friendly name
    std::string portPath;   // the path that was opened
    std::string lastError;

protected:
    void log(const std::string& text);
    std::unique_ptr<SerialLink> ioLink;

private:
    bool Find_port_device(const std::vector<SerialDeviceInfo>& devices, SerialDeviceInfo& found);
    bool Get_port_name(const SerialDeviceInfo& device);
    enum class Asked { Answered, Unfit, Silent };
    // A start-up command and its own answer.
    Asked ask(const char* command, AnswerKind kind);
    bool initialise();

    DeviceBuild build;
};

} // namespace qalvo
