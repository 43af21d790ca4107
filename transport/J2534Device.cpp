#include "transport/J2534Device.h"

#include "transport/CSerial.h"
#include "transport/LoggerAnswer.h"

#include <thread>

namespace qalvo {

J2534Device::J2534Device(DeviceBuild build) : build(std::move(build)) {}

J2534Device::~J2534Device() = default;

void J2534Device::log(const std::string& text)
{
    if (build.log)
        build.log->Write(text);
}

bool J2534Device::Find_port_device(const std::vector<SerialDeviceInfo>& devices, SerialDeviceInfo& found)
{
    bool matched = false;
    for (const auto& device : devices) {
        // The last matching device wins.
        if (device.manufacturer.find("Qalvo LLC") != std::string::npos) {
            found = device;
            matched = true;
        }
        log("PORT Device: " + device.manufacturer + "\n");
    }
    return matched;
}

bool J2534Device::Get_port_name(const SerialDeviceInfo& device)
{
    if (device.friendlyName.find("Qalvo") == std::string::npos || device.path.empty())
        return false;
    portPath = device.path;
    portName = device.friendlyName;
    return true;
}

J2534Device::Asked J2534Device::ask(const char* command, AnswerKind kind)
{
    // Whatever is left from before (a late answer, a session's stray prompt)
    // is no answer to this command.
    ioLink->Purge();
    ioLink->Put_line(command);
    const auto deadline = std::chrono::steady_clock::now() + build.answerBudget;
    Asked result = Asked::Silent;
    do {
        std::string reply = ioLink->Get_line();
        if (!Ends_with_prompt(reply))
            break;
        if (Answer_fits(kind, command, reply))
            return Asked::Answered;
        result = Asked::Unfit;
        log("Dropped an answer that is not the one to " + Answer_line(command) + "\n");
    } while (std::chrono::steady_clock::now() < deadline);
    return result;
}

bool J2534Device::initialise()
{
    // Whatever state the logger was left in (frame stream, CAN monitor, echo
    // of an earlier host), these bring it back to the plain text dialogue.
    // The byte 0x1A ends a session, which may still be sending: what comes
    // meanwhile is dropped. Each command then waits for its own answer, so
    // that a logger that answers late stays in step.
    ioLink->Put_line("\x1A");
    std::this_thread::sleep_for(build.settle);
    ioLink->Purge();
    // A logger that says nothing at all to "exit" is not there.
    if (ask("exit\r", AnswerKind::Text) == Asked::Silent)
        return false;
    ask("obdecho\r", AnswerKind::Text);
    return ask("ATWS\r", AnswerKind::Text) == Asked::Answered && ask("ATE0\r", AnswerKind::Setting) == Asked::Answered;
}

int J2534Device::Find_device()
{
    int result = 0;
    std::shared_ptr<SerialEnumerator> enumerator = build.enumerator;
    if (!enumerator)
        enumerator = SystemSerialEnumerator();
    std::vector<SerialDeviceInfo> devices;
    SerialDeviceInfo found;
    if (!enumerator->Enumerate(devices)) {
        log("Error, no Handle returned\n");
        lastError = "Unable to find Qalvo device";
    } else if (!Find_port_device(devices, found)) {
        lastError = "Unable to find Qalvo device";
    } else if (!Get_port_name(found)) {
        lastError = "Unable to get device COM port";
    } else {
        // The old port closes before the new one opens (it may be the same).
        ioLink.reset();
        ioLink = build.makeLink(portPath);
        if (!ioLink->Open_port()) {
            lastError = "Unable to open COM port: " + CSerial::ErrorText(ioLink->Open_error());
            ioLink.reset();
        } else if (build.initialise && !initialise()) {
            // Something answers on the port, but not with the logger's prompt.
            lastError = "Unable to open device";
            ioLink.reset();
        } else {
            result = 1;
        }
    }
    log(std::to_string(result) + ": COM PORT: " + portPath + ", NAME: " + portName + "\n");
    return result;
}

} // namespace qalvo
