// Windows: the present devices of the Ports setup class, through the Device
// Installation API, with their manufacturer and friendly name.
#include "transport/SerialEnumerator.h"

#include <windows.h>

#include <setupapi.h>

#include <memory>
#include <vector>

namespace qalvo {

namespace {

// {4D36E978-E325-11CE-BFC1-08002BE10318}
const GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// A text property of the device; empty when it has none.
std::string Read_property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    std::vector<BYTE> buffer;
    DWORD required = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0;
        if (SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type, buffer.empty() ? nullptr : buffer.data(),
                                              static_cast<DWORD>(buffer.size()), &required)) {
            std::string text(reinterpret_cast<const char*>(buffer.data()), buffer.size());
            text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
            return text;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return std::string();
        buffer.assign(static_cast<std::size_t>(required) * 2 + 1, 0);
    }
    return std::string();
}

class SetupApiSerialEnumerator : public SerialEnumerator {
public:
    bool Enumerate(std::vector<SerialDeviceInfo>& devices) override
    {
        HDEVINFO set = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE)
            return false;
        SP_DEVINFO_DATA device;
        for (DWORD index = 0;; ++index) {
            ZeroMemory(&device, sizeof device);
            device.cbSize = sizeof device;
            if (!SetupDiEnumDeviceInfo(set, index, &device))
                break;
            SerialDeviceInfo info;
            info.manufacturer = Read_property(set, device, SPDRP_MFG);
            info.friendlyName = Read_property(set, device, SPDRP_FRIENDLYNAME);
            info.path = ComPathFromFriendlyName(info.friendlyName);
            devices.push_back(info);
        }
        SetupDiDestroyDeviceInfoList(set);
        return true;
    }
};

} // namespace

std::unique_ptr<SerialEnumerator> SystemSerialEnumerator()
{
    return std::make_unique<SetupApiSerialEnumerator>();
}

} // namespace qalvo
