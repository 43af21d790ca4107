#pragma once
// A serial-device list that a test fills.
#include "transport/SerialEnumerator.h"

#include <vector>

namespace qalvo::test {

class FakeEnumerator : public SerialEnumerator {
public:
    FakeEnumerator() = default;
    explicit FakeEnumerator(std::vector<SerialDeviceInfo> list) : devices(std::move(list)) {}
    bool Enumerate(std::vector<SerialDeviceInfo>& out) override
    {
        out = devices;
        return listed;
    }
    std::vector<SerialDeviceInfo> devices;
    bool listed = true;
};

} // namespace qalvo::test
