#pragma once
// The logger's port named by the user instead of found by discovery: the
// environment variable QALVO32_PORT holds a port name ("COM5", "ttyACM0") or
// a path. Discovery then sees that one port as the logger's.
#include "transport/SerialEnumerator.h"

#include <memory>
#include <string>

namespace qalvo {

class PortOverrideEnumerator : public SerialEnumerator {
public:
    static constexpr const char* kVariable = "QALVO32_PORT";

    explicit PortOverrideEnumerator(std::string port) : port_(std::move(port)) {}
    bool Enumerate(std::vector<SerialDeviceInfo>& devices) override;

    // The enumerator for the variable's port, or null when it is unset or empty.
    static std::shared_ptr<SerialEnumerator> FromEnvironment();

private:
    std::string port_;
};

} // namespace qalvo
