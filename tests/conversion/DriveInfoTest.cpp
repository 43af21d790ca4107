/*
 * Tests DriveInfo against a fake system tree. DriveSystem's root points the readers at a temporary
 * folder holding a mount table, sysfs block folders, udev data and by-label links, and its
 * freeSpace callback answers from a map. UpdateDriveInfo turns a selected file, folder or mount
 * point into the texts shown for its drive; SizeText formats byte counts, and DeviceOf finds a
 * mount point's device. On each tick, DrivePoll uses the drive list and the selection to decide
 * whether to rebuild the tree and whether to reread the drive info.
 */
#include "conversion/DriveInfo.h"
#include "tests/parameters/LocaleFixture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace qalvo {
namespace {

// A fake system: a mount table, sysfs, udev data and by-label links below
// root, and real folders under mnt/ that the mount table names.
class DriveInfoTest : public test::LocaleTest {
protected:
    void SetUp() override
    {
        test::LocaleTest::SetUp();
        // Every path the readers look up is taken below this root.
        sys.root = root.path();
        // Sizes come from the map; a path that is not in it fails, which the texts show as N/A.
        sys.freeSpace = [this](const std::string& path, uint64_t& available, uint64_t& total) {
            auto it = sizes.find(path);
            if (it == sizes.end())
                return false;
            available = it->second.first;
            total = it->second.second;
            return true;
        };
        test::MakeDirs(root / "proc/self");
        // A USB card reader's partition, a built-in slot, a disk, a DVD, a share.
        block("sdb", "1", "8:16");
        partition("sdb", "sdb1", "8:17");
        block("mmcblk0", "0", "179:0");
        partition("mmcblk0", "mmcblk0p1", "179:1");
        block("nvme0n1", "0", "259:0");
        partition("nvme0n1", "nvme0n1p2", "259:2");
        block("sr0", "1", "11:0");
        test::MakeDirs(root / "run/udev/data");
        // The file is named by sdb1's numbers, 8:17, and its file system version FAT32 becomes the
        // card's format.
        test::WriteFile(root / "run/udev/data/b8:17", "S:disk/by-label/QALVO\nE:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\n");
        test::MakeDirs(root / "dev/disk/by-label");
        // The label comes from this link, with the escaped space shown as a space: QALVO CARD.
        link("../../sdb1", "dev/disk/by-label/QALVO\\x20CARD");
        link("../../nvme0n1p2", "dev/disk/by-label/system");
        for (const char* m : {"card", "slot", "home", "dvd", "share", "odd"})
            test::MakeDirs(root / "mnt" + "/" + m);
        mount = root / "mnt";
        // The root device appears twice, at / and at mnt/home; loop3 has a file system type that
        // starts with an underscore.
        test::WriteFile(root / "proc/self/mounts",
                        "/dev/nvme0n1p2 / ext4 rw,relatime 0 0\n"
                        "proc /proc proc rw 0 0\n"
                        "/dev/nvme0n1p2 " + mount + "/home ext4 rw 0 0\n"
                        "/dev/sdb1 " + mount + "/card vfat rw,uid=1000 0 0\n"
                        "/dev/mmcblk0p1 " + mount + "/slot vfat rw 0 0\n"
                        "/dev/sr0 " + mount + "/dvd iso9660 ro 0 0\n"
                        "server:/export " + mount + "/share nfs4 rw 0 0\n"
                        "/dev/loop3 " + mount + "/odd _unknown rw 0 0\n");
    }

    void block(const std::string& disk, const char* removable, const char* numbers)
    {
        // Writes the removable flag and the device numbers where sysfs keeps them, and links the
        // disk under sys/class/block.
        const std::string dir = root / "sys/devices/x/block/" + disk;
        test::MakeDirs(dir);
        test::WriteFile(dir + "/removable", std::string(removable) + "\n");
        test::WriteFile(dir + "/dev", std::string(numbers) + "\n");
        test::MakeDirs(root / "sys/class/block");
        link(dir, "sys/class/block/" + disk);
    }
    void partition(const std::string& disk, const std::string& part, const char* numbers)
    {
        // A partition folder sits inside its disk's folder, as in sysfs.
        const std::string dir = root / "sys/devices/x/block/" + disk + "/" + part;
        test::MakeDirs(dir);
        test::WriteFile(dir + "/partition", "1\n");
        test::WriteFile(dir + "/dev", std::string(numbers) + "\n");
        link(dir, "sys/class/block/" + part);
    }
    void link(const std::string& target, const std::string& name)
    {
        // An ASSERT failure here only leaves this helper; the test itself goes on.
        ASSERT_EQ(::symlink(target.c_str(), (root / name).c_str()), 0) << name;
    }

    test::TempDir root;
    DriveSystem sys;
    std::string mount;
    // Holds the available and total bytes per mount point, read by the freeSpace callback.
    std::map<std::string, std::pair<uint64_t, uint64_t>> sizes;
};

TEST_P(DriveInfoTest, SizeTexts)
{
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.0 KB"},
        {1023, "1.0 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},
        {7948206080ull, "7.4 GB"},
        {5800722432ull, "5.4 GB"},
    };
    // Units step by 1024 with one decimal. 1023 bytes is 0.999 KB, shown as 1.0 KB. 1048575 bytes
    // stays in KB as 1024.0 because the unit is chosen before rounding. 7948206080 bytes is 7.402
    // GB.
    for (const Case& c : cases)
        EXPECT_EQ(DriveInfo::SizeText("Used: ", c.bytes), std::string("Used: ") + c.text) << c.bytes;
}

TEST_P(DriveInfoTest, CardTexts)
{
    test::MakeDirs(mount + "/card/DATA");
    test::WriteFile(mount + "/card/DATA/a.qrd", "");
    // 2147483648 bytes available is 2.0 GB; used is total minus available, which is 5800722432
    // bytes, or 5.4 GB.
    sizes[mount + "/card"] = {2147483648ull, 7948206080ull};
    // A file, a folder and the mount point all resolve to the same drive.
    for (const std::string& selected : {mount + "/card/DATA/a.qrd", mount + "/card/DATA", mount + "/card"}) {
        SCOPED_TRACE(selected);
        const DriveTexts t = DriveInfo::UpdateDriveInfo(selected, sys);
        EXPECT_EQ(t.drive, mount + "/card");
        EXPECT_EQ(t.path, "Path: " + mount + "/card");
        EXPECT_EQ(t.type, "Type: Flash");
        EXPECT_EQ(t.label, "Label: QALVO CARD");
        EXPECT_EQ(t.format, "Format: FAT32");
        EXPECT_EQ(t.capacity, "Capacity: 7.4 GB");
        EXPECT_EQ(t.available, "Available: 2.0 GB");
        EXPECT_EQ(t.used, "Used: 5.4 GB");
    }
    // For a selected file, folder is the folder that holds it, with a trailing slash.
    EXPECT_EQ(DriveInfo::UpdateDriveInfo(mount + "/card/DATA/a.qrd", sys).folder, mount + "/card/DATA/");
    EXPECT_EQ(DriveInfo::DeviceOf(mount + "/card", sys), "/dev/sdb1");
}

TEST_P(DriveInfoTest, KindsOfDrive)
{
    struct Case {
        const char* mountPoint;
        const char* type;
        const char* format;
        const char* label;
    } cases[] = {
        {"slot", "Type: Flash", "Format: FAT", "Label: "},
        {"home", "Type: Hard Disk", "Format: EXT4", "Label: system"},
        {"dvd", "Type: CD", "Format: ISO9660", "Label: "},
        {"share", "Type: Network", "Format: NFS4", "Label: "},
        // No readable file system: its name does not start with a letter.
        {"odd", "Type: UNKNOWN", "Format: Unformatted", "Label: None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mountPoint);
        const std::string drive = mount + "/" + c.mountPoint;
        // One byte is used: 1048575 available shows as 1024.0 KB, 1048576 total shows as 1.0 MB,
        // and the one used byte rounds to 0.0 KB.
        sizes[drive] = {1048575, 1048576};
        const DriveTexts t = DriveInfo::UpdateDriveInfo(drive, sys);
        EXPECT_EQ(t.type, c.type);
        EXPECT_EQ(t.format, c.format);
        EXPECT_EQ(t.label, c.label);
        // For the unformatted drive, the available size is N/A even though the map has one.
        if (std::string(c.format) != "Format: Unformatted") {
            EXPECT_EQ(t.available, "Available: 1024.0 KB");
            EXPECT_EQ(t.capacity, "Capacity: 1.0 MB");
            EXPECT_EQ(t.used, "Used: 0.0 KB");
        } else {
            EXPECT_EQ(t.available, "Available: N/A");
        }
    }
}

TEST_P(DriveInfoTest, RemovedCardAndUnknownSizes)
{
    // The card was pulled: its folder is gone.
    const DriveTexts gone = DriveInfo::UpdateDriveInfo(mount + "/card/DATA/a.qrd", sys);
    EXPECT_EQ(gone.format, "Format: Unformatted");
    EXPECT_EQ(gone.label, "Label: None");
    EXPECT_EQ(gone.used, "Used: N/A");
    EXPECT_EQ(gone.capacity, "Capacity: N/A");

    // The file system answers, its sizes do not.
    const DriveTexts t = DriveInfo::UpdateDriveInfo(mount + "/card", sys);
    EXPECT_EQ(t.format, "Format: FAT32");
    EXPECT_EQ(t.available, "Available: N/A");
    EXPECT_EQ(t.used, "Used: N/A");
}

TEST_P(DriveInfoTest, NoMountTable)
{
    DriveSystem empty;
    // This root has no mount table, so no drive is found.
    empty.root = root / "nothing";
    const DriveTexts t = DriveInfo::UpdateDriveInfo(mount + "/card", empty);
    EXPECT_EQ(t.path, "Path: ");
    EXPECT_EQ(t.type, "Type: UNKNOWN");
    EXPECT_EQ(t.format, "Format: Unformatted");
}

TEST(DrivePollTest, RebuildsOnChangeAndUpdatesOnNewSelection)
{
    DrivePoll poll;
    using L = std::vector<std::string>;
    // The first tick remembers the drives, and the new selection asks for info.
    DrivePoll::Tick t = poll.tick(L{"/", "/media/a"}, "/media/a/x.qrd");
    EXPECT_FALSE(t.rebuildTree) << "the first tick only remembers the drives";
    EXPECT_TRUE(t.updateInfo);

    t = poll.tick(L{"/", "/media/a"}, "/media/a/x.qrd");
    EXPECT_FALSE(t.rebuildTree);
    EXPECT_FALSE(t.updateInfo) << "the same selection is not read again";

    // A drive was added, so the tree is rebuilt and opened at the new drive; the selection changed
    // as well.
    t = poll.tick(L{"/", "/media/a", "/media/b"}, "/media/a/y.qrd");
    EXPECT_TRUE(t.rebuildTree);
    EXPECT_EQ(t.openDrive, "/media/b");
    EXPECT_TRUE(t.updateInfo);

    // An empty list is a change with no new drive to open; the selection is unchanged, so the info
    // is not updated.
    t = poll.tick(L{}, "/media/a/y.qrd");
    EXPECT_TRUE(t.rebuildTree);
    EXPECT_EQ(t.openDrive, "");
    EXPECT_FALSE(t.updateInfo);
}

// Instantiates the TEST_P cases of this fixture through the locale suite macro.
QALVO_LOCALE_SUITE(DriveInfoTest);

} // namespace
} // namespace qalvo
