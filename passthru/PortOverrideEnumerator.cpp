#include "passthru/PortOverrideEnumerator.h"

#include "transport/CSerial.h"

#include <cstdlib>

namespace qalvo {

bool PortOverrideEnumerator::Enumerate(std::vector<SerialDeviceInfo>& devices)
{
    SerialDeviceInfo device;
    device.manufacturer = "Qalvo LLC";
    device.friendlyName = "Qalvo logger (" + port_ + ")";
    device.path = CSerial::PortPath(port_);
    devices.push_back(device);
    return true;
}

std::shared_ptr<SerialEnumerator> PortOverrideEnumerator::FromEnvironment()
{
    const char* value = std::getenv(kVariable);
    if (!value || !*value)
        return nullptr;
    return std::make_shared<PortOverrideEnumerator>(value);
}

} // namespace qalvo
