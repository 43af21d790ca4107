#pragma once
// Keeps the tray program single: a lock file named after the instance in the
// user's runtime folder, held (flock) for the life of the checker. The lock
// goes with the process, so a crashed instance leaves nothing stale behind.
#include <string>

namespace qalvo {

class InstanceChecker {
public:
    InstanceChecker() = default;
    ~InstanceChecker();
    InstanceChecker(const InstanceChecker&) = delete;
    InstanceChecker& operator=(const InstanceChecker&) = delete;

    // Takes the lock "<folder>/<name>" (folder: RuntimeDir() when empty).
    // False only when the lock file cannot be made at all.
    bool Create(const std::string& name, const std::string& folder = std::string());
    // True when another process holds the name.
    bool IsAnotherRunning() const { return anotherRunning_; }
    const std::string& path() const { return path_; }

    // $XDG_RUNTIME_DIR when it names a folder, else the temporary folder.
    static std::string RuntimeDir();

private:
    int fd_ = -1;
    bool anotherRunning_ = false;
    std::string path_;
};

// "Qalvo-<login name>".
std::string InstanceName();

} // namespace qalvo
