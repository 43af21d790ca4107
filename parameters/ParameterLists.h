#pragma once
// The device-setup window's three row-aligned lists (device code with the
// display name, display name, parameter code), as the registry fills them.
#include <string>

namespace qalvo {

class ParameterLists {
public:
    virtual ~ParameterLists() = default;
    // Inserts one row at `position` into all three lists.
    virtual void insertRow(long position, const std::string& deviceCode, const std::string& name,
                           const std::string& pcode) = 0;
};

} // namespace qalvo
