#include "terminal/TComponentUSB.h"

#include <dirent.h>

namespace qalvo {

namespace {

bool numbered(const std::string& name, const std::string& prefix)
{
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

} // namespace

TComponentUSB::TComponentUSB(std::string root) : root_(std::move(root))
{
    USBRegister();
}

bool TComponentUSB::IsUsbSerialName(const std::string& name)
{
    return numbered(name, "ttyACM") || numbered(name, "ttyUSB");
}

std::set<std::string> TComponentUSB::present(bool* ok) const
{
    std::set<std::string> names;
    std::string dev = root_;
    if (dev.empty() || dev.back() != '/')
        dev += '/';
    dev += "dev";
    DIR* d = ::opendir(dev.c_str());
    if (ok)
        *ok = d != nullptr;
    if (!d)
        return names;
    while (dirent* e = ::readdir(d))
        if (IsUsbSerialName(e->d_name))
            names.insert(e->d_name);
    ::closedir(d);
    return names;
}

bool TComponentUSB::USBRegister()
{
    bool ok = false;
    known_ = present(&ok);
    return ok;
}

void TComponentUSB::Poll()
{
    const std::set<std::string> now = present();
    std::set<std::string> before;
    before.swap(known_);
    known_ = now;
    for (const std::string& name : before)
        if (!now.count(name) && OnUSBRemove)
            OnUSBRemove(*this);
    for (const std::string& name : now)
        if (!before.count(name) && OnUSBArrival)
            OnUSBArrival(*this);
}

} // namespace qalvo
