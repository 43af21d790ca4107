/*
 * Runs the drive tools against a fake system tree in a temporary directory, so no real device is
 * touched. SetUp lays out block-device entries for a removable partition sdb1 and a fixed
 * partition nvme0n1p2, lists both as mounted read-only, and installs a checker script that appends
 * its arguments to fsck.args. DriveToolSystem points the tools at that root and at the scripts;
 * format tests add their own formatter script. RecordingDialogs keeps every message and question
 * and hands out scripted answers in order, so tests check dialog text as well as the files the
 * scripts leave behind.
 */
#include "conversion/DriveTools.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qalvo {
namespace {

// A removable card and a fixed disk in a fake tree; the checker and the
// formatter are scripts that record their arguments, so no device is touched.
class DriveToolsTest : public ::testing::Test {
protected:
    // Directories come first so the files and symlinks have somewhere to go; as in /sys,
    // sys/class/block entries link into sys/devices, the removable flag sits on the whole device
    // and a partition number on each partition.
    void SetUp() override
    {
        for (const char* d : {"proc/self", "sys/class/block", "sys/devices/x/block/sdb/sdb1",
                              "sys/devices/x/block/nvme0n1/nvme0n1p2", "card/DATA", "disk"})
            test::MakeDirs(root / d);
        test::WriteFile(root / "sys/devices/x/block/sdb/removable", "1\n");
        test::WriteFile(root / "sys/devices/x/block/sdb/sdb1/partition", "1\n");
        test::WriteFile(root / "sys/devices/x/block/nvme0n1/removable", "0\n");
        test::WriteFile(root / "sys/devices/x/block/nvme0n1/nvme0n1p2/partition", "2\n");
        ::symlink((root / "sys/devices/x/block/sdb/sdb1").c_str(), (root / "sys/class/block/sdb1").c_str());
        ::symlink((root / "sys/devices/x/block/nvme0n1/nvme0n1p2").c_str(),
                  (root / "sys/class/block/nvme0n1p2").c_str());
        card = root / "card";
        disk = root / "disk";
        // Read-only mounts: the checker refuses a file system mounted for writing.
        test::WriteFile(root / "proc/self/mounts", "/dev/sdb1 " + card + " vfat ro 0 0\n/dev/nvme0n1p2 " + disk +
                                                       " ext4 ro 0 0\n");
        sys.drives.root = root.path();
        sys.chkdsk.root = root.path();
        // The checker appends its arguments to fsck.args and exits 0; / binds tighter than +, so
        // the path is joined before it is spliced into the script.
        sys.chkdsk.checker = script("fsck", "echo \"$@\" >> " + root / "fsck.args" + "\nexit 0\n");
    }

    // Writes a /bin/sh script under root, makes it executable with mode 0755, and returns its
    // path.
    std::string script(const std::string& name, const std::string& body)
    {
        const std::string path = root / name;
        test::WriteFile(path, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        return path;
    }

    test::TempDir root;
    test::RecordingDialogs dialogs;
    DriveToolSystem sys;
    std::string card, disk;
};

// Only .qrd, .ACC and .LOG files are removed, also in the DATA subdirectory, and the checker runs
// once with -a and the device that mounts lists for the card.
TEST_F(DriveToolsTest, ClearDeletesTheRecordedFilesAndChecks)
{
    test::WriteFile(card + "/a.qrd", "x");
    test::WriteFile(card + "/DATA/b.ACC", "x");
    test::WriteFile(card + "/DATA/c.LOG", "x");
    test::WriteFile(card + "/notes.txt", "x");
    DriveTools::ClearAndCheckDisk(card, sys);
    EXPECT_FALSE(test::FileExists(card + "/a.qrd"));
    EXPECT_FALSE(test::FileExists(card + "/DATA/b.ACC"));
    EXPECT_FALSE(test::FileExists(card + "/DATA/c.LOG"));
    EXPECT_TRUE(test::FileExists(card + "/notes.txt"));
    EXPECT_EQ(test::ReadFile(root / "fsck.args"), "-a /dev/sdb1\n");
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Files cleared and disk checked."});
    EXPECT_EQ(dialogs.records.back().caption, "Finished");
}

TEST_F(DriveToolsTest, CheckRefusesFixedDisksAndReportsFailedChecks)
{
    // A fixed disk is refused before the checker runs, so fsck.args is never created.
    EXPECT_FALSE(DriveTools::CheckAndDefrag(disk, sys));
    EXPECT_EQ(dialogs.messages().back(), "Sorry, " + disk + " is not a removable disk.");
    EXPECT_FALSE(test::FileExists(root / "fsck.args"));

    EXPECT_TRUE(DriveTools::CheckAndDefrag(card, sys));
    EXPECT_EQ(dialogs.messages().back(), "Disk Check and Defragment are complete for " + card);

    // Mounted for writing: the check does not run, and the user is told so.
    test::WriteFile(root / "proc/self/mounts", "/dev/sdb1 " + card + " vfat rw 0 0\n");
    EXPECT_FALSE(DriveTools::CheckAndDefrag(card, sys));
    EXPECT_EQ(dialogs.messages().back(), "The disk check of " + card + " could not be completed.");
}

TEST_F(DriveToolsTest, FormatAsksFirstAndPassesTheNameAsOneArgument)
{
    sys.formatter = script("mkfs", "for a in \"$@\"; do echo \"[$a]\" >> " + root / "mkfs.args" +
                                       "; done\necho one\necho two\necho three\necho four\necho five\n");
    // Answers are used in order: No to the first question, Yes to the second.
    dialogs.answers = {false, true};
    EXPECT_FALSE(DriveTools::FormatCard(card, "Qalvo", sys)) << "answered No";
    EXPECT_FALSE(test::FileExists(root / "mkfs.args"));
    ASSERT_EQ(dialogs.records.size(), 1u);
    EXPECT_EQ(dialogs.records[0].caption, "Confirm Format");
    EXPECT_EQ(dialogs.records[0].text, "Are you certain you want to completely and irreversibly erase drive " + card +
                                           "?\n" + sys.formatter + " -F 16 -n \"QALVO\" -S 512 -v /dev/sdb1");

    EXPECT_TRUE(DriveTools::FormatCard(card, "Qalvo", sys));
    EXPECT_EQ(test::ReadFile(root / "mkfs.args"), "[-F]\n[16]\n[-n]\n[QALVO]\n[-S]\n[512]\n[-v]\n[/dev/sdb1]\n");
    // Five lines of output reduce to the last three, a blank line and the completion mark,
    // matching what FormatSummary gives for five lines.
    EXPECT_EQ(dialogs.messages().back(), "three\nfour\nfive\n\n** Format complete. **");
}

TEST_F(DriveToolsTest, FormatRefusals)
{
    sys.formatter = script("mkfs", "touch " + root / "ran" + "\necho 'mkfs: device busy'\nexit 1\n");
    EXPECT_FALSE(DriveTools::FormatCard(disk, "Qalvo", sys));
    EXPECT_EQ(dialogs.messages().back(), "Sorry, " + disk + " is not a removable disk.");
    // Each bad name (empty, with a space, with shell characters, twelve characters long, or with a
    // non-ASCII byte) is refused before any question, so the script never runs.
    for (const char* bad : {"", "two words", "x\"; rm -rf ~", "TWELVECHARSX", "caf\xe9"}) {
        EXPECT_FALSE(DriveTools::FormatCard(card, bad, sys)) << bad;
        EXPECT_EQ(dialogs.count("question"), 0u);
    }
    EXPECT_FALSE(test::FileExists(root / "ran"));

    dialogs.answers = {true};
    EXPECT_FALSE(DriveTools::FormatCard(card, "CARD1", sys));
    EXPECT_TRUE(test::FileExists(root / "ran"));
    // The failing formatter's single output line is still shown, although FormatSummary gives
    // nothing for fewer than five lines.
    EXPECT_EQ(dialogs.messages().back(), "mkfs: device busy\n** Format failed. **");
}

TEST(DriveToolsText, Summaries)
{
    using L = std::vector<std::string>;
    // Four lines give an empty summary and five give the last three plus a blank line; VolumeName
    // upper-cases and keeps eleven characters whole.
    EXPECT_EQ(DriveTools::FormatSummary(L{"a", "b", "c", "d"}), "");
    EXPECT_EQ(DriveTools::FormatSummary(L{"a", "b", "c", "d", "e"}), "c\nd\ne\n\n");
    EXPECT_EQ(DriveTools::VolumeName("qalvo9"), "QALVO9");
    EXPECT_EQ(DriveTools::VolumeName("ABCDEFGHIJK"), "ABCDEFGHIJK");
}

} // namespace
} // namespace qalvo
