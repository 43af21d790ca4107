#include "conversion/DriveInfo.h"

#include "parameters/NumberText.h"
#include "platform/LowFile.h"
#include "platform/FileUtils.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qalvo {

namespace {

bool isFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string withSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool mountEntry(const std::string& drive, const DriveSystem& sys, MountEntry& found)
{
    bool any = false;
    // The last mount on a mount point hides the ones before it.
    for (const MountEntry& m : ReadMountTable(JoinPath(sys.root, "proc/self/mounts")))
        if (m.target == drive)
            found = m, any = true;
    return any;
}

// udev writes blanks and the like in link names as \xHH.
std::string unescapeUdev(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string volumeLabel(const std::string& device, const DriveSystem& sys)
{
    const std::string dir = JoinPath(sys.root, "dev/disk/by-label");
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return std::string();
    std::string label;
    const std::string name = baseName(device);
    while (dirent* e = ::readdir(d)) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        if (baseName(target) == name) {
            label = unescapeUdev(e->d_name);
            break;
        }
    }
    ::closedir(d);
    return label;
}

// The FAT variant as blkid found it, from the udev database.
std::string udevFsVersion(const std::string& device, const DriveSystem& sys)
{
    const std::string numbers = firstLine(JoinPath(sys.root, "sys/class/block/" + baseName(device) + "/dev"));
    if (numbers.empty())
        return std::string();
    std::ifstream in(JoinPath(sys.root, "run/udev/data/b" + numbers));
    std::string line;
    const std::string key = "E:ID_FS_VERSION=";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size());
    return std::string();
}

// File-system names as the user knows them from the card's other life.
std::string formatName(const MountEntry& m, const DriveSystem& sys)
{
    if (m.type == "vfat" || m.type == "msdos") {
        const std::string version = udevFsVersion(m.source, sys);
        return version.compare(0, 3, "FAT") == 0 ? version : "FAT";
    }
    if (m.type == "exfat")
        return "exFAT";
    if (m.type == "ntfs" || m.type == "ntfs3")
        return "NTFS";
    std::string name = m.type;
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

bool statvfsSpace(const std::string& path, uint64_t& available, uint64_t& total)
{
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) != 0)
        return false;
    available = uint64_t(st.f_bavail) * st.f_frsize;
    total = uint64_t(st.f_blocks) * st.f_frsize;
    return true;
}

} // namespace

std::string DriveInfo::SizeText(const std::string& prefix, uint64_t bytes)
{
    constexpr uint64_t kb = 1024, mb = kb * 1024, gb = mb * 1024;
    if (bytes >= gb)
        return prefix + formatFixed(double(bytes) / double(gb), 1) + " GB";
    if (bytes >= mb)
        return prefix + formatFixed(double(bytes) / double(mb), 1) + " MB";
    return prefix + formatFixed(double(bytes) / double(kb), 1) + " KB";
}

std::string DriveInfo::FolderOf(const std::string& selected)
{
    if (isFolder(selected))
        return withSlash(selected);
    const size_t slash = selected.rfind('/');
    return slash == std::string::npos ? std::string() : selected.substr(0, slash + 1);
}

std::string DriveInfo::DriveOf(const std::string& path, const DriveSystem& sys)
{
    const std::string p = withSlash(path);
    std::string best;
    bool found = false;
    for (const MountEntry& m : ReadMountTable(JoinPath(sys.root, "proc/self/mounts"))) {
        const std::string t = withSlash(m.target);
        if (p.compare(0, t.size(), t) == 0 && (!found || m.target.size() > best.size()))
            best = m.target, found = true;
    }
    return best;
}

std::string DriveInfo::DeviceOf(const std::string& drive, const DriveSystem& sys)
{
    MountEntry m;
    if (!mountEntry(drive, sys, m) || m.source.compare(0, 5, "/dev/") != 0)
        return std::string();
    return m.source;
}

DriveInfo::Type DriveInfo::TypeOf(const std::string& drive, const DriveSystem& sys)
{
    MountEntry m;
    if (!mountEntry(drive, sys, m))
        return Type::Unknown;
    static const char* const network[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph",
                                          "9p", "fuse.sshfs", "glusterfs", "davfs", "fuse.davfs2"};
    if (std::find(std::begin(network), std::end(network), m.type) != std::end(network))
        return Type::Remote;
    if (m.source.compare(0, 5, "/dev/") != 0)
        return Type::Unknown;
    const std::string name = baseName(m.source);
    if (name.compare(0, 2, "sr") == 0 || m.type == "iso9660" || m.type == "udf")
        return Type::CdRom;
    // Card-reader slots of the mmc bus report themselves fixed.
    if (name.compare(0, 6, "mmcblk") == 0 || IsRemovableDevice(sys.root, m.source))
        return Type::Removable;
    struct stat st;
    if (::stat(JoinPath(sys.root, "sys/class/block/" + name).c_str(), &st) == 0)
        return Type::Fixed;
    return Type::Unknown;
}

std::string DriveInfo::TypeText(Type type)
{
    switch (type) {
    case Type::Removable: return "Type: Flash";
    case Type::Fixed: return "Type: Hard Disk";
    case Type::Remote: return "Type: Network";
    case Type::CdRom: return "Type: CD";
    default: return "Type: UNKNOWN";
    }
}

DriveTexts DriveInfo::UpdateDriveInfo(const std::string& selected, const DriveSystem& sys)
{
    DriveTexts t;
    t.folder = FolderOf(selected);
    t.drive = DriveOf(t.folder, sys);
    t.path = "Path: " + t.drive;
    t.type = TypeText(TypeOf(t.drive, sys));

    MountEntry m;
    const std::string format = mountEntry(t.drive, sys, m) ? formatName(m, sys) : std::string();
    if (!isFolder(t.folder) || format.empty() || format[0] < 'A' || format[0] > 'Z') {
        t.label = "Label: None";
        t.format = "Format: Unformatted";
        t.used = "Used: N/A";
        t.available = "Available: N/A";
        t.capacity = "Capacity: N/A";
        return t;
    }
    t.label = "Label: " + volumeLabel(m.source, sys);
    t.format = "Format: " + format;
    uint64_t available = 0, total = 0;
    const bool sized = sys.freeSpace ? sys.freeSpace(t.drive, available, total)
                                     : statvfsSpace(t.drive, available, total);
    if (!sized || available > total) {
        t.used = "Used: N/A";
        t.available = "Available: N/A";
        t.capacity = "Capacity: N/A";
        return t;
    }
    t.available = SizeText("Available: ", available);
    t.capacity = SizeText("Capacity: ", total);
    t.used = SizeText("Used: ", total - available);
    return t;
}

DrivePoll::Tick DrivePoll::tick(const std::vector<std::string>& drives, const std::string& selected)
{
    Tick t;
    if (!first_ && drives != drives_) {
        t.rebuildTree = true;
        if (!drives.empty())
            t.openDrive = drives.back();
    }
    first_ = false;
    drives_ = drives;
    if (selected != selected_) {
        t.updateInfo = true;
        selected_ = selected;
    }
    return t;
}

} // namespace qalvo
