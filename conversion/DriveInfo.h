#pragma once
// What the post-processing window shows of the drive that holds the selected
// file or folder, and the poll that notices cards coming and going. A drive
// is the mount point that holds the path; its kind, label and file system
// come from the mount table, sysfs, the udev database and the by-label links
// below `root`, so that tests can build a tree of their own.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qalvo {

struct DriveSystem {
    std::string root = "/";
    // Bytes available to the user and in total on the file system holding a
    // path; false when unknown. Unset: statvfs.
    std::function<bool(const std::string& path, uint64_t& available, uint64_t& total)> freeSpace;
};

// The seven texts of the "Drive Info" box, and the folder and drive they were made for.
struct DriveTexts {
    std::string folder;  // the selection, or its folder for a file; ends with "/"
    std::string drive;   // the mount point holding it
    std::string path, label, type, format, used, available, capacity;
};

class DriveInfo {
public:
    enum class Type { Removable, Fixed, Remote, CdRom, Unknown };

    // "<prefix>%0.1f GB" from 2^30 bytes on, "MB" from 2^20, else "KB".
    static std::string SizeText(const std::string& prefix, uint64_t bytes);
    // The selection when it is a folder, else the part before its last "/"; with a final "/".
    static std::string FolderOf(const std::string& selected);
    // The mount point that holds `path`; empty when the mount table has none.
    static std::string DriveOf(const std::string& path, const DriveSystem& sys = DriveSystem());
    static Type TypeOf(const std::string& drive, const DriveSystem& sys = DriveSystem());
    static std::string TypeText(Type type);
    // The device behind a mount point ("/dev/sdb1"); empty when none.
    static std::string DeviceOf(const std::string& drive, const DriveSystem& sys = DriveSystem());
    static DriveTexts UpdateDriveInfo(const std::string& selected, const DriveSystem& sys = DriveSystem());
};

// The memory of the window's 200 ms poll.
class DrivePoll {
public:
    struct Tick {
        bool rebuildTree = false;  // a drive came or went
        std::string openDrive;     // the drive the rebuilt tree opens (the list's last)
        bool updateInfo = false;   // the selection changed since the last tick
    };
    // One tick with the current drive list and tree selection. The first
    // tick only remembers the drives.
    Tick tick(const std::vector<std::string>& drives, const std::string& selected);

private:
    bool first_ = true;
    std::vector<std::string> drives_;
    std::string selected_;
};

} // namespace qalvo
