#include "platform/FileUtils.h"

#include "platform/LowFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qalvo {

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// `name` is `prefix` followed by one or more decimal digits, nothing else.
bool isNumbered(const std::string& name, const std::string& prefix)
{
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::vector<std::string> listDir(const std::string& path)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    if (!d)
        return names;
    while (dirent* e = ::readdir(d))
        names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
}

// Mount tables escape blanks and the like as \ooo.
std::string unescapeMount(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(s[i + 2])) && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool hasOption(const std::string& options, const std::string& opt)
{
    std::istringstream in(options);
    std::string item;
    while (std::getline(in, item, ','))
        if (item == opt)
            return true;
    return false;
}

bool hasDataExtension(const std::string& name)
{
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "qrd" || ext == "acc" || ext == "log";
}

void collectDataFiles(const std::string& folder, const std::string& prefix, std::vector<std::string>& out)
{
    for (const std::string& name : listDir(folder)) {
        if (name.empty() || name[0] == '.')
            continue;
        const std::string path = JoinPath(folder, name);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            collectDataFiles(path, prefix + name + "/", out);
        } else if (hasDataExtension(name)) {
            // A link to a file counts as the file; a link to a folder is not followed.
            if (S_ISLNK(st.st_mode) && (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
                continue;
            if (S_ISREG(st.st_mode))
                out.push_back(prefix + name);
        }
    }
}

std::string readFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

std::vector<MountEntry> ReadMountTable(const std::string& mountTable)
{
    std::vector<MountEntry> entries;
    std::ifstream in(mountTable);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, target, type, options;
        if (!(fields >> source >> target >> type >> options))
            continue;
        entries.push_back({unescapeMount(source), unescapeMount(target), unescapeMount(type), options});
    }
    return entries;
}

bool IsRemovableDevice(const std::string& root, const std::string& devicePath)
{
    std::string name = devicePath.substr(devicePath.rfind('/') + 1);
    const std::string classDir = JoinPath(root, "sys/class/block/" + name);
    if (!exists(classDir))
        return false;
    if (readFirstLine(classDir + "/removable") == "1")
        return true;
    char resolved[PATH_MAX];
    if (exists(classDir + "/partition") && ::realpath(classDir.c_str(), resolved))
        return readFirstLine(std::string(resolved) + "/../removable") == "1";
    return false;
}

std::vector<std::string> ListSerialPorts(const std::string& root)
{
    std::vector<std::string> ports;
    const std::string ttyClass = JoinPath(root, "sys/class/tty");
    for (const std::string& name : listDir(JoinPath(root, "dev"))) {
        if (isNumbered(name, "ttyACM") || isNumbered(name, "ttyUSB"))
            ports.push_back(name);
        else if (isNumbered(name, "ttyS") && exists(ttyClass + "/" + name + "/device"))
            ports.push_back(name); // the kernel makes ttyS nodes for every legacy slot
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}

std::vector<std::string> ListDrives(const std::string& mountTable)
{
    std::vector<std::string> drives;
    for (const MountEntry& m : ReadMountTable(mountTable))
        if (m.source.compare(0, 5, "/dev/") == 0 && !m.target.empty() && m.target[0] == '/')
            drives.push_back(m.target);
    std::sort(drives.begin(), drives.end());
    drives.erase(std::unique(drives.begin(), drives.end()), drives.end());
    return drives;
}

std::vector<std::string> List_dos_devices(bool comPorts, const std::string& root)
{
    return comPorts ? ListSerialPorts(root) : ListDrives(JoinPath(root, "proc/self/mounts"));
}

std::vector<std::string> Find_data_files(const std::string& folder)
{
    std::vector<std::string> files;
    collectDataFiles(folder, std::string(), files);
    std::sort(files.begin(), files.end());
    return files;
}

int Run_chkdsk(const std::string& drive, const ChkdskSystem& sys)
{
    std::string device;
    for (const MountEntry& m : ReadMountTable(JoinPath(sys.root, "proc/self/mounts"))) {
        if (m.target == drive || m.source == drive) {
            if (hasOption(m.options, "rw"))
                return kChkdskRefused; // repairing a mounted file system corrupts it
            device = m.source;
        }
    }
    if (device.empty())
        device = drive;
    if (device.compare(0, 5, "/dev/") != 0 || !IsRemovableDevice(sys.root, device))
        return kChkdskRefused;
    if (sys.checker.empty() || sys.checker[0] != '/')
        return kChkdskNotStarted;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // What the checker prints is not shown anywhere.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string arg0 = sys.checker, arg1 = "-a", arg2 = device;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, sys.checker.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return kChkdskNotStarted;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return kChkdskNotStarted;
    return WIFEXITED(status) ? WEXITSTATUS(status) : kChkdskNotStarted;
}

} // namespace qalvo
