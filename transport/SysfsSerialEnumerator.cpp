#include "transport/SerialEnumerator.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace qalvo {

namespace fs = std::filesystem;

namespace {

std::string readAttribute(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

} // namespace

SysfsSerialEnumerator::SysfsSerialEnumerator(std::string root) : root_(std::move(root)) {}

bool SysfsSerialEnumerator::Enumerate(std::vector<SerialDeviceInfo>& devices)
{
    std::error_code ec;
    const fs::path root(root_);
    const fs::path classDir = root / "sys/class/tty";
    if (!fs::is_directory(classDir, ec))
        return false;
    const fs::path sysDir = fs::weakly_canonical(root / "sys", ec);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(classDir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());

    for (const auto& name : names) {
        fs::path dir = fs::canonical(classDir / name / "device", ec);
        if (ec)
            continue;
        // The USB device is the first parent that carries a vendor id.
        bool usb = false;
        while (!dir.empty() && dir != dir.parent_path() && dir.string().rfind(sysDir.string(), 0) == 0) {
            if (fs::exists(dir / "idVendor", ec)) {
                usb = true;
                break;
            }
            dir = dir.parent_path();
        }
        if (!usb)
            continue;
        SerialDeviceInfo info;
        info.manufacturer = readAttribute(dir / "manufacturer");
        info.friendlyName = readAttribute(dir / "product") + " (" + name + ")";
        info.path = (root / "dev" / name).string();
        devices.push_back(std::move(info));
    }
    return true;
}

std::unique_ptr<SerialEnumerator> SystemSerialEnumerator()
{
    return std::make_unique<SysfsSerialEnumerator>("/");
}

} // namespace qalvo
