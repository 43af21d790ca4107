#pragma once
// The post-processing window's tools for a memory card: clearing its recorded
// files and checking it, checking it again (there is no defragmenter for its
// file system here), and formatting it. Their messages go through dialogs().
#include "conversion/DriveInfo.h"
#include "platform/FileUtils.h"

#include <string>
#include <vector>

namespace qalvo {

struct DriveToolSystem {
    DriveSystem drives;
    ChkdskSystem chkdsk;
    // Absolute path of the FAT formatter; it is started without a shell.
    std::string formatter = "/usr/sbin/mkfs.fat";
};

class DriveTools {
public:
    // Deletes every recorded file on the drive (a mount point), then checks it.
    static void ClearAndCheckDisk(const std::string& drive, const DriveToolSystem& sys = DriveToolSystem());
    // Checks a removable drive; false when refused or the check failed.
    static bool CheckAndDefrag(const std::string& drive, const DriveToolSystem& sys = DriveToolSystem());
    // Formats a removable drive as FAT16 with 512-byte sectors and the volume
    // name `name` after the user confirms; false when refused, declined or failed.
    static bool FormatCard(const std::string& drive, const std::string& name,
                           const DriveToolSystem& sys = DriveToolSystem());

    // A volume name of 1 to 11 letters A-Z and digits, upper-cased; empty when refused.
    static std::string VolumeName(const std::string& name);
    // The formatter's arguments for a device, the formatter itself first.
    static std::vector<std::string> FormatCommand(const std::string& formatter, const std::string& device,
                                                  const std::string& name);
    // The lines worth showing of the formatter's output: with more than four,
    // every line from the third on, each ended by a line feed, and one more
    // line feed; else nothing.
    static std::string FormatSummary(const std::vector<std::string>& lines);
};

} // namespace qalvo
