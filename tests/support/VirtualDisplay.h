#pragma once
// An Xvfb server of its own for tests that start GUI programs as processes.
#include <string>
#include <sys/types.h>

namespace qalvo::test {

// Started once for a whole suite: starting a server per run races with the
// previous one's shutdown.
class VirtualDisplay {
public:
    ~VirtualDisplay() { stop(); }
    // False when the server did not start.
    bool start();
    void stop();
    // ":N", the value for DISPLAY.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace qalvo::test
