#include "shell/TrayConnection.h"

#include "platform/Dialogs.h"
#include "platform/FileUtils.h"
#include "transport/IO_Module.h"
#include "transport/J2534Device.h"

#include <cstdlib>

namespace qalvo {

J2534Device* deviceRecord = nullptr;
IO_Module* serialLink = nullptr;
bool deviceConnected = false;

const char* const kPortPrompt = "What COM port should be used?";
const char* const kPortCaption = "Select USB COM Port";
const char* const kPortOpenFailed =
    "Could not open the selected serial port.  Please check that the\n"
    "port name is correct and everything is plugged in, then try again.";
const char* const kNotConnectedForLiveData =
    "Error - device not connected.\nPlease connect before using the Live Data screen.";
const char* const kTooltipDisconnected = "Qalvo Software";

std::vector<std::string> ConnectablePorts()
{
    std::vector<std::string> ports = List_dos_devices(true);
    const char* extra = std::getenv("QALVO_EXTRA_PORTS");
    if (!extra)
        return ports;
    const std::string list(extra);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string path = list.substr(start, end - start);
        // Only absolute paths: a bare word would be taken as a name under /dev.
        if (!path.empty() && path[0] == '/')
            ports.push_back(path);
        start = end + 1;
    }
    return ports;
}

TrayConnection::TrayConnection(J2534Device& record, PortLister listPorts, ModuleMaker makeModule)
    : record_(record), listPorts_(std::move(listPorts)), makeModule_(std::move(makeModule))
{
    if (!makeModule_)
        makeModule_ = [](const std::string& port) { return std::make_unique<IO_Module>(port); };
}

bool TrayConnection::Toggle()
{
    if (deviceConnected)
        Disconnect();
    else
        Connect();
    return deviceConnected;
}

bool TrayConnection::Connect()
{
    if (deviceConnected)
        return true;
    if (record_.Find_device() == 1) {
        if (auto* module = dynamic_cast<IO_Module*>(record_.Link())) {
            serialLink = module;
            deviceConnected = true;
            port_ = record_.portPath;
            return true;
        }
        // The record made some other kind of link: not one the windows can use.
        record_.lastError = "The device record made no connection object of the main program";
    }
    // A failed discovery may leave an unopened object behind; the state
    // "disconnected" holds none.
    record_.Release_link();
    serialLink = nullptr;

    const std::vector<std::string> ports = listPorts_();
    if (ports.empty()) {
        dialogs().Message(record_.Get_last_error(), "Message");
        return false;
    }
    const int choice = dialogs().ChooseOne(kPortPrompt, kPortCaption, ports);
    if (choice < 0 || static_cast<size_t>(choice) >= ports.size())
        return false;

    std::unique_ptr<IO_Module> module = makeModule_(ports[static_cast<size_t>(choice)]);
    if (!module || !module->Open_port()) {
        dialogs().Message(kPortOpenFailed, "Error!", DialogIcon::Error);
        return false;
    }
    serialLink = module.get();
    record_.Adopt_link(std::move(module));
    deviceConnected = true;
    port_ = ports[static_cast<size_t>(choice)];
    return true;
}

void TrayConnection::Disconnect()
{
    serialLink = nullptr;
    record_.Release_link();
    deviceConnected = false;
    port_.clear();
}

bool TrayConnection::NoteLost()
{
    if (!deviceConnected || !serialLink || !serialLink->Lost())
        return false;
    serialLink = nullptr;
    deviceConnected = false;
    port_.clear();
    return true;
}

std::string TrayConnection::Tooltip() const
{
    if (!deviceConnected)
        return kTooltipDisconnected;
    return std::string(kTooltipDisconnected) + " - connected on " + port_;
}

std::string TrayConnection::MenuLabel()
{
    return deviceConnected ? "Connected to Device" : "Connect to Device";
}

} // namespace qalvo
