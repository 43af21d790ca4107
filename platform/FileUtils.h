#pragma once
// Port, drive and data-file listings and the disk checker. Each listing takes
// the root it looks under so that tests can build a tree of their own.
#include <string>
#include <vector>

namespace qalvo {

// Serial ports below `root` + "/dev": ttyACM<n>, ttyUSB<n>, and ttyS<n> that
// have a device behind them in `root` + "/sys/class/tty". Bare names, sorted.
std::vector<std::string> ListSerialPorts(const std::string& root = "/");
// Mount points of block devices in a mount table (the format of /proc/mounts), sorted.
std::vector<std::string> ListDrives(const std::string& mountTable = "/proc/self/mounts");
// One line of a mount table: device, mount point, file-system type, options
// (the table's \ooo escapes undone).
struct MountEntry {
    std::string source, target, type, options;
};
std::vector<MountEntry> ReadMountTable(const std::string& mountTable = "/proc/self/mounts");
// The removable flag of a block device ("/dev/sdb1") in `root` + "/sys/class/block";
// a partition takes its disk's.
bool IsRemovableDevice(const std::string& root, const std::string& devicePath);

// true: COM ports; false: drives.
std::vector<std::string> List_dos_devices(bool comPorts, const std::string& root = "/");

// Recorded-data files (*.qrd, *.ACC, *.LOG in any case) below `folder`, as
// paths relative to it, sorted by plain byte order. Hidden entries are
// skipped and symbolic links to folders are not followed.
std::vector<std::string> Find_data_files(const std::string& folder);

struct ChkdskSystem {
    std::string root = "/";                   // where /proc and /sys are looked up
    std::string checker = "/usr/sbin/fsck";   // absolute path of the checker
};
constexpr int kChkdskRefused = -1;     // not a removable device, or mounted read-write
constexpr int kChkdskNotStarted = -2;  // the checker could not be started

// Checks (and repairs) the file system of a removable card that is not
// mounted read-write. `drive` is a mount point from ListDrives or a device
// node. Returns the checker's exit status or one of the codes above.
int Run_chkdsk(const std::string& drive, const ChkdskSystem& sys = ChkdskSystem());

} // namespace qalvo
