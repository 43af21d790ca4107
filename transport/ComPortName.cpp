#include "transport/SerialEnumerator.h"

namespace qalvo {

std::string ComPathFromFriendlyName(const std::string& friendlyName)
{
    const std::string tag = "(COM";
    size_t at = friendlyName.find(tag);
    if (at == std::string::npos)
        return "";
    unsigned long number = 0;
    for (size_t i = at + tag.size(); i < friendlyName.size(); ++i) {
        char c = friendlyName[i];
        if (c < '0' || c > '9' || number > 100000)
            break;
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    if (number == 0)
        return "";
    return "\\\\.\\COM" + std::to_string(number);
}

} // namespace qalvo
