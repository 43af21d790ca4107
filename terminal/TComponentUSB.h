#pragma once
// Tells its owner when a USB serial device (ttyACM*, ttyUSB*) appears or
// goes away below `root`/dev. The owner calls Poll from a timer on its GUI
// thread, so the events run there; devices present at construction are the
// starting point and fire nothing.
#include <functional>
#include <set>
#include <string>

namespace qalvo {

class TComponentUSB {
public:
    explicit TComponentUSB(std::string root = "/");

    std::function<void(TComponentUSB&)> OnUSBArrival;
    std::function<void(TComponentUSB&)> OnUSBRemove;

    // Takes the devices present now as known; false when the device folder
    // cannot be read.
    bool USBRegister();
    // Compares the devices present now with the known ones: one removal event
    // per device gone, then one arrival event per new device.
    void Poll();

    // Device names that count (the USB serial devices).
    static bool IsUsbSerialName(const std::string& name);

private:
    std::set<std::string> present(bool* ok = nullptr) const;

    std::string root_;
    std::set<std::string> known_;
};

} // namespace qalvo
