#include "platform/FileUtils.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace qalvo;
using namespace qalvo::test;

using Names = std::vector<std::string>;

TEST(FindDataFiles, SortsByByteOrderAndMatchesExtensionsInAnyCase)
{
    TempDir dir;
    WriteFile(dir / "a.LOG", "");
    WriteFile(dir / "B.qrd", "");
    MakeDirs(dir / "s");
    WriteFile(dir / "s/c.ACC", "");
    WriteFile(dir / "s/d.Qrd", "");
    WriteFile(dir / "s/e.acc", "");
    WriteFile(dir / "notes.txt", "");
    WriteFile(dir / "qrd", "");
    WriteFile(dir / ".hidden.qrd", "");
    MakeDirs(dir / ".hiddendir");
    WriteFile(dir / ".hiddendir/x.qrd", "");
    MakeDirs(dir / "folder.qrd"); // a folder is never a data file

    EXPECT_EQ(Find_data_files(dir.path()), (Names{"B.qrd", "a.LOG", "s/c.ACC", "s/d.Qrd", "s/e.acc"}));
}

TEST(FindDataFiles, EmptyOrMissingFolderGivesNothing)
{
    TempDir dir;
    EXPECT_TRUE(Find_data_files(dir.path()).empty());
    EXPECT_TRUE(Find_data_files(dir / "missing").empty());
}

TEST(FindDataFiles, LinkLoopEndsAndLinkedFilesCount)
{
    TempDir dir;
    MakeDirs(dir / "sub");
    WriteFile(dir / "sub/r.qrd", "");
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "sub/loop").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "sub/r.qrd").c_str(), (dir / "link.qrd").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "nowhere.qrd").c_str(), (dir / "dangling.qrd").c_str()), 0);
    EXPECT_EQ(Find_data_files(dir.path()), (Names{"link.qrd", "sub/r.qrd"}));
}

TEST(ListSerialPorts, KeepsWholeNumberedNamesSorted)
{
    TempDir root;
    MakeDirs(root / "dev");
    for (const char* name : {"ttyACM1", "ttyACM10", "ttyACM2", "ttyUSB0", "ttyACMx", "ttyACM1A", "ttyS0", "ttyS1",
                             "tty0", "ttyS", "sda"})
        WriteFile(root / "dev" + std::string("/") + name, "");
    // Only ttyS1 has a device behind it.
    MakeDirs(root / "sys/class/tty/ttyS1/device");
    MakeDirs(root / "sys/class/tty/ttyS0");

    EXPECT_EQ(ListSerialPorts(root.path()), (Names{"ttyACM1", "ttyACM10", "ttyACM2", "ttyS1", "ttyUSB0"}));
    EXPECT_EQ(List_dos_devices(true, root.path()), ListSerialPorts(root.path()));
}

TEST(ListDrives, BlockDeviceMountPointsSortedAndUnescaped)
{
    TempDir root;
    MakeDirs(root / "proc/self");
    WriteFile(root / "proc/self/mounts",
              "proc /proc proc rw 0 0\n"
              "/dev/vda1 / ext4 rw,relatime 0 0\n"
              "/dev/sdb1 /media/u/CARD\\040ONE vfat rw 0 0\n"
              "tmpfs /tmp tmpfs rw 0 0\n"
              "/dev/sdc1 /media/u/B vfat ro 0 0\n"
              "garbage\n");
    EXPECT_EQ(List_dos_devices(false, root.path()), (Names{"/", "/media/u/B", "/media/u/CARD ONE"}));
    EXPECT_TRUE(ListDrives(root / "missing").empty());
}

class RunChkdsk : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeDirs(root / "proc/self");
        WriteFile(root / "proc/self/mounts",
                  "/dev/vda1 / ext4 rw 0 0\n"
                  "/dev/sdb1 /media/card vfat rw 0 0\n"
                  "/dev/sdc1 /media/ro vfat ro 0 0\n");
        // sdb and sdc are removable card readers; vda is the system disk.
        for (const char* disk : {"sdb", "sdc", "vda"}) {
            std::string d = root / "sys/devices/" + std::string(disk);
            MakeDirs(d + "/" + disk + "1");
            WriteFile(d + "/removable", disk[0] == 's' ? "1\n" : "0\n");
            WriteFile(d + "/" + disk + "1/partition", "1\n");
            MakeDirs(root / "sys/class/block");
            ::symlink((d + "/" + disk + "1").c_str(), (root / "sys/class/block/" + std::string(disk) + "1").c_str());
        }
        sys.root = root.path();
        sys.checker = root / "fsck";
        WriteFile(sys.checker, "#!/bin/sh\necho \"$@\" > " + (root / "args") + "\nexit 3\n");
        ::chmod(sys.checker.c_str(), 0755);
    }
    TempDir root;
    ChkdskSystem sys;
};

TEST_F(RunChkdsk, ChecksOnlyRemovableCardsNotMountedReadWrite)
{
    EXPECT_EQ(Run_chkdsk("/media/card", sys), kChkdskRefused); // mounted read-write
    EXPECT_EQ(Run_chkdsk("/", sys), kChkdskRefused);
    EXPECT_EQ(Run_chkdsk("/dev/vda1", sys), kChkdskRefused);    // the system disk
    EXPECT_FALSE(FileExists(root / "args"));

    EXPECT_EQ(Run_chkdsk("/media/ro", sys), 3);
    EXPECT_EQ(ReadFile(root / "args"), "-a /dev/sdc1\n");
}

TEST_F(RunChkdsk, DeviceTextIsAnArgumentNotACommand)
{
    // An unmounted device whose name carries shell syntax is never run through a shell.
    const std::string odd = "sdd1;touch";
    MakeDirs(root / "sys/devices/sdd/" + odd);
    WriteFile(root / "sys/devices/sdd/removable", "1\n");
    WriteFile(root / "sys/devices/sdd/" + odd + "/partition", "1\n");
    ::symlink((root / "sys/devices/sdd/" + odd).c_str(), (root / "sys/class/block/" + odd).c_str());
    EXPECT_EQ(Run_chkdsk("/dev/" + odd, sys), 3);
    EXPECT_EQ(ReadFile(root / "args"), "-a /dev/" + odd + "\n");

    sys.checker = "fsck"; // not absolute
    EXPECT_EQ(Run_chkdsk("/media/ro", sys), kChkdskNotStarted);
}
