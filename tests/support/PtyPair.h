#pragma once
// A pseudo-terminal pair in raw mode on both sides: the test plays the device
// on the master side; the code under test opens slavePath().
#include <chrono>
#include <cstddef>
#include <string>

namespace qalvo::test {

class PtyPair {
public:
    PtyPair();  // fails the current test when the pair cannot be made
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    // Writes all bytes to the master side.
    void write(const std::string& bytes);
    // Waits until `count` bytes wait on the slave side: the kernel hands
    // written bytes over on a thread of its own, late on a busy machine.
    bool waitArrived(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Reads from the master side until `count` bytes came or `timeout` passed.
    std::string read(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    // Whatever arrives within `timeout`.
    std::string readAvailable(std::chrono::milliseconds timeout = std::chrono::milliseconds(50));
    // Closes the master side: the slave side sees a hang-up.
    void hangUp();

private:
    int master_ = -1;
    int slave_ = -1;  // kept open so that the slave's settings and life do not depend on the client
    std::string slavePath_;
};

} // namespace qalvo::test
