#pragma once
// The serial devices present on the system, as logger discovery sees them.
#include <memory>
#include <string>
#include <vector>

namespace qalvo {

struct SerialDeviceInfo {
    std::string manufacturer;  // the USB device's manufacturer string
    std::string friendlyName;  // product string + " (" + node name + ")"
    std::string path;          // what to open; empty when the device names no usable port
};

class SerialEnumerator {
public:
    virtual ~SerialEnumerator() = default;
    // Fills `devices` in the system's order; false when the list cannot be made.
    virtual bool Enumerate(std::vector<SerialDeviceInfo>& devices) = 0;
};

// Linux: the ttys under root/sys/class/tty with a USB device behind them; the
// device node is root/dev/<name>.
class SysfsSerialEnumerator : public SerialEnumerator {
public:
    explicit SysfsSerialEnumerator(std::string root = "/");
    bool Enumerate(std::vector<SerialDeviceInfo>& devices) override;

private:
    std::string root_;
};

// The system's own enumerator (sysfs under "/" on Linux).
std::unique_ptr<SerialEnumerator> SystemSerialEnumerator();

// Windows friendly names carry the port as "(COM<n>)": "\\.\COM<n>" for a
// number other than 0, else empty.
std::string ComPathFromFriendlyName(const std::string& friendlyName);

} // namespace qalvo
