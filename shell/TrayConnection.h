#pragma once
// The tray program's one connection to the logger: connect through the
// device record's discovery or a port the user picks, disconnect, and the
// texts the tray shows for each state. The device record owns the
// connection object in both cases; `serialLink` is a second, non-owning
// pointer for the windows that talk over it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qalvo {

class IO_Module;
class J2534Device;

// The main program's device record; null until tray start-up creates it.
extern J2534Device* deviceRecord;
// The open connection, or null. Not owned.
extern IO_Module* serialLink;
// True while a connection is open.
extern bool deviceConnected;

extern const char* const kPortPrompt;        // "What COM port should be used?"
extern const char* const kPortCaption;       // "Select USB COM Port"
extern const char* const kPortOpenFailed;
extern const char* const kNotConnectedForLiveData;
extern const char* const kTooltipDisconnected;  // "Qalvo Software"

// The ports offered for a manual connect: the system's serial ports, then
// the absolute paths listed in $QALVO_EXTRA_PORTS (colon-separated), such as
// a simulated logger's pseudo-terminal.
std::vector<std::string> ConnectablePorts();

class TrayConnection {
public:
    using PortLister = std::function<std::vector<std::string>()>;
    using ModuleMaker = std::function<std::unique_ptr<IO_Module>(const std::string& port)>;

    explicit TrayConnection(J2534Device& record, PortLister listPorts = ConnectablePorts,
                            ModuleMaker makeModule = nullptr);

    // Connects when disconnected, disconnects when connected (the menu's
    // check item). Returns the state afterwards.
    bool Toggle();
    // Discovery first, else the port chooser. Messages through dialogs().
    // True when connected afterwards (also when already connected).
    bool Connect();
    // Frees the connection object once; safe when not connected.
    void Disconnect();
    // The logger of the open connection was unplugged: the state becomes
    // "disconnected" at once. The object itself stays until the next connect
    // (a live scan window may still hold it) or the end. True when it changed.
    bool NoteLost();

    bool connected() const { return deviceConnected; }
    // The port shown in the tooltip: the chosen name, or on the discovery
    // path the path the record opened.
    const std::string& port() const { return port_; }
    std::string Tooltip() const;
    // The connect item's label for the state.
    static std::string MenuLabel();

private:
    J2534Device& record_;
    PortLister listPorts_;
    ModuleMaker makeModule_;
    std::string port_;
};

} // namespace qalvo
