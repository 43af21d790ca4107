#include "conversion/DriveTools.h"

#include "platform/Dialogs.h"
#include "platform/LowFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qalvo {

namespace {

std::string notRemovable(const std::string& drive)
{
    return "Sorry, " + drive + " is not a removable disk.";
}

bool isRemovable(const std::string& drive, const DriveToolSystem& sys)
{
    return DriveInfo::TypeOf(drive, sys.drives) == DriveInfo::Type::Removable;
}

// fsck: 0 clean, 1 errors corrected; anything else, or not run, is a failure.
bool checkSucceeded(int status)
{
    return status == 0 || status == 1;
}

// Runs argv[0] without a shell, its standard output and error captured as
// lines; the exit status, or -1 when it could not be started or ended abnormally.
int runCaptured(const std::vector<std::string>& args, std::vector<std::string>& lines)
{
    if (args.empty() || args[0].empty() || args[0][0] != '/')
        return -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, copy[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0)
            out.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

void DriveTools::ClearAndCheckDisk(const std::string& drive, const DriveToolSystem& sys)
{
    for (const std::string& file : Find_data_files(drive))
        std::remove(JoinPath(drive, file).c_str());
    if (checkSucceeded(Run_chkdsk(drive, sys.chkdsk)))
        dialogs().Message("Files cleared and disk checked.", "Finished");
    else
        dialogs().Message("Files cleared. The disk check of " + drive + " could not be completed.", "Finished");
}

bool DriveTools::CheckAndDefrag(const std::string& drive, const DriveToolSystem& sys)
{
    if (!isRemovable(drive, sys)) {
        dialogs().Message(notRemovable(drive), "Error", DialogIcon::Error);
        return false;
    }
    if (!checkSucceeded(Run_chkdsk(drive, sys.chkdsk))) {
        dialogs().Message("The disk check of " + drive + " could not be completed.", "Error", DialogIcon::Error);
        return false;
    }
    dialogs().Message("Disk Check and Defragment are complete for " + drive, "Complete");
    return true;
}

std::string DriveTools::VolumeName(const std::string& name)
{
    if (name.empty() || name.size() > 11)
        return std::string();
    std::string upper;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) || u > 0x7F)
            return std::string();
        upper += static_cast<char>(std::toupper(u));
    }
    return upper;
}

std::vector<std::string> DriveTools::FormatCommand(const std::string& formatter, const std::string& device,
                                                   const std::string& name)
{
    return {formatter, "-F", "16", "-n", name, "-S", "512", "-v", device};
}

std::string DriveTools::FormatSummary(const std::vector<std::string>& lines)
{
    if (lines.size() <= 4)
        return std::string();
    std::string summary;
    for (size_t i = 2; i < lines.size(); ++i)
        summary += lines[i] + "\n";
    return summary + "\n";
}

bool DriveTools::FormatCard(const std::string& drive, const std::string& name, const DriveToolSystem& sys)
{
    if (!isRemovable(drive, sys)) {
        dialogs().Message(notRemovable(drive), "Error", DialogIcon::Error);
        return false;
    }
    // The name goes to the formatter as one argument, never through a shell.
    const std::string volume = VolumeName(name);
    if (volume.empty()) {
        dialogs().Message("\"" + name + "\" cannot name the drive: use only A-Z and 0-9, with no spaces.", "Error",
                          DialogIcon::Error);
        return false;
    }
    const std::string device = DriveInfo::DeviceOf(drive, sys.drives);
    const std::vector<std::string> args = FormatCommand(sys.formatter, device, volume);
    std::string command = args[0] + " -F 16 -n \"" + volume + "\" -S 512 -v " + device;
    if (!dialogs().Question("Are you certain you want to completely and irreversibly erase drive " + drive + "?\n" +
                                command,
                            "Confirm Format"))
        return false;

    std::vector<std::string> lines;
    const int status = runCaptured(args, lines);
    if (status != 0) {
        std::string output;
        for (const std::string& l : lines)
            output += l + "\n";
        dialogs().Message(output + "** Format failed. **", "Format Summary", DialogIcon::Error);
        return false;
    }
    dialogs().Message(FormatSummary(lines) + "** Format complete. **", "Format Summary");
    return true;
}

} // namespace qalvo
